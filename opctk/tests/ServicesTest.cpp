/*
 * Calls browse, read and write on Services directly and checks the results per item together with
 * what reached the transaction layer. TestCreator counts the transactions and requests made and
 * remembers the items of the last one, so the tests can tell a refusal made beforehand from one
 * the transaction gave. Values are then looked up in the namespace itself to see what was stored.
 */
#include <gtest/gtest.h>

#include "opctk/Services.h"
#include "support/TestNamespace.h"

using namespace opctk;
using namespace opctk::test;

namespace {

class ServicesTest : public ::testing::Test {
protected:
    // Runs anew for every test, so the creator's counters start fresh and values written by one
    // test are not seen by the next.
    ServicesTest() : services(creator, root) { buildTestNamespace(root); }
    TestCreator creator;
    DaAddressSpaceRoot root;
    Services services;
};

}  // namespace

TEST_F(ServicesTest, BrowseListsChildrenWithKindTypeAndAccess)
{
    // The empty path names the root. The result must be tested before it is dereferenced, since
    // browse gives nothing for a path that is no folder.
    auto top = services.browse("");
    ASSERT_TRUE(top);
    ASSERT_EQ(top->size(), 3u);
    EXPECT_EQ((*top)[0].name, "can0");
    EXPECT_EQ((*top)[2].name, "Status");
    EXPECT_TRUE((*top)[2].folder);

    auto ch = services.browse("can0.ma05.ch00");
    ASSERT_TRUE(ch);
    ASSERT_EQ(ch->size(), 5u);
    const BrowseEntry& vset = (*ch)[0];
    EXPECT_EQ(vset.itemId, "can0.ma05.ch00.VSet");
    EXPECT_FALSE(vset.folder);
    EXPECT_EQ(vset.datatype, VT_R4);
    EXPECT_EQ(vset.accessRights, ACCESS_READWRITE);
}

TEST_F(ServicesTest, BrowseOfAnItemOrUnknownPathGivesNothing)
{
    // An item exists but has no children to list, so it is answered like an unknown path and not
    // with an empty list.
    EXPECT_FALSE(services.browse("Status.CAN"));
    EXPECT_FALSE(services.browse("can9"));
}

TEST_F(ServicesTest, ReadsItemsAndPropertiesInOneTransaction)
{
    // An id with "#" and a number asks for a property of the item before it. Items and properties
    // share one transaction, and the results keep the order of the ids.
    auto r = services.read(
        {"can0.ma05.ch00.VSet", "can0.ma05.ch00.VSet#100", "can0.ma05.ch00.VSet#101", "Status.HeartBeat"}, 7);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(creator.transactionsMade, 1);
    for (const auto& x : r)
        EXPECT_EQ(x.result, S_OK) << x.itemId;
    EXPECT_EQ(r[0].value.value(), Variant::r4(12.5f));
    EXPECT_EQ(r[0].value.quality(), QUALITY_GOOD);
    EXPECT_EQ(r[1].value.value(), Variant::bstr("V"));
    EXPECT_EQ(r[2].value.value(), Variant::bstr("set voltage"));
    EXPECT_EQ(r[3].value.value(), Variant::ui1(7));
}

TEST_F(ServicesTest, MixedReadWithUnknownIdsFailsOnlyThose)
{
    auto r = services.read({"can0.ma05.ch00.VSet", "can0.nothing", "can0.ma05.ch00.VSet#100",
                            "can0.ma05.ch00.VSet#999", "can0.ma05.ch00.VSet#x", "can0.ma05"},
                           1);
    // Every id became a request of one transaction; unknown ones without element.
    EXPECT_EQ(creator.requestsMade, 6);
    // The empty names are requests without an element: the unknown item, the property that is not
    // a number, and the folder. "#999" still has its item, because there only the property is
    // unknown.
    EXPECT_EQ(creator.lastTransactionItems(),
              (std::vector<std::string>{"can0.ma05.ch00.VSet", "", "can0.ma05.ch00.VSet",
                                        "can0.ma05.ch00.VSet", "", ""}));
    // Only result and failure are compared, so the item ids and values in this table are left
    // blank.
    const ReadResult expected[] = {
        {"", S_OK, ItemFailure::None, {}},          {"", E_FAIL, ItemFailure::UnknownItem, {}},
        {"", S_OK, ItemFailure::None, {}},          {"", E_FAIL, ItemFailure::UnknownItem, {}},
        {"", E_FAIL, ItemFailure::UnknownItem, {}}, {"", E_FAIL, ItemFailure::Folder, {}}};
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].result, expected[i].result) << r[i].itemId;
        EXPECT_EQ(r[i].failure, expected[i].failure) << r[i].itemId;
    }
    EXPECT_EQ(r[2].value.value(), Variant::bstr("V"));
}

