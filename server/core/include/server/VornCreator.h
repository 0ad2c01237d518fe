#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "opctk/AddressSpace.h"

class LogFile;
class vornOPCNode;
class vornDaAddressSpaceElement;

class vornDaAddressSpaceRoot : public opctk::DaAddressSpaceRoot {};

class vornRequest : public opctk::DaRequest {
public:
    using opctk::DaRequest::DaRequest;
};

// Serves client reads and writes by handing each request to its element.
class vornTransaction : public opctk::DaTransaction {
public:
    using opctk::DaTransaction::DaTransaction;
    long handleReadRequests() override;
    long handleWriteRequests() override;

private:
    void readFromDevices();
};

// The server's object factory, with the item factories every node uses.
class vornCreator : public opctk::Creator {
public:
    opctk::DaAddressSpaceRoot* createDaAddressSpaceRoot() override;
    opctk::DaAddressSpaceElement* createInternalDaAddressSpaceElement(const std::string& name,
                                                                      const std::string& itemId,
                                                                      int accessRights, int ioMode,
                                                                      opctk::VarType datatype) override;
    opctk::DaRequest* createRequest(int transactionType, std::uint32_t sessionHandle,
                                    opctk::DaAddressSpaceElement* element, int propertyId,
                                    std::uint32_t requestHandle) override;
    opctk::DaTransaction* createTransaction(int transactionType, std::vector<opctk::DaRequest*> requests,
                                            std::uint32_t sessionKey) override;

    // Device item: frames by access (1 read frame, 2 write frame, 3 both),
    // properties 101 and 100, I/O mode polled. wireType 0 means the data type.
    vornDaAddressSpaceElement* createDeviceItem(const std::string& name, int itemNumber, std::uint16_t key,
                                                vornOPCNode* owner, opctk::VarType datatype, int access,
                                                const std::string& unit, const std::string& description,
                                                opctk::VarType wireType);
    // Server item: no frames, property 101 only, I/O mode polled.
    vornDaAddressSpaceElement* createItem(const std::string& name, int itemNumber, std::uint16_t key,
                                          vornOPCNode* owner, opctk::VarType datatype, int access,
                                          const std::string& unit, const std::string& description);
    // Report item: as the server item, I/O mode reported.
    vornDaAddressSpaceElement* createReportItem(const std::string& name, int itemNumber, std::uint16_t key,
                                                vornOPCNode* owner, opctk::VarType datatype, int access,
                                                const std::string& unit, const std::string& description);
    opctk::DaProperty* makeDescriptionProperty(const std::string& text);
    opctk::DaProperty* makeUnitProperty(const std::string& text);
    // A bare folder element.
    vornDaAddressSpaceElement* newElement();

    // Folder helper used by every node: a folder named displayName, I/O mode 0,
    // marked as having children, added to parent.
    vornDaAddressSpaceElement* addFolder(opctk::DaAddressSpaceElement* parent,
                                         const std::string& displayName);

    LogFile* currentLogFile = nullptr;  // not owned; set by each line before its subtree
};
