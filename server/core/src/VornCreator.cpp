/*
 * Builds the address space's elements, properties, requests and transactions for the OPC toolkit,
 * and carries out the reads and writes that clients send. vornCreator makes an element, fills in
 * its identity and properties and, for device items, asks the owning node for the CAN frames to
 * read and write it. A vornTransaction later finds the element behind each request and lets it
 * answer from its held value, or first asks the device and waits. Each request gets its own result
 * before completeRequests hands the whole set back.
 */
#include "server/VornCreator.h"

#include "server/AddressSpaceElement.h"
#include "server/CanCodec.h"
#include "server/OpcNode.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// OPC Data Access reserves 101 for the item description and 100 for the engineering units; clients
// look the properties up by these numbers.
constexpr int kDescriptionPropertyId = 101;
constexpr int kUnitPropertyId = 100;

// Returns a new object that the caller has to own. The number also serves as the item id, so
// property 100 gets the id "100".
opctk::DaProperty* makeTextProperty(int id, const char* description, const std::string& text)
{
    auto* property = new opctk::DaProperty();
    property->setId(id);
    property->setName(description);
    property->setDescription(description);
    property->setItemId(std::to_string(id));
    property->setDatatype(opctk::VT_BSTR);
    property->setAccessRights(opctk::ACCESS_READ);
    property->setText(text);
    return property;
}

// The part common to all items. The element comes back without CAN frames and not yet attached to
// a parent.
vornDaAddressSpaceElement* makeItem(vornCreator& creator, const std::string& name, int itemNumber,
                                    std::uint16_t key, vornOPCNode* owner, opctk::VarType datatype,
                                    int access, int ioMode, const std::string& description)
{
    auto* element = creator.newElement();
    element->setName(name);
    element->itemNumber = itemNumber;
    element->key = key;
    element->owner = owner;
    element->setDatatype(datatype);
    element->setAccessRights(access);
    element->setIoMode(ioMode);
    // The default is to travel in the item's own type; createDeviceItem may replace it afterwards.
    element->wireType = datatype;
    element->properties.emplace_back(creator.makeDescriptionProperty(description));
    // Taken once, at creation, so the creator's log file has to be set before the items are made.
    element->logFile = creator.currentLogFile;
    return element;
}

// Null both for a request without an element and for an element of another class; the callers
// answer either with E_FAIL.
vornDaAddressSpaceElement* servingElement(const opctk::DaRequest* request)
{
    return dynamic_cast<vornDaAddressSpaceElement*>(request->element());
}

}  // namespace

namespace {

// How long a read from the device waits for the devices' answers: a few
// frames on the line normally, far less than a client's call time-out.
constexpr auto kDeviceAnswerWithin = std::chrono::milliseconds(1000);
// The pause between two looks at the answers, which keeps the waiting thread from spinning.
constexpr auto kDeviceAnswerPoll = std::chrono::milliseconds(1);

opctk::ItemFailure failureOf(DeviceRead outcome)
{
    switch (outcome) {
    case DeviceRead::NoRead:
        return opctk::ItemFailure::NoDeviceRead;
    case DeviceRead::NotConnected:
        return opctk::ItemFailure::DeviceNotConnected;
    default:
        return opctk::ItemFailure::None;
    }
}

}  // namespace

// Every item is asked of its device first, then the answers are awaited
// together; an item whose value has not changed by the deadline fails.
void vornTransaction::readFromDevices()
{
    // Keeps each queued request with the change count its element had before the frame was queued,
    // since that is what tells a new value from the old one.
    struct Asked {
        opctk::DaRequest* request;
        vornDaAddressSpaceElement* element;
        std::uint64_t ticket;
    };
    std::vector<Asked> asked;
    for (opctk::DaRequest* request : requests()) {
        if (!request)
            continue;
        vornDaAddressSpaceElement* element = servingElement(request);
        if (!element) {
            request->setResult(opctk::E_FAIL);
        } else if (request->propertyId() != 0) {
            // Properties are held by the element, so they are answered at once even when the
            // client asked for device data.
            element->readProperty(request);
        } else {
            std::uint64_t ticket = 0;
            // An element without an owner has no device to ask.
            const DeviceRead outcome =
                element->owner ? element->owner->queueDeviceRead(element, ticket) : DeviceRead::NoRead;
            if (outcome == DeviceRead::Queued)
                asked.push_back({request, element, ticket});
            else
                request->fail(failureOf(outcome));
        }
    }
    // One deadline for the whole set, taken once all frames are queued: twenty silent items cost
    // about one second together, not twenty.
    const auto deadline = std::chrono::steady_clock::now() + kDeviceAnswerWithin;
    // The owner needs no null check, because only elements whose owner queued a frame get into the
    // list.
    auto answered = [](const Asked& a) { return a.element->owner->deviceReadAnswered(a.element, a.ticket); };
    // An empty list counts as answered, so a transaction with only properties or failures does not
    // wait.
    while (!std::all_of(asked.begin(), asked.end(), answered) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kDeviceAnswerPoll);
    for (const Asked& a : asked) {
        // Tested once more, so an answer that came in just at the deadline is still served.
        if (answered(a))
            a.element->read(a.request);
        else
            a.request->fail(opctk::ItemFailure::NoDeviceAnswer);
    }
}

