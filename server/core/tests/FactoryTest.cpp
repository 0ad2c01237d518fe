/*
 * Checks what the creator hands out: device items with CAN frames, server items without them,
 * folders, requests and transactions. The creator asks the owner to build the frames, so the frame
 * tests compare the calls that a recording owner received. The Transactions fixture then puts one
 * device item under a folder and runs whole read and write transactions on it, which takes
 * requests, element and owner through one chain.
 */
#include <memory>

#include <gtest/gtest.h>

#include "TestNodes.h"
#include "server/AddressSpaceElement.h"
#include "server/LogFile.h"
#include "server/VornCreator.h"

using opctk::Variant;
using Call = RecordingNode::FrameCall;

namespace {

// The calls are compared in order, each as kind, key and a number. For a write frame that number
// is the count of value bytes.
struct AccessCase {
    int access;
    std::vector<Call> calls;
    bool hasRead, hasWrite;
};

// Bit 0 of the access asks for a read frame and bit 1 for a write frame, so 3 gets both, the write
// frame first. 4 has neither bit and gets no frame, yet it is kept unchanged as the access right.
// encodeOnWrite goes together with the write frame.
TEST(DeviceItemFactory, FramesByAccess)
{
    const AccessCase cases[] = {
        {1, {{'R', 0xA0, 1}}, true, false},
        {2, {{'W', 0xA0, 2}}, false, true},
        {3, {{'W', 0xA0, 2}, {'R', 0xA0, 1}}, true, true},
        {0, {}, false, false},
        {4, {}, false, false},
    };
    vornCreator creator;
    for (const auto& c : cases) {
        // Declared before the element and so destroyed after it, since the element keeps a pointer
        // to its owner.
        RecordingNode owner;
        std::unique_ptr<vornDaAddressSpaceElement> e(creator.createDeviceItem(
            "Status", 3, 0xA0, &owner, opctk::VT_UI2, c.access, "-", "status", opctk::VT_EMPTY));
        EXPECT_EQ(owner.frameCalls, c.calls) << "access " << c.access;
        EXPECT_EQ(e->readFrame != nullptr, c.hasRead) << "access " << c.access;
        EXPECT_EQ(e->writeFrame != nullptr, c.hasWrite) << "access " << c.access;
        EXPECT_EQ(e->encodeOnWrite, c.hasWrite) << "access " << c.access;
        EXPECT_EQ(e->accessRights(), c.access);
    }
}

// VT_EMPTY as the wire type means that the value travels in the item's own data type. An explicit
// wire type sets the frame size, while datatype() stays what clients see: a VT_UI4 item sent as
// VT_UI2 gets two bytes. A string gets a frame without value bytes. Access 2 keeps the recorded
// calls down to the one write frame.
TEST(DeviceItemFactory, WriteFrameSizedByWireType)
{
    struct {
        opctk::VarType datatype, wire, expectedWire;
        int size;
    } cases[] = {
        {opctk::VT_BOOL, opctk::VT_EMPTY, opctk::VT_BOOL, 2},
        {opctk::VT_BOOL, opctk::VT_UI1, opctk::VT_UI1, 1},
        {opctk::VT_UI4, opctk::VT_UI2, opctk::VT_UI2, 2},
        {opctk::VT_R4, opctk::VT_EMPTY, opctk::VT_R4, 4},
        {opctk::VT_UI4, opctk::VT_EMPTY, opctk::VT_UI4, 4},
        {opctk::VT_UI1, opctk::VT_EMPTY, opctk::VT_UI1, 1},
        {opctk::VT_BSTR, opctk::VT_EMPTY, opctk::VT_BSTR, 0},
    };
    vornCreator creator;
    for (const auto& c : cases) {
        RecordingNode owner;
        std::unique_ptr<vornDaAddressSpaceElement> e(
            creator.createDeviceItem("x", 0, 0x1234, &owner, c.datatype, 2, "", "", c.wire));
        ASSERT_EQ(owner.frameCalls.size(), 1u);
        EXPECT_EQ(owner.frameCalls[0], (Call{'W', 0x1234, c.size})) << c.datatype << "/" << c.wire;
        EXPECT_EQ(e->wireType, c.expectedWire);
        EXPECT_EQ(e->datatype(), c.datatype);
    }
}

// Scale 1 and resolution 0 leave values as they arrive until a caller sets others. The description
// is created before the unit, which fixes the indexes used here and the order in which
// queryProperties lists them.
TEST(DeviceItemFactory, FieldsPropertiesAndLog)
{
    vornCreator creator;
    LogFile log;
    creator.currentLogFile = &log;
    RecordingNode owner;
    std::unique_ptr<vornDaAddressSpaceElement> e(creator.createDeviceItem(
        "VSet", 7, 0x4100, &owner, opctk::VT_R4, 3, "V", "set voltage", opctk::VT_EMPTY));

    EXPECT_EQ(e->name(), "VSet");
    EXPECT_EQ(e->itemNumber, 7);
    EXPECT_EQ(e->key, 0x4100);
    EXPECT_EQ(e->owner, &owner);
    EXPECT_EQ(e->ioMode(), opctk::IO_POLL);
    EXPECT_EQ(e->logFile, &log);
    EXPECT_FLOAT_EQ(e->scale, 1.0f);
    EXPECT_FLOAT_EQ(e->resolution, 0.0f);
    EXPECT_EQ(e->cachedValue().quality(), opctk::QUALITY_WAITING);

    ASSERT_EQ(e->properties.size(), 2u);
    const opctk::DaProperty& description = *e->properties[0];
    EXPECT_EQ(description.id(), 101);
    EXPECT_EQ(description.description(), "Element Description");
    EXPECT_EQ(description.itemId(), "101");
    EXPECT_EQ(description.datatype(), opctk::VT_BSTR);
    EXPECT_EQ(description.accessRights(), opctk::ACCESS_READ);
    EXPECT_EQ(description.text(), "set voltage");
    const opctk::DaProperty& unit = *e->properties[1];
    EXPECT_EQ(unit.id(), 100);
    EXPECT_EQ(unit.description(), "EU Units");
    EXPECT_EQ(unit.itemId(), "100");
    EXPECT_EQ(unit.text(), "V");
}

// The first item is given the unit ms, yet it ends up with the description property alone, because
// server items drop the unit. The log file is taken from currentLogFile at the moment of creation,
// so a later switch affects new items and leaves existing ones with the old log.
TEST(ServerItemFactory, NoFramesNoUnitPolledOrReported)
{
    vornCreator creator;
    LogFile first, second;
    RecordingNode owner;
    creator.currentLogFile = &first;
    std::unique_ptr<vornDaAddressSpaceElement> server(
        creator.createItem("CycleTime", 0, 0x11, &owner, opctk::VT_UI4, 3, "ms", "cycle time"));
    creator.currentLogFile = &second;
    std::unique_ptr<vornDaAddressSpaceElement> report(
        creator.createReportItem("CAN", 0, 0x01, &owner, opctk::VT_BSTR, 1, "", "line state"));

    EXPECT_TRUE(owner.frameCalls.empty());
    for (auto* e : {server.get(), report.get()}) {
        EXPECT_EQ(e->readFrame, nullptr);
        EXPECT_EQ(e->writeFrame, nullptr);
        EXPECT_FALSE(e->encodeOnWrite);
        EXPECT_EQ(e->wireType, e->datatype());
        ASSERT_EQ(e->properties.size(), 1u);
        EXPECT_EQ(e->properties[0]->id(), 101);
    }
    EXPECT_EQ(server->accessRights(), 3);
    EXPECT_EQ(server->ioMode(), opctk::IO_POLL);
    EXPECT_EQ(server->logFile, &first);
    EXPECT_EQ(report->ioMode(), opctk::IO_REPORT);
    EXPECT_EQ(report->logFile, &second);
    EXPECT_EQ(report->properties[0]->text(), "line state");
}

// A folder reports children even when nothing has been added to it, as module shows. The root adds
// no name of its own, so item ids begin with the line. A null parent yields null instead of a
// detached folder.
TEST(Folders, AddFolderNamesAndLinksIt)
{
    vornCreator creator;
    std::unique_ptr<opctk::DaAddressSpaceRoot> root(creator.createDaAddressSpaceRoot());
    ASSERT_NE(dynamic_cast<vornDaAddressSpaceRoot*>(root.get()), nullptr);

    vornDaAddressSpaceElement* line = creator.addFolder(root.get(), "can0");
    vornDaAddressSpaceElement* module = creator.addFolder(line, "ma05");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->name(), "ma05");
    EXPECT_EQ(module->ioMode(), opctk::IO_NONE);
    EXPECT_TRUE(module->hasChildren());
    EXPECT_EQ(module->parent(), line);
    EXPECT_EQ(module->itemId(), "can0.ma05");
    EXPECT_EQ(root->find("can0.ma05"), module);
    EXPECT_EQ(creator.addFolder(nullptr, "lost"), nullptr);
}

