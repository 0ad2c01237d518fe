#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Connection.h"
#include "opctk/Variant.h"

namespace opcbind {

// The library's one state: initialised or not, and the connection. Every call
// holds the lock for its whole exchange, so calls from several threads are
// served one after the other; the time-out of a call counts from its start,
// the wait for the lock included.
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
    struct Folder {
        std::string itemId;
        bool folder = false;
    };
    std::optional<std::vector<Folder>> browse(const std::string& path, Deadline deadline);
    std::vector<std::string> devices(Deadline deadline);

    // One call at a time; waiting for a turn ends at the call's deadline.
    class Turn;
    bool takeTurn(Deadline deadline);
    void endTurn();
    std::mutex mutex_;
    std::condition_variable turnFree_;
    bool busy_ = false;

    bool initialised_ = false;
    Connection connection_;
};

}  // namespace opcbind
