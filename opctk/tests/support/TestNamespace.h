#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TempDir.h"
#include "opctk/AddressSpace.h"
#include "opctk/RequestHandler.h"
#include "opctk/Services.h"
#include "opctk/Transport.h"

namespace opctk::test {

// An item with a value of its own: reads return it, writes replace it.
class TestElement : public DaAddressSpaceElement {
public:
    TestElement(std::string name, VarType type, int access, Variant value = {});
    long queryProperties(std::vector<DaProperty*>& list) override;
    void addProperty(int id, std::string text);

    ValueQT value() const;
    void setValue(Variant v);
    void setQuality(std::uint16_t quality);
    // Test hook: what the device answers to a read from the device; an item
    // without one has no device read.
    void setDeviceValue(Variant v);
    int writes() const { return writes_; }
    // Test hook: a write blocks until released (to catch a request in flight).
    void holdWrites(bool hold);
    // Test hook: writes fail for this reason, as a device's refusal does.
    void refuseWrites(ItemFailure why) { refusal_ = why; }
    bool writeWaiting() const { return waiting_; }

    void serveRead(DaRequest& r);
    void serveDeviceRead(DaRequest& r);
    void serveWrite(DaRequest& r);

private:
    mutable std::mutex mutex_;
    ValueQT value_;
    Variant deviceValue_;
    std::vector<std::unique_ptr<DaProperty>> properties_;
    std::atomic<int> writes_{0};
    std::atomic<bool> hold_{false}, waiting_{false};
    std::atomic<ItemFailure> refusal_{ItemFailure::None};
};

// Serves requests the way the server's transaction does: no element gives
// E_FAIL, a property id reads the property, otherwise the element (its
// device's value in a read from the device).
class TestTransaction : public DaTransaction {
public:
    using DaTransaction::DaTransaction;
    long handleReadRequests() override;
    long handleWriteRequests() override;
};

class TestCreator : public Creator {
public:
    DaRequest* createRequest(int type, std::uint32_t session, DaAddressSpaceElement* e, int propertyId,
                             std::uint32_t handle) override;
    DaTransaction* createTransaction(int type, std::vector<DaRequest*> requests,
                                     std::uint32_t session) override;
    std::atomic<int> requestsMade{0}, transactionsMade{0};
    // Item ids of the requests of the last transaction (empty id: no element).
    std::vector<std::string> lastTransactionItems() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lastItems_;
};

// A folder element.
DaAddressSpaceElement* makeFolder(DaAddressSpaceElement& parent, const std::string& name);
TestElement* makeItem(DaAddressSpaceElement& parent, const std::string& name, VarType type, int access,
                      Variant value = {});

// A small namespace:
//   Status: CAN (BSTR R "OK"), LiveInsertionMode (BOOL RW false), HeartBeat (UI1 R 7)
//   can0.crate01: Supply5V (R4 R 5.0)
//   can0.ma05: Status (UI2 R 0x1234), SerialNumber (UI4 R 5001), Name (BSTR R)
//   can0.ma05.ch00 / ch01: VSet (R4 RW 12.5, #100 "V", #101 "set voltage"),
//        VMeas (R4 R), Control (UI2 RW 0), On (BOOL RW), Group (UI1 RW)
//   can1.ma07.ch00: VSet (R4 RW 0)
void buildTestNamespace(DaAddressSpaceRoot& root);
TestElement* testItem(DaAddressSpaceRoot& root, const std::string& itemId);

// A ready server on its own socket path, without the application singleton.
class TestServer {
public:
    explicit TestServer(std::string socketPath, Transport::Options options = {});
    ~TestServer();
    long start();
    void stop();
    DaAddressSpaceRoot& root() { return root_; }
    TestCreator& creator() { return creator_; }
    RequestHandler& handler() { return handler_; }
    Transport& transport() { return transport_; }
    TestElement* item(const std::string& id) { return testItem(root_, id); }

private:
    TestCreator creator_;
    DaAddressSpaceRoot root_;
    Services services_;
    RequestHandler handler_;
    Transport transport_;
};

// A temporary directory for socket paths (removed with the object).
using TempDir = vorntest::TempDir;

}  // namespace opctk::test
