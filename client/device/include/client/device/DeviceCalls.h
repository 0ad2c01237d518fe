#pragma once
#include <QString>

#include <chrono>
#include <functional>

// What the window needs of the device layer's calls, whichever
// implementation makes its modules: how long a call of its thread may wait
// on the server, a count of those that got no answer in time, the word on a
// write not sent, and where the server is reached.
namespace device_calls {

// Calls made on the calling thread wait at most budget; zero: as long as the
// library does.
void boundCallsOfThisThread(std::chrono::milliseconds budget);
// How many calls of the calling thread got no answer within its budget, ever:
// a caller compares two counts.
quint64 callsCutShort();
// Called, on the bounded thread, for each write not sent because the server
// does not answer; an empty function for none.
void whenWriteNotSent(std::function<void()> hook);
// The socket at which the server is reached.
QString serverSocketPath();

}  // namespace device_calls
