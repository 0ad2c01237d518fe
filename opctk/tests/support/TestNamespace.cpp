/*
 * Runs a request handler and a socket transport over a small in-memory item tree, so that tests
 * can read and write items without a device. TestServer builds the tree and joins the parts;
 * TestCreator makes the transactions, and TestTransaction hands requests to their elements' serve
 * functions before it completes the batch. The serving side and the test share an element's values
 * under its mutex, while the write hold, the refusal and the write count are atomics. Properties
 * have no lock, so they must be added before requests are served.
 */
#include "TestNamespace.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace opctk::test {

// The first time stamp is fixed, so tests can tell the initial value from a later one:
// 1700000000000 ms of Unix time become file time 133444736000000000.
TestElement::TestElement(std::string name, VarType type, int access, Variant value)
    : DaAddressSpaceElement(std::move(name), "", access, IO_POLL, type),
      value_(std::move(value), QUALITY_GOOD, DateTime(platform::fileTimeFromUnixMs(1700000000000LL)))
{}

// Appends to the list without clearing it, in the order of the addProperty() calls. The pointers
// stay owned by this element.
long TestElement::queryProperties(std::vector<DaProperty*>& list)
{
    for (auto& p : properties_)
        list.push_back(p.get());
    return S_OK;
}

void TestElement::addProperty(int id, std::string text)
{
    auto p = std::make_unique<DaProperty>();
    p->setId(id);
    p->setItemId(std::to_string(id));
    p->setText(std::move(text));
    properties_.push_back(std::move(p));
}

ValueQT TestElement::value() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
}

void TestElement::setValue(Variant v)
{
    std::lock_guard<std::mutex> lock(mutex_);
    value_.setValue(std::move(v));
}

void TestElement::setQuality(std::uint16_t quality)
{
    std::lock_guard<std::mutex> lock(mutex_);
    value_.setQuality(quality);
}

// An empty Variant takes the device value away again, because serveDeviceRead() treats empty as
// having no device read.
void TestElement::setDeviceValue(Variant v)
{
    std::lock_guard<std::mutex> lock(mutex_);
    deviceValue_ = std::move(v);
}

void TestElement::serveDeviceRead(DaRequest& r)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (deviceValue_.isEmpty()) {
        r.fail(ItemFailure::NoDeviceRead);
        return;
    }
    // The device value goes out with the present time and good quality; value_, which serves the
    // other reads, is left as it was.
    r.setValue(ValueQT(deviceValue_, QUALITY_GOOD, DateTime::now()));
    r.setResult(S_OK);
}

void TestElement::holdWrites(bool hold)
{
    hold_ = hold;
}

// Property id 0 stands for the item's own value. The mutex is not held here because value() locks
// it itself, and a std::mutex must not be locked twice by one thread.
void TestElement::serveRead(DaRequest& r)
{
    if (r.propertyId() != 0) {
        for (auto& p : properties_)
            if (p->id() == r.propertyId()) {
                r.setValue(ValueQT(Variant::bstr(p->text()), QUALITY_GOOD, DateTime::now()));
                r.setResult(S_OK);
            }
        return;
    }
    r.setValue(value());
    r.setResult(S_OK);
}

void TestElement::serveWrite(DaRequest& r)
{
    if (hold_) {
        // Raised before the loop so that a test polling writeWaiting() knows the write has arrived
        // and is held. The thread stays here until holdWrites(false).
        waiting_ = true;
        while (hold_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waiting_ = false;
    }
    // Looked at after the hold, so a refusal set while the write is waiting still applies to it. A
    // refused write changes neither the value nor the count.
    if (refusal_ != ItemFailure::None) {
        r.fail(refusal_);
        return;
    }
    setValue(r.value().value());
    // Counted after the value is stored, so a test that sees the new count also finds the new
    // value.
    ++writes_;
    r.setResult(S_OK);
}

long TestTransaction::handleReadRequests()
{
    for (DaRequest* r : requests()) {
        auto* element = static_cast<TestElement*>(r->element());
        if (!element)
            r->setResult(E_FAIL);
        else if (readSource() == ReadSource::Device && r->propertyId() == 0)
            element->serveDeviceRead(*r);
        else
            element->serveRead(*r);
    }
    // Runs once after the loop, when the requests have been served, failed ones included.
    return completeRequests();
}

long TestTransaction::handleWriteRequests()
{
    for (DaRequest* r : requests()) {
        if (!r->element())
            r->setResult(E_FAIL);
        else
            static_cast<TestElement*>(r->element())->serveWrite(*r);
    }
    return completeRequests();
}

DaRequest* TestCreator::createRequest(int type, std::uint32_t session, DaAddressSpaceElement* e,
                                      int propertyId, std::uint32_t handle)
{
    ++requestsMade;
    return Creator::createRequest(type, session, e, propertyId, handle);
}

DaTransaction* TestCreator::createTransaction(int type, std::vector<DaRequest*> requests,
                                              std::uint32_t session)
{
    ++transactionsMade;
    // The ids are collected before requests is moved into the transaction, which would leave
    // nothing to read here. Building them in a local list keeps the lock down to the one
    // assignment.
    std::vector<std::string> ids;
    for (auto* r : requests)
        ids.push_back(r->element() ? r->element()->itemId() : std::string());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastItems_ = std::move(ids);
    }
    return new TestTransaction(type, std::move(requests), session);
}

