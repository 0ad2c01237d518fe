#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Lane.h"
#include "opctk/Variant.h"

namespace opcbind {

// The library's one state: initialised or not, and its two connections. Reads
// of many items from the server's values go over a connection of their own, so
// that a large answer never holds up the single reads, writes, browses and
// device reads of other threads; the calls on one connection are served one
// after the other. A call holds its connection's turn for the exchange only:
// the answer is parsed after the turn is given back. The time-out of a call
// counts from its start, the wait for the turn included.
//
// The server serves a bounded number of connections, shared by all its
// clients, so the library keeps one connection and holds the second only for
// the read of many items it was opened for: it is closed once the answer is
// in. A call the server takes no connection for goes over the other one; when
// the server is full on both, the call tries again after a short pause until
// its time-out, as the others' second connections are held that briefly.
class Binding {
public:
    static Binding& instance();
    static constexpr std::chrono::milliseconds kTimeout{2000};

    void init();
    void quit();

    struct Read {
        opctk::Variant value;       // empty when the read failed
        bool good = false;          // result 0 and good quality
        bool answered = false;      // the server answered the item with result 0
        std::uint16_t quality = 0;  // as answered; 0 when the read failed
    };
    // Item ids and texts here are UTF-8.
    Read read(const std::string& itemId);
    // Many items in one request, results in the order asked; nothing when
    // the request got no answer. fromDevice: each item is asked of its
    // device afresh.
    std::optional<std::vector<Read>> readMany(const std::vector<std::string>& itemIds, bool fromDevice);
    void write(const std::string& itemId, const opctk::Variant& value);
    // Item ids of the device folders ("<line>.<device>") and of the folders
    // below them ("<line>.<device>.<channel>"), in namespace order.
    std::vector<std::string> deviceFolders();
    std::vector<std::string> channelFolders();

private:
    // One request and its answer line, holding the lane's turn for that
    // alone; no answer when the turn, the connection or the answer fails, or
    // the library is not initialised.
    struct Exchange {
        std::optional<std::string> answer;
        bool closed = false;   // the library was not initialised
        bool refused = false;  // no connection could be had (Connection::refused)
        bool full = false;     // ... because the server serves all it takes (Connection::refusedAsFull)
    };
    Exchange exchange(Lane& lane, nlohmann::json& request, Deadline deadline);
    // An exchange on the given lane, or on the other one when the server takes
    // no connection for the given one (it serves a bounded number); while it
    // takes none for either, tried again until the deadline.
    Exchange call(Lane& lane, nlohmann::json& request, Deadline deadline);
    Lane& manyItemLane();

    struct Folder {
        std::string itemId;
        bool folder = false;
    };
    // A walk through the folders, one browse after the other; a walk that
    // met the library closed gives nothing at all.
    struct Walk {
        Deadline deadline;
        bool closed = false;
    };
    std::optional<std::vector<Folder>> browse(const std::string& path, Walk& walk);
    std::vector<std::string> devices(Walk& walk);

    Lane main_;  // single reads, device reads, writes, browses
    Lane bulk_;  // reads of many items from the server's values; connected for each such read
    static constexpr std::chrono::milliseconds kFullServerPause{5};
    // Changed holding both turns, read holding either.
    bool initialised_ = false;
};

}  // namespace opcbind