TEST_F(ServicesTest, WritesConvertToTheItemType)
{
    // Each case is written by a call of its own and checked at once, so VSet can appear twice: it
    // holds 12.0 after the first case and 7.5 after the last.
    struct Case {
        const char* item;
        Variant sent;
        Variant stored;
    } cases[] = {
        {"can0.ma05.ch00.VSet", Variant::ui2(12), Variant::r4(12.0f)},
        {"can0.ma05.ch00.Control", Variant::r4(513.0f), Variant::ui2(513)},
        {"can0.ma05.ch00.On", Variant::ui1(1), Variant::boolean(true)},
        {"can0.ma05.ch00.Group", Variant::ui4(200), Variant::ui1(200)},
        {"can0.ma05.ch00.VSet", Variant::bstr("7.5"), Variant::r4(7.5f)},
    };
    for (const auto& c : cases) {
        auto results = services.write({{c.item, c.sent}}, 1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].result, S_OK) << c.item;
        EXPECT_EQ(testItem(root, c.item)->value().value(), c.stored) << c.item;
    }
}

TEST_F(ServicesTest, RefusedWritesNeverReachTheTransaction)
{
    auto* control = testItem(root, "can0.ma05.ch00.Control");
    // Four of the writes go to Control, and only the last of them fits: 70000 exceeds the UI2
    // limit of 65535, "abc" is no number, and an empty value has nothing to convert.
    auto results = services.write({{"can0.ma05.ch00.VSet#100", Variant::bstr("kV")},
                                   {"Status.CAN", Variant::bstr("BAD")},
                                   {"can0.ma05.ch00.Control", Variant::r4(70000.0f)},
                                   {"can0.ma05.ch00.Control", Variant::bstr("abc")},
                                   {"can0.ma05.ch00.Control", Variant()},
                                   {"can0.ma05.ch00.Control", Variant::ui2(3)},
                                   {"can0.none", Variant::ui2(3)}},
                                  1);
    const WriteResult expected[] = {
        {E_FAIL, ItemFailure::Property},       {E_FAIL, ItemFailure::ReadOnly},
        {E_FAIL, ItemFailure::NotConvertible}, {E_FAIL, ItemFailure::NotConvertible},
        {E_FAIL, ItemFailure::NotConvertible}, {S_OK, ItemFailure::None},
        {E_FAIL, ItemFailure::UnknownItem}};
    ASSERT_EQ(results.size(), 7u);
    // Results stand at the positions of their writes, although the refused ones never became
    // requests.
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].result, expected[i].result) << i;
        EXPECT_EQ(results[i].failure, expected[i].failure) << i;
    }
    // Only the good write and the unknown id (answered by the transaction) got there.
    EXPECT_EQ(creator.lastTransactionItems(), (std::vector<std::string>{"can0.ma05.ch00.Control", ""}));
    // Counts the writes that arrived at the item, so a refused value that was written and then
    // overwritten by 3 would be noticed.
    EXPECT_EQ(control->writes(), 1);
    EXPECT_EQ(control->value().value(), Variant::ui2(3));
    EXPECT_EQ(testItem(root, "Status.CAN")->value().value(), Variant::bstr("OK"));
}

TEST_F(ServicesTest, AllRefusedWritesMakeNoTransaction)
{
    auto results = services.write({{"Status.CAN", Variant::bstr("x")}, {"can0.ma05", Variant::ui1(1)}}, 1);
    EXPECT_EQ(results[0].result, E_FAIL);
    EXPECT_EQ(results[1].failure, ItemFailure::Folder);
    // When no write is left after the checks, no empty transaction may be started.
    EXPECT_EQ(creator.transactionsMade, 0);
}
