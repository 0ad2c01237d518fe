#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "opctk/AddressSpace.h"

namespace opctk {

// One child of a browsed folder.
struct BrowseEntry {
    std::string name;
    std::string itemId;
    bool folder = false;
    VarType datatype = VT_EMPTY;
    int accessRights = ACCESS_NONE;
};

// The outcome of one item or property of a read.
struct ReadResult {
    std::string itemId;  // as the client asked for it
    long result = E_FAIL;
    ItemFailure failure = ItemFailure::None;  // why it failed
    ValueQT value;
};

// The outcome of one item of a write.
struct WriteResult {
    long result = E_FAIL;
    ItemFailure failure = ItemFailure::None;  // why it failed
};

// One item of a client write; the value is converted to the item's data type.
struct WriteItem {
    std::string itemId;
    Variant value;
};

// The namespace services the transport offers, independent of any socket.
// Reads and writes are served as transactions made through the creator and
// handled on the calling thread. The namespace must not change while a
// service runs (it is complete before the application is ready).
class Services {
public:
    Services(Creator& creator, const DaAddressSpaceRoot& root);

    // Children of a folder ("" is the root), in namespace order; nothing when
    // the path names no folder.
    std::optional<std::vector<BrowseEntry>> browse(const std::string& path) const;

    // "<itemId>" reads an item's value, "<itemId>#<propertyId>" one of its
    // properties. Results are in the order asked. From the device, each item
    // is asked of its device afresh (properties come from the namespace).
    std::vector<ReadResult> read(std::vector<std::string> itemIds, std::uint32_t session,
                                 ReadSource source = ReadSource::Cache) const;

    // Result per item, in the order given. Writes to a folder, to a property,
    // to an item without write access, or of a value that the item's data
    // type cannot hold are refused and never reach the transaction. Each
    // request carries the peer, whose rights an item may check.
    std::vector<WriteResult> write(const std::vector<WriteItem>& items, std::uint32_t session,
                                   const Peer& peer = Peer::self()) const;

private:
    struct Address {
        DaAddressSpaceElement* element = nullptr;  // nullptr: no such item
        int propertyId = 0;
        ItemFailure failure = ItemFailure::None;  // without element: unknown item or folder
    };
    Address resolve(const std::string& itemId) const;

    Creator& creator_;
    const DaAddressSpaceRoot& root_;
};

}  // namespace opctk