// Returns a copy made under the lock, so the caller's list stays the same when another transaction
// replaces lastItems_.
std::vector<std::string> TestCreator::lastTransactionItems() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastItems_;
}

DaAddressSpaceElement* makeFolder(DaAddressSpaceElement& parent, const std::string& name)
{
    auto* f = new DaAddressSpaceElement(name, "", ACCESS_NONE, IO_NONE, VT_EMPTY);
    f->setHasChildren(true);
    parent.addChild(f);
    return f;
}

TestElement* makeItem(DaAddressSpaceElement& parent, const std::string& name, VarType type, int access,
                      Variant value)
{
    auto* e = new TestElement(name, type, access, std::move(value));
    parent.addChild(e);
    return e;
}

void buildTestNamespace(DaAddressSpaceRoot& root)
{
    auto* can0 = makeFolder(root, "can0");
    auto* crate = makeFolder(*can0, "crate01");
    makeItem(*crate, "Supply5V", VT_R4, ACCESS_READ, Variant::r4(5.0f));
    auto* ma05 = makeFolder(*can0, "ma05");
    makeItem(*ma05, "Status", VT_UI2, ACCESS_READ, Variant::ui2(0x1234));
    makeItem(*ma05, "SerialNumber", VT_UI4, ACCESS_READ, Variant::ui4(5001));
    makeItem(*ma05, "Name", VT_BSTR, ACCESS_READ, Variant::bstr("EHS 8060n"));
    for (const char* ch : {"ch00", "ch01"}) {
        auto* c = makeFolder(*ma05, ch);
        auto* vset = makeItem(*c, "VSet", VT_R4, ACCESS_READWRITE, Variant::r4(12.5f));
        // Property 101 is added before 100, so queryProperties() lists them in that order and not
        // by number.
        vset->addProperty(101, "set voltage");
        vset->addProperty(100, "V");
        makeItem(*c, "VMeas", VT_R4, ACCESS_READ, Variant::r4(12.25f));
        makeItem(*c, "Control", VT_UI2, ACCESS_READWRITE, Variant::ui2(0));
        makeItem(*c, "On", VT_BOOL, ACCESS_READWRITE, Variant::boolean(false));
        makeItem(*c, "Group", VT_UI1, ACCESS_READWRITE, Variant::ui1(0));
    }
    auto* can1 = makeFolder(root, "can1");
    auto* ma07 = makeFolder(*can1, "ma07");
    auto* ch = makeFolder(*ma07, "ch00");
    makeItem(*ch, "VSet", VT_R4, ACCESS_READWRITE, Variant::r4(0.0f));
    // Status comes last, as in the server.
    auto* status = makeFolder(root, "Status");
    makeItem(*status, "CAN", VT_BSTR, ACCESS_READ, Variant::bstr("OK"));
    makeItem(*status, "LiveInsertionMode", VT_BOOL, ACCESS_READWRITE, Variant::boolean(false));
    makeItem(*status, "HeartBeat", VT_UI1, ACCESS_READ, Variant::ui1(7));
}

// The cast is checked, so the id of a folder gives nullptr instead of a wrongly typed element.
TestElement* testItem(DaAddressSpaceRoot& root, const std::string& itemId)
{
    return dynamic_cast<TestElement*>(root.find(itemId));
}

// The initialisers follow the declaration order in the class: services_ refers to creator_ and
// root_, and handler_ to services_. The transport's callback captures this, so the object must
// stay where it is. The tree is filled and the handler set ready here, before a caller can reach
// start().
TestServer::TestServer(std::string socketPath, Transport::Options options)
    : services_(creator_, root_), handler_(services_,
                                           [] {
                                               return nlohmann::json{{"state", "running"}};
                                           }),
      transport_(
          std::move(socketPath),
          [this](std::string_view line, std::uint32_t s, const Peer& peer) {
              return handler_.handle(line, s, peer);
          },
          options)
{
    buildTestNamespace(root_);
    handler_.setReady(true);
}

TestServer::~TestServer()
{
    // Stopped while handler_ and root_ still exist, since the transport's callback uses them. It
    // also runs after an explicit stop(), so the transport gets a second call then.
    transport_.stop();
}
long TestServer::start()
{
    return transport_.start();
}
void TestServer::stop()
{
    transport_.stop();
}

}  // namespace opctk::test