// Elements and requests come back as toolkit base types, and the casts check for the server's own
// classes behind them. That matters in transactions, which refuse an element of the plain toolkit
// class. A new request stands at E_FAIL, so one that is not served reports failure.
TEST(Creator, MakesTheServerTypes)
{
    vornCreator creator;
    std::unique_ptr<opctk::DaAddressSpaceElement> e(
        creator.createInternalDaAddressSpaceElement("VSet", "can0.ma05.ch03.VSet", 3, 1, opctk::VT_R4));
    auto* own = dynamic_cast<vornDaAddressSpaceElement*>(e.get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->itemId(), "can0.ma05.ch03.VSet");
    EXPECT_EQ(own->accessRights(), 3);
    EXPECT_EQ(own->ioMode(), 1);
    EXPECT_EQ(own->datatype(), opctk::VT_R4);
    EXPECT_EQ(own->cachedValue().quality(), opctk::QUALITY_WAITING);
    EXPECT_FLOAT_EQ(own->scale, 1.0f);
    EXPECT_EQ(own->bitMask, 0xFFFF);

    std::unique_ptr<opctk::DaRequest> r(creator.createRequest(opctk::TRANSACTION_READ, 5, own, 100, 9));
    EXPECT_NE(dynamic_cast<vornRequest*>(r.get()), nullptr);
    EXPECT_EQ(r->propertyId(), 100);
    EXPECT_EQ(r->requestHandle(), 9u);
    EXPECT_EQ(r->result(), opctk::E_FAIL);
}

