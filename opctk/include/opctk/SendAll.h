#pragma once
// Writing a whole message to a non-blocking stream socket.
#include <functional>
#include <string_view>

namespace opctk {

// Sends all of data on fd, waiting for room while the socket is full. Each
// wait lasts at most pollTimeoutMs() milliseconds (asked anew for every
// wait). False when the peer has gone, an error occurs or a wait ends
// without room.
bool sendAll(int fd, std::string_view data, const std::function<int()>& pollTimeoutMs);

}  // namespace opctk
