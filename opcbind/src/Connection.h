#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "opctk/SpinPolicy.h"

namespace opcbind {

using Deadline = std::chrono::steady_clock::time_point;

// One connection to the server's socket, made on demand. callForLine() sends
// one request (setting its "id") and waits, up to the deadline, for the answer
// carrying its id, giving that answer's line (without the line end) unparsed;
// on any failure the connection is dropped, so that an answer arriving late
// can never be taken for the answer to a later request.
class Connection {
public:
    ~Connection();
    std::optional<std::string> callForLine(nlohmann::json& request, Deadline deadline);
    // Whether the last call failed for want of a connection: none could be
    // made, or the server closed a new one unanswered (as it does when it
    // serves all the connections it takes).
    bool refused() const { return refused_; }
    // Whether the refusal came from a server that serves all the
    // connections it takes (it closed the new one unanswered, or its queue of
    // new connections was full): a connection may be had once another ends.
    bool refusedAsFull() const { return refusedAsFull_; }
    void close();
    bool isOpen() const { return fd_ >= 0; }

private:
    enum class Outcome { Answered, Broken, Failed };
    bool open();
    Outcome exchange(const nlohmann::json& request, std::uint64_t id, Deadline deadline, std::string& answer);
    bool sendAll(const std::string& data, Deadline deadline);

    // A local answer usually comes within tens of microseconds: the wait for
    // it spins that long while answers have lately come that soon.
    static constexpr std::chrono::microseconds kAnswerSpin{100};
    opctk::SpinPolicy answerSpin_{kAnswerSpin};
    int fd_ = -1;
    bool refused_ = false;
    bool refusedAsFull_ = false;
    bool openFull_ = false;  // the last open() failed for a full queue of new connections
    std::string buffer_;
    std::uint64_t nextId_ = 1;
};

}  // namespace opcbind