// A small namespace: one device item with value and unit, through the factory.
class Transactions : public ::testing::Test {
protected:
    // createDeviceItem only makes the item, so addChild has to put it into the tree, whereas
    // addFolder links its folder itself. The update stores 500, which the read test expects and
    // the write test has to find unchanged.
    Transactions()
    {
        root.reset(creator.createDaAddressSpaceRoot());
        folder = creator.addFolder(root.get(), "can0");
        item =
            creator.createDeviceItem("VSet", 1, 0xA0, &owner, opctk::VT_UI2, 3, "V", "set", opctk::VT_EMPTY);
        folder->addChild(item);
        const opctk::DateTime ts(platform::fileTimeFromUnixMs(1361955903042LL));
        item->updateValue(Variant::ui2(500), opctk::QUALITY_GOOD, &ts);
    }
    // Reads leave v empty; serving the request then replaces it with the value read.
    opctk::DaRequest* request(int type, opctk::DaAddressSpaceElement* e, int propertyId, Variant v = {})
    {
        auto* r = creator.createRequest(type, 1, e, propertyId, 0);
        r->setValue(opctk::ValueQT(std::move(v), opctk::QUALITY_GOOD, opctk::DateTime()));
        return r;
    }

    vornCreator creator;
    RecordingNode owner;
    // Declared after creator and owner so that the elements are destroyed before them. folder and
    // item are plain pointers into this tree and are valid only as long as it is.
    std::unique_ptr<opctk::DaAddressSpaceRoot> root;
    vornDaAddressSpaceElement* folder = nullptr;
    vornDaAddressSpaceElement* item = nullptr;
};

