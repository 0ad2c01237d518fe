/*
 * Maps each item failure to the fixed text that a read answer carries as its "reason".
 */
#include "opctk/ItemFailure.h"

namespace opctk {

const char* reasonText(ItemFailure failure)
{
    switch (failure) {
    case ItemFailure::UnknownItem:
        return "unknown item";
    case ItemFailure::Folder:
        return "folder";
    case ItemFailure::ReadOnly:
        return "read-only";
    case ItemFailure::Property:
        return "property";
    case ItemFailure::NotConvertible:
        return "value cannot be converted";
    case ItemFailure::DeviceNotConnected:
        return "device not connected";
    case ItemFailure::QueueFull:
        return "queue full";
    case ItemFailure::OutOfRange:
        return "out of range";
    case ItemFailure::NoDeviceRead:
        return "no device read";
    case ItemFailure::NoDeviceAnswer:
        return "device did not answer";
    case ItemFailure::NoDeviceWrite:
        return "no device write";
    case ItemFailure::NotPermitted:
        return "not permitted";
    // A failed result without a recorded cause ends in the general text: E_FAIL with None reads
    // "failed". The switch has no default, so compilers can warn about an enumerator left out.
    case ItemFailure::None:
        break;
    }
    return "failed";
}

}  // namespace opctk
