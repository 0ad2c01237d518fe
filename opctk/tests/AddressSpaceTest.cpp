/*
 * Checks the address space tree without a server: how item ids are built from names, how find
 * resolves them, which children addChild refuses, and how requests, transactions and reported
 * values behave. The tests build a small tree in a local root, then compare the pointers that find
 * returns with the elements they created.
 */
#include <gtest/gtest.h>

#include "support/TestNamespace.h"

using namespace opctk;
using namespace opctk::test;

TEST(AddressSpace, ItemIdsAreComposedFromTheTree)
{
    DaAddressSpaceRoot root;
    buildTestNamespace(root);
    auto* vset = root.find("can0.ma05.ch01.VSet");
    ASSERT_NE(vset, nullptr);
    EXPECT_EQ(vset->name(), "VSet");
    EXPECT_EQ(vset->parent()->itemId(), "can0.ma05.ch01");
    EXPECT_EQ(root.find("Status.CAN")->itemId(), "Status.CAN");
    EXPECT_EQ(root.find("can0")->itemId(), "can0");
}

// The item is added while its folder has no parent yet, so an id fixed at that moment would lack
// the part above it. Both the id and the lookup have to be right once the folder is attached.
TEST(AddressSpace, SubtreeBuiltFirstGetsItsIdsWhenAttached)
{
    DaAddressSpaceRoot root;
    DaAddressSpaceElement* line = new DaAddressSpaceElement();
    line->setName("can3");
    auto* item = makeItem(*line, "Force", VT_BOOL, ACCESS_READWRITE);
    ASSERT_TRUE(root.addChild(line));
    EXPECT_EQ(item->itemId(), "can3.Force");
    EXPECT_EQ(root.find("can3.Force"), item);
}

// These are near misses: "can0.ma0" is a prefix of a real name, and others have an empty part at
// one end or go on below an item.
TEST(AddressSpace, FindMissesUnknownAndPartialIds)
{
    DaAddressSpaceRoot root;
    buildTestNamespace(root);
    for (const char* id :
         {"", "can2", "can0.ma0", "can0.ma05.ch00.VSetX", "can0.ma05.", ".can0", "can0.ma05.ch00.VSet.x"})
        EXPECT_EQ(root.find(id), nullptr) << id;
}

// Splitting the id at every dot would look for "ma" and then "05", so the lookup has to match
// whole child names.
TEST(AddressSpace, NameHoldingTheDelimiterIsFound)
{
    DaAddressSpaceRoot root;
    auto* f = makeFolder(root, "can0");
    auto* dotted = makeFolder(*f, "ma.05");
    auto* item = makeItem(*dotted, "VSet", VT_R4, ACCESS_READ);
    EXPECT_EQ(root.find("can0.ma.05.VSet"), item);
}

TEST(AddressSpace, FirstOfTwoSameNamedChildrenIsFound)
{
    DaAddressSpaceRoot root;
    auto* f = makeFolder(root, "can0");
    auto* first = makeItem(*f, "Force", VT_BOOL, ACCESS_READ);
    makeItem(*f, "Force", VT_BOOL, ACCESS_READ);
    EXPECT_EQ(root.find("can0.Force"), first);
}

// b already sits under a, so another root must refuse it. Its id is checked last to show that the
// refused calls left its place in the tree unchanged.
TEST(AddressSpace, AddChildRefusesSecondParentSelfAndCycle)
{
    DaAddressSpaceRoot root;
    auto* a = makeFolder(root, "a");
    auto* b = makeFolder(*a, "b");
    DaAddressSpaceRoot other;
    EXPECT_FALSE(other.addChild(b));
    EXPECT_FALSE(a->addChild(a));
    EXPECT_FALSE(a->addChild(nullptr));
    EXPECT_EQ(b->itemId(), "a.b");
}

TEST(AddressSpace, RequestStartsFailedAndTransactionCompletesAll)
{
    DaAddressSpaceRoot root;
    buildTestNamespace(root);
    Creator plain;
    auto* r1 = plain.createRequest(TRANSACTION_READ, 1, root.find("Status.CAN"), 0, 0);
    // A request without an element is completed too.
    auto* r2 = plain.createRequest(TRANSACTION_READ, 1, nullptr, 0, 1);
    EXPECT_EQ(r1->result(), E_FAIL);
    std::unique_ptr<DaTransaction> t(plain.createTransaction(TRANSACTION_READ, {r1, r2}, 1));
    // S_OK speaks for the transaction as a whole. The outcome of a single request is in its own
    // result, which stays E_FAIL here.
    EXPECT_EQ(t->handleReadRequests(), S_OK);
    EXPECT_TRUE(r1->completed());
    EXPECT_TRUE(r2->completed());
    EXPECT_EQ(r1->result(), E_FAIL);  // the plain toolkit transaction serves nothing
}

TEST(AddressSpace, ValueChangedKeepsTheLastReport)
{
    DaAddressSpaceElement e("x", "x", ACCESS_READ, IO_REPORT, VT_UI2);
    EXPECT_EQ(e.reportedCount(), 0u);
    e.valueChanged(ValueQT(Variant::ui2(3), QUALITY_GOOD, DateTime(5)));
    e.valueChanged(ValueQT(Variant::ui2(4), QUALITY_GOOD, DateTime(6)));
    EXPECT_EQ(e.reportedCount(), 2u);
    EXPECT_EQ(e.lastReportedValue().value(), Variant::ui2(4));
}