// The transaction returns S_OK even when single requests fail, since each request carries its own
// result. The failures here are a missing element, property 102 on an item without an
// engineering-unit range, and an element of a foreign class. Failed requests are completed too.
// The null entry is passed over, which is why the last loop ends at index 4.
TEST_F(Transactions, MixedReadServesValueAndPropertyAndFailsTheRest)
{
    opctk::DaAddressSpaceElement foreign;  // not a server element
    std::vector<opctk::DaRequest*> requests = {
        request(opctk::TRANSACTION_READ, item, 0),     request(opctk::TRANSACTION_READ, item, 100),
        request(opctk::TRANSACTION_READ, nullptr, 0),  request(opctk::TRANSACTION_READ, item, 102),
        request(opctk::TRANSACTION_READ, &foreign, 0), nullptr,
    };
    std::unique_ptr<opctk::DaTransaction> t(creator.createTransaction(opctk::TRANSACTION_READ, requests, 1));
    EXPECT_EQ(t->handleReadRequests(), opctk::S_OK);

    EXPECT_EQ(requests[0]->result(), opctk::S_OK);
    EXPECT_EQ(requests[0]->value().value(), Variant::ui2(500));
    EXPECT_EQ(requests[1]->result(), opctk::S_OK);
    EXPECT_EQ(requests[1]->value().value(), Variant::bstr("V"));
    EXPECT_EQ(requests[2]->result(), opctk::E_FAIL);
    EXPECT_EQ(requests[3]->result(), opctk::E_FAIL);
    EXPECT_EQ(requests[4]->result(), opctk::E_FAIL);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(requests[i]->completed()) << i;
    // Only the first request reaches the owner; the element answers the property read itself.
    EXPECT_EQ(owner.reads, 1);
}

// A write to property 100 fails although the item's access is read and write. The failures do not
// stop the third request, whose value 0x0304 ends up behind the key as 03 and 04.
TEST_F(Transactions, MixedWriteRefusesPropertiesAndMissingElements)
{
    std::vector<opctk::DaRequest*> requests = {
        request(opctk::TRANSACTION_WRITE, item, 100, Variant::ui2(1)),
        request(opctk::TRANSACTION_WRITE, nullptr, 0, Variant::ui2(2)),
        request(opctk::TRANSACTION_WRITE, item, 0, Variant::ui2(0x0304)),
    };
    std::unique_ptr<opctk::DaTransaction> t(creator.createTransaction(opctk::TRANSACTION_WRITE, requests, 1));
    EXPECT_EQ(t->handleWriteRequests(), opctk::S_OK);

    EXPECT_EQ(requests[0]->result(), opctk::E_FAIL);
    EXPECT_EQ(requests[1]->result(), opctk::E_FAIL);
    EXPECT_EQ(requests[2]->result(), opctk::S_OK);
    for (auto* r : requests)
        EXPECT_TRUE(r->completed());
    EXPECT_EQ(owner.writes, 1);  // only the value write reached the owner
    EXPECT_EQ(item->writtenValue, Variant::ui2(0x0304));
    ASSERT_EQ(owner.framesAtWrite.size(), 1u);
    EXPECT_EQ(owner.framesAtWrite[0].data[1], 0x03);
    EXPECT_EQ(owner.framesAtWrite[0].data[2], 0x04);
    // A write never changes what clients read.
    EXPECT_EQ(item->cachedValue().value(), Variant::ui2(500));
}

}  // namespace
