/*
 * Provides what device nodes have in common: creating items, finding them by key, queuing their
 * reads and keeping the alive state. The add methods fill one map that the other methods search,
 * and they need the folder to be set first. The last functions judge whether a written word
 * switches channels off.
 */
#include "server/DeviceNode.h"

#include <iomanip>
#include <sstream>

#include "server/AddressSpaceElement.h"
#include "server/CanCodec.h"
#include "server/LogFile.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

DeviceNode::DeviceNode(const std::string& name, std::uint16_t idWord_, std::uint8_t typeCode_,
                       ServerConfig* config_, CommLine* line_, AliveKeys aliveKeys)
    : OPCDevice(line_), idWord(idWord_), typeCode(typeCode_), config(config_), aliveKeys_(aliveKeys)
{
    // Without a line the path starts with the point; without a configuration the plain name is
    // displayed.
    path = (line ? line->path : std::string()) + "." + name;
    displayName = config ? config->itemName(path) : name;
    polling.store(true);
}

vornDaAddressSpaceElement* DeviceNode::addDeviceItem(vornCreator* creator, const char* name,
                                                     opctk::VarType type, int access, std::uint16_t command,
                                                     std::initializer_list<std::uint16_t> keys,
                                                     const std::string& unit, const char* description,
                                                     opctk::VarType wireType, int number)
{
    // The count is taken before the element is added, so the first child gets number 0 and numbers
    // follow the order of creation.
    if (number == kNextNumber)
        number = static_cast<int>(folder->children().size());
    vornDaAddressSpaceElement* element =
        creator->createDeviceItem(name, number, command, this, type, access, unit, description, wireType);
    // The first key becomes the element's own; further keys lead to the same element, so several
    // commands can reach it. With no keys the command serves as key.
    element->key = keys.size() ? *keys.begin() : command;
    folder->addChild(element);
    if (keys.size() == 0)
        items[command] = element;
    for (std::uint16_t key : keys)
        items[key] = element;
    return element;
}

vornDaAddressSpaceElement* DeviceNode::addServerItem(vornCreator* creator, const char* name,
                                                     opctk::VarType type, int access, std::uint16_t key,
                                                     const char* description, bool reported, int number)
{
    if (number == kNextNumber)
        number = static_cast<int>(folder->children().size());
    vornDaAddressSpaceElement* element =
        reported ? creator->createReportItem(name, number, key, this, type, access, "", description)
                 : creator->createItem(name, number, key, this, type, access, "", description);
    // The map only points to the element; a second item with the same key would replace the first
    // in lookups while both stay in the folder.
    folder->addChild(element);
    items[key] = element;
    return element;
}

vornDaAddressSpaceElement* DeviceNode::item(std::uint16_t key) const
{
    auto it = items.find(key);
    return it == items.end() ? nullptr : it->second;
}

// Marks the value good. A key without an item is ignored, so callers need not know which items a
// device has.
void DeviceNode::setItem(std::uint16_t key, opctk::Variant value, platform::FileTime time)
{
    if (vornDaAddressSpaceElement* element = item(key)) {
        const opctk::DateTime stamp(time);
        element->updateValue(std::move(value), opctk::QUALITY_GOOD, &stamp);
    }
}

// False means that nothing was queued: the item is missing, it has no read frame, or the queue did
// not take it.
bool DeviceNode::queueItemRead(std::uint16_t key)
{
    vornDaAddressSpaceElement* element = item(key);
    return element && element->readFrame && queueReadFrame(element->readFrame.get());
}

void DeviceNode::appendItemRead(PollList& list, std::uint16_t key) const
{
    vornDaAddressSpaceElement* element = item(key);
    if (element && element->readFrame)
        list.push_back(*element->readFrame);
}

void DeviceNode::markPolled(std::initializer_list<std::uint16_t> keys, bool slow)
{
    for (std::uint16_t key : keys)
        if (vornDaAddressSpaceElement* element = item(key))
            element->markPolled(line, slow);
}

void DeviceNode::invalidateItems()
{
    // An element entered under several keys is invalidated once for each of them.
    for (auto& [key, element] : items)
        element->invalidate();
}

void DeviceNode::startTimeAlive(platform::FileTime time)
{
    // updateTimeAlive reads this atomic member, not the plain one set beside it.
    onlineSince_.store(time);
    onlineSince = time;
}

void DeviceNode::setAlive(bool alive, platform::FileTime time)
{
    setItem(aliveKeys_.alive, opctk::Variant::boolean(alive), time);
}

void DeviceNode::updateTimeAlive(platform::FileTime now)
{
    opctk::Variant text;
    elapsedToText(now, onlineSince_.load(), text);
    setItem(aliveKeys_.timeAlive, text, now);
}

std::string DeviceNode::idText() const
{
    return frameToText(idWord);
}

// The key is logged as four hexadecimal digits, 0x91 as 0091, and the stream is set back to
// decimal for the byte counts.
void DeviceNode::logShortAnswer(std::uint16_t key, unsigned carried, unsigned needed)
{
    if (!logFile)
        return;
    std::ostringstream text;
    text << "Device " << displayName << " (" << idText() << ") sent a short answer to " << std::hex
         << std::setw(4) << std::setfill('0') << key << std::dec << ": " << carried << " data bytes, "
         << needed << " needed; ignored";
    logFile->deviceMessage(text.str());
}

// Callers must drop the answer on false; the short answer has then already been logged.
bool DeviceNode::carries(const CanAnswer& answer, unsigned needed)
{
    if (answer.dataLength >= needed)
        return true;
    logShortAnswer(answer.command, answer.dataLength, needed);
    return false;
}

namespace {

std::uint32_t writtenWord(const vornDaAddressSpaceElement& element)
{
    const double v = element.writtenValue.toDouble();
    // Values outside the 32-bit range, negative ones and NaN become 0, which keeps the cast
    // defined; fractions are cut off.
    return v > 0.0 && v < 4294967296.0 ? static_cast<std::uint32_t>(v) : 0;
}

}  // namespace

bool DeviceNode::onWordSwitchesOff(const vornDaAddressSpaceElement& onItem)
{
    // A word counts as switching off when it sets no bit that is not already on. With 0110 on,
    // writing 0010 qualifies but 1010 does not. Without a good present value, only a written 0
    // qualifies.
    const std::uint32_t on = onItem.goodUnsigned().value_or(0);
    return (writtenWord(onItem) & ~on) == 0;
}

bool DeviceNode::emergencyWordCutsOff(const vornDaAddressSpaceElement& emergencyItem)
{
    return writtenWord(emergencyItem) != 0;
}
