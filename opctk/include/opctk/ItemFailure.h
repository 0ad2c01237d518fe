#pragma once

namespace opctk {

// Why an item of a read or write failed. The answer carries its reason text
// beside the result code (PROTOCOL.md lists them); None: no reason known.
enum class ItemFailure {
    None,
    UnknownItem,         // the id names no item (nor a property the item has)
    Folder,              // the id names a folder
    ReadOnly,            // a write to an item without write access
    Property,            // a write to a property
    NotConvertible,      // a written value the item's type cannot hold
    DeviceNotConnected,  // a write to a device that is not logged on
    QueueFull,           // a write beyond the line's full write queue
    OutOfRange,          // a set value outside the channel's range, or not finite
    NoDeviceRead,        // a read from the device of an item the device cannot be asked for
    NoDeviceAnswer,      // a read from the device that the device did not answer in time
    NoDeviceWrite,       // a write of a device value that the device has no command for
    NotPermitted,        // a write that the client's user may not make
};

// The reason text of the protocol: "unknown item", "folder", ...; "failed"
// for None.
const char* reasonText(ItemFailure failure);

}  // namespace opctk
