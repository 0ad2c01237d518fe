#include "server/VornCreator.h"

#include "server/AddressSpaceElement.h"
#include "server/CanCodec.h"
#include "server/OpcNode.h"

namespace {

constexpr int kDescriptionPropertyId = 101;
constexpr int kUnitPropertyId = 100;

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
    element->wireType = datatype;
    element->properties.emplace_back(creator.makeDescriptionProperty(description));
    element->logFile = creator.currentLogFile;
    return element;
}

vornDaAddressSpaceElement* servingElement(const opctk::DaRequest* request)
{
    return dynamic_cast<vornDaAddressSpaceElement*>(request->element());
}

}  // namespace

long vornTransaction::handleReadRequests()
{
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

opctk::DaTransaction* vornCreator::createTransaction(int transactionType,
                                                     std::vector<opctk::DaRequest*> requests,
                                                     std::uint32_t sessionKey)
{
    return new vornTransaction(transactionType, std::move(requests), sessionKey);
}

vornDaAddressSpaceElement*
vornCreator::createDeviceItem(const std::string& name, int itemNumber, std::uint16_t key, vornOPCNode* owner,
                              opctk::VarType datatype, int access, const std::string& unit,
                              const std::string& description, opctk::VarType wireType)
{
    auto* element =
        makeItem(*this, name, itemNumber, key, owner, datatype, access, opctk::IO_POLL, description);
    element->wireType = wireType == opctk::VT_EMPTY ? datatype : wireType;
    element->properties.emplace_back(makeUnitProperty(unit));
    if (!owner)
        return element;
    const bool reads = access == opctk::ACCESS_READ || access == opctk::ACCESS_READWRITE;
    const bool writes = access == opctk::ACCESS_WRITE || access == opctk::ACCESS_READWRITE;
    if (writes) {
        element->encodeOnWrite = true;
        element->writeFrame.reset(owner->createWriteFrame(key, wireSize(element->wireType)));
    }
    if (reads)
        element->readFrame.reset(owner->createReadFrame(key, 1));
    return element;
}

vornDaAddressSpaceElement* vornCreator::createItem(const std::string& name, int itemNumber, std::uint16_t key,
                                                   vornOPCNode* owner, opctk::VarType datatype, int access,
                                                   const std::string& /*unit*/,
                                                   const std::string& description)
{
    return makeItem(*this, name, itemNumber, key, owner, datatype, access, opctk::IO_POLL, description);
}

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

vornDaAddressSpaceElement* vornCreator::addFolder(opctk::DaAddressSpaceElement* parent,
                                                  const std::string& displayName)
{
    auto* folder = newElement();
    folder->setName(displayName);
    folder->setIoMode(opctk::IO_NONE);
    folder->setHasChildren(true);
    if (!parent || !parent->addChild(folder)) {
        delete folder;
        return nullptr;
    }
    return folder;
}