// Property id 0 stands for the item's value, any other id for one of its properties. A null
// request is skipped, and a request that fails does not keep the others from being served.
long vornTransaction::handleReadRequests()
{
    if (readSource() == opctk::ReadSource::Device) {
        readFromDevices();
        return completeRequests();
    }
    for (opctk::DaRequest* request : requests()) {
        if (!request)
            continue;
        vornDaAddressSpaceElement* element = servingElement(request);
        if (!element)
            request->setResult(opctk::E_FAIL);
        else if (request->propertyId() != 0)
            element->readProperty(request);
        else
            element->read(request);
    }
    return completeRequests();
}

// Each request is judged by itself, so one that fails leaves the remaining writes to go ahead.
long vornTransaction::handleWriteRequests()
{
    for (opctk::DaRequest* request : requests()) {
        if (!request)
            continue;
        vornDaAddressSpaceElement* element = servingElement(request);
        // Properties are read-only; the toolkit refuses such writes before us too.
        if (!element || request->propertyId() != 0)
            request->setResult(opctk::E_FAIL);
        else
            element->write(request);
    }
    return completeRequests();
}

opctk::DaAddressSpaceRoot* vornCreator::createDaAddressSpaceRoot()
{
    return new vornDaAddressSpaceRoot();
}

// The class matters: servingElement casts to it, and requests for an element of another class
// would end in E_FAIL.
opctk::DaAddressSpaceElement* vornCreator::createInternalDaAddressSpaceElement(const std::string& name,
                                                                               const std::string& itemId,
                                                                               int accessRights, int ioMode,
                                                                               opctk::VarType datatype)
{
    return new vornDaAddressSpaceElement(name, itemId, accessRights, ioMode, datatype);
}

opctk::DaRequest* vornCreator::createRequest(int transactionType, std::uint32_t sessionHandle,
                                             opctk::DaAddressSpaceElement* element, int propertyId,
                                             std::uint32_t requestHandle)
{
    return new vornRequest(transactionType, sessionHandle, element, propertyId, requestHandle);
}

// Returning this class is what brings client calls to the read and write handlers above.
opctk::DaTransaction* vornCreator::createTransaction(int transactionType,
                                                     std::vector<opctk::DaRequest*> requests,
                                                     std::uint32_t sessionKey)
{
    return new vornTransaction(transactionType, std::move(requests), sessionKey);
}

// An empty wireType means that the value travels in the item's own type. An item shown as VT_R4
// but sent as VT_UI2 gets a write frame for two bytes instead of four.
vornDaAddressSpaceElement*
vornCreator::createDeviceItem(const std::string& name, int itemNumber, std::uint16_t key, vornOPCNode* owner,
                              opctk::VarType datatype, int access, const std::string& unit,
                              const std::string& description, opctk::VarType wireType)
{
    auto* element =
        makeItem(*this, name, itemNumber, key, owner, datatype, access, opctk::IO_POLL, description);
    // Must be set before the write frame is made, because the frame's value size is worked out
    // from it.
    element->wireType = wireType == opctk::VT_EMPTY ? datatype : wireType;
    element->properties.emplace_back(makeUnitProperty(unit));
    // Without an owner nobody can make frames, so the item keeps its properties but cannot reach a
    // device.
    if (!owner)
        return element;
    const bool reads = access == opctk::ACCESS_READ || access == opctk::ACCESS_READWRITE;
    const bool writes = access == opctk::ACCESS_WRITE || access == opctk::ACCESS_READWRITE;
    if (writes) {
        element->encodeOnWrite = true;
        // The owner may return null, as the base node does; the item then has no write frame and
        // OPCDevice::onItemWrite passes it over.
        element->writeFrame.reset(owner->createWriteFrame(key, wireSize(element->wireType)));
    }
    if (reads)
        element->readFrame.reset(owner->createReadFrame(key, 1));
    return element;
}

// The unit is not used and no frames are made, so a device read of such an item through OPCDevice
// gives NoRead.
vornDaAddressSpaceElement* vornCreator::createItem(const std::string& name, int itemNumber, std::uint16_t key,
                                                   vornOPCNode* owner, opctk::VarType datatype, int access,
                                                   const std::string& /*unit*/,
                                                   const std::string& description)
{
    return makeItem(*this, name, itemNumber, key, owner, datatype, access, opctk::IO_POLL, description);
}

// Differs from createItem only in the I/O mode, which is report instead of poll.
vornDaAddressSpaceElement* vornCreator::createReportItem(const std::string& name, int itemNumber,
                                                         std::uint16_t key, vornOPCNode* owner,
                                                         opctk::VarType datatype, int access,
                                                         const std::string& /*unit*/,
                                                         const std::string& description)
{
    return makeItem(*this, name, itemNumber, key, owner, datatype, access, opctk::IO_REPORT, description);
}

opctk::DaProperty* vornCreator::makeDescriptionProperty(const std::string& text)
{
    return makeTextProperty(kDescriptionPropertyId, "Element Description", text);
}

opctk::DaProperty* vornCreator::makeUnitProperty(const std::string& text)
{
    return makeTextProperty(kUnitPropertyId, "EU Units", text);
}

vornDaAddressSpaceElement* vornCreator::newElement()
{
    return new vornDaAddressSpaceElement();
}

// Returns the attached folder, or null if there is no parent or the parent does not accept it.
vornDaAddressSpaceElement* vornCreator::addFolder(opctk::DaAddressSpaceElement* parent,
                                                  const std::string& displayName)
{
    auto* folder = newElement();
    folder->setName(displayName);
    folder->setIoMode(opctk::IO_NONE);
    folder->setHasChildren(true);
    if (!parent || !parent->addChild(folder)) {
        // Until addChild succeeds the folder belongs to this method, so it has to be freed here.
        delete folder;
        return nullptr;
    }
    return folder;
}
