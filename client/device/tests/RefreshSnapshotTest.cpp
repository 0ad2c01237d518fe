// The snapshot of a refresh pass against the recording stand-in: the getters
// of a pass answer from it exactly what they read item by item.
#include "RecorderFixture.h"

#include "client/device/OpcModule.h"
#include "client/device/PassReadAhead.h"
#include "client/device/RefreshSnapshot.h"

#include <atomic>
#include <functional>
#include <thread>
#include <variant>
#include <vector>

using opcrecorder::Call;

namespace {

// Ends in a dot because item names are appended directly; the modules themselves are constructed
// with "can0.ma05", without it.
const char* const kPrefix = "can0.ma05.";

std::string item(const std::string& name)
{
    return kPrefix + name;
}
// Writes a literal "ch0" before the number, so it suits single-digit channels: channel(1, "VSet")
// gives "can0.ma05.ch01.VSet".
std::string channel(int n, const std::string& name)
{
    return kPrefix + std::string("ch0") + std::to_string(n) + "." + name;
}

using Answer = std::variant<double, QString>;

// The reads of the main window's sweep over one module, in its order.
std::vector<Answer> sweep(OpcModule& m)
{
    // Numbers are widened to double, which holds every float and 32-bit integer exactly, so two
    // passes can later be compared with plain equality.
    std::vector<Answer> out{double(m.GetModuleSerialNumber()), double(m.GetModuleTemperature())};
    for (int c = 0; c < m.GetModuleChannelNumber(); ++c) {
        out.push_back(m.voltageUnit(c));
        out.push_back(double(m.GetChannelVoltageMeasure(c)));
        out.push_back(double(m.GetChannelCurrentMeasure(c)));
        out.push_back(m.currentUnit(c));
        out.push_back(double(m.GetChannelVoltageSet(c)));
        out.push_back(double(m.GetChannelStatus(c)));
    }
    return out;
}

// The reads of the pass over the current module, a stopped one's included.
std::vector<Answer> modulePass(OpcModule& m)
{
    std::vector<Answer> out{m.voltageUnit(0),
                            m.currentUnit(0),
                            double(m.GetModuleSupplyP5()),
                            double(m.GetModuleSupplyP12()),
                            double(m.GetModuleTemperature()),
                            double(m.GetModuleVoltageLimit()),
                            double(m.GetModuleCurrentLimit()),
                            double(m.GetModuleVoltageRampSpeed()),
                            double(m.GetModuleCurrentRampSpeed()),
                            double(m.GetModuleEventStatus()),
                            double(m.GetModuleEventMask()),
                            double(m.GetModuleEventChannelStatus()),
                            double(m.GetModuleEventChannelMask())};
    for (int c = 0; c < m.GetModuleChannelNumber(); ++c) {
        out.push_back(double(m.GetChannelVoltageHardwareNominal(c)));
        out.push_back(m.voltageUnit(c));
        out.push_back(double(m.GetChannelCurrentHardwareNominal(c)));
        out.push_back(m.currentUnit(c));
    }
    return out;
}

// The reads of a tick's module words and one table row.
std::vector<Answer> tableRow(OpcModule& m, int c)
{
    return {double(m.GetModuleControl()),          double(m.GetModuleStatus()),
            double(m.GetChannelVoltageNominal(c)), m.voltageUnit(c),
            double(m.GetChannelCurrentNominal(c)), m.currentUnit(c),
            double(m.GetChannelVoltageSet(c)),     double(m.GetChannelCurrentSet(c)),
            double(m.GetChannelVoltageMeasure(c)), double(m.GetChannelCurrentMeasure(c)),
            double(m.GetChannelStatus(c)),         double(m.GetChannelEventStatus(c)),
            double(m.GetChannelEventMask(c))};
}

bool onlyManyItemReads(const std::vector<Call>& calls)
{
    // The emptiness check matters because all_of is true for an empty list; a pass that recorded
    // no call at all must not count as batched.
    return !calls.empty() &&
           std::all_of(calls.begin(), calls.end(), [](const Call& c) { return c.function == "GetValues"; });
}

}  // namespace

// Serves one module with four channels from the recorder. The values differ by channel, so an
// answer taken from the wrong channel shows up, and some items fail or lack a unit so that those
// cases are compared too.
class RefreshSnapshotTest : public RecorderTest {
protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        opcrecorder::setModuleList("can0.ma05.");
        opcrecorder::setChannelList("can0.ma05.ch00;can0.ma05.ch01;can0.ma05.ch02;can0.ma05.ch03");
        opcrecorder::setNumber(item("DeviceClass"), 24);
        opcrecorder::setText(item("DeviceID"), "480123");
        // The value comes from the second letter of the name: BoardTemp gets 40 + 'o' (111) = 151,
        // RampSpeed gets 40 + 'a' (97) = 137.
        for (const char* name : {"BoardTemp", "Supply5V", "Supply24V", "HardwareVLimit", "RampSpeed",
                                 "EventStatus", "EventChannelMask"})
            opcrecorder::setNumber(item(name), 40 + name[1]);
        opcrecorder::setFailing(item("Supply24V"));  // a value of bad quality
        for (int c = 0; c < 4; ++c) {
            opcrecorder::setNumber(channel(c, "VMeas"), 1000.0 + c);
            opcrecorder::setNumber(channel(c, "IMeas"), 0.25 * c);
            opcrecorder::setNumber(channel(c, "VSet"), 1500.0 + c);
            opcrecorder::setNumber(channel(c, "NominalV"), 3000);
            opcrecorder::setNumber(channel(c, "NominalI"), 3);
            // The channel number sits in the low bits: channel 2 reads 0x8 | 2 = 0xA, the value
            // later tests expect from GetChannelStatus(2).
            opcrecorder::setNumber(channel(c, "Status"), 0x8 | c);
            opcrecorder::setNumber(channel(c, "ISet"), 0.5 * c);
            opcrecorder::setNumber(channel(c, "EventStatus"), 0x100 | c);
            opcrecorder::setNumber(channel(c, "EventMask"), 0x200 | c);
            // A unit is stored as text under the name of its value's item with "#100" appended, so
            // it is an item of its own that a pass has to fetch as well.
            opcrecorder::setText(channel(c, "ISet") + "#100", "mA");
            for (const char* name : {"VMeas", "VSet", "NominalV"})
                opcrecorder::setText(channel(c, name) + "#100", "V");
            for (const char* name : {"IMeas", "NominalI"})
                opcrecorder::setText(channel(c, name) + "#100", c == 2 ? "" : "mA");  // channel 2: no unit
        }
        // The failing channel items lie on channels 1 and 3, the two whose table rows are
        // compared, so a failed read has to give the same answer from a snapshot as from a single
        // read.
        opcrecorder::setFailing(channel(1, "IMeas"));
        opcrecorder::setFailing(channel(3, "Status"));
        opcrecorder::setNumber(item("Status"), 0x1234);
        opcrecorder::setNumber(item("setAdjust"), 1);
        opcrecorder::setNumber(item("setKillEnable"), 1);
        opcrecorder::setFailing(channel(3, "EventMask"));
    }

    // Each pass once item by item and once from a snapshot, on modules of
    // their own (a unit remembered by the first must not hide a read of the
    // second), with the server's units and with the module's own.
    // How the batched pass gets its snapshot.
    enum class Read { OnThisThread, AheadOnAnotherThread };

    // Runs four passes under two unit settings, eight comparisons in all. A failed ASSERT here
    // leaves only this helper, so callers should have nothing after it that relies on its success.
    void expectTheSameAnswers(const QString& library, Read how = Read::OnThisThread)
    {
        auto controller = std::make_unique<OpcController>(library);
        ASSERT_TRUE(controller->isBound());
        // The kind decides what the snapshot fetches and the function decides which getters run,
        // so the two must match. A getter whose item the kind does not cover shows up as a
        // separate call in the check at the end.
        struct Pass {
            const char* name;
            OpcModule::RefreshPass kind;
            int channel;
            std::function<std::vector<Answer>(OpcModule&)> reads;
        };
        const std::vector<Pass> passes = {
            {"sweep", OpcModule::RefreshPass::Sweep, 0, sweep},
            {"module pass", OpcModule::RefreshPass::Module, 0, modulePass},
            {"row 1", OpcModule::RefreshPass::Row, 1, [](OpcModule& m) { return tableRow(m, 1); }},
            {"row 3", OpcModule::RefreshPass::Row, 3, [](OpcModule& m) { return tableRow(m, 3); }}};
        for (const bool serverUnits : {true, false}) {
            for (const auto& [name, kind, rowChannel, pass] : passes) {
                SCOPED_TRACE(std::string(name) + (serverUnits ? ", server units" : ", kV and uA"));
                // Builds a new module for every run, configured identically, so that the expected
                // and the batched answers differ only in how they were read. The module's own
                // units are set in both modes; the flag alone tells the modes apart.
                auto setUp = [&, serverUnits = serverUnits] {
                    auto m = std::make_unique<OpcModule>(controller.get(), "can0.ma05");
                    m->setUseControllerUnits(serverUnits);
                    m->setVoltageUnit("kV");
                    m->setCurrentUnit(QString::fromUtf8("\u00b5A"));
                    return m;
                };
                auto single = setUp();
                // Read with no snapshot alive, so these answers come item by item and serve as the
                // yardstick.
                const std::vector<Answer> expected = pass(*single);
                auto batched = setUp();
                // Cleared only after the second module is set up, so the calls checked below are
                // those of the snapshot and the batched pass alone, not those of the item-by-item
                // run.
                opcrecorder::clearCalls();
                std::vector<Answer> answered;
                if (how == Read::OnThisThread) {
                    // The getters are not handed the snapshot; it works by being alive on this
                    // thread, so the pass has to run before the block ends.
                    const RefreshSnapshot snapshot({batched.get()}, kind, rowChannel);
                    answered = pass(*batched);
                } else {
                    // The list of reads is gathered here, carried out on another thread, and
                    // turned into a snapshot back on this one, because a snapshot answers only the
                    // thread that made it.
                    RefreshReads reads;
                    addRefreshReads(reads, {batched.get()}, kind, rowChannel);
                    RefreshReadAhead read;
                    // Joining at once means the result is complete and no longer shared when it is
                    // moved from below, so it needs no lock.
                    std::thread([&] { read = readAhead(std::move(reads)); }).join();
                    const RefreshSnapshot snapshot(std::move(read));
                    answered = pass(*batched);
                }
                // Compares count, order and kind as well as value: a variant holding a number
                // never equals one holding text.
                EXPECT_EQ(answered, expected);
                const auto calls = opcrecorder::calls();
                // The library's file name selects the check. Without the many-item read no
                // GetValues call may appear; with it, every recorded call must be one.
                if (std::string(library.toStdString()).find("ItemByItem") != std::string::npos)
                    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                                             [](const Call& c) { return c.function == "GetValues"; }));
                else
                    EXPECT_TRUE(onlyManyItemReads(calls))
                        << "a read outside the snapshot: " << ::testing::PrintToString(calls);
            }
        }
    }
};

TEST_F(RefreshSnapshotTest, APassAnswersFromItsSnapshotWhatItReadsItemByItem)
{
    expectTheSameAnswers(QStringLiteral(OPC_RECORDER_FILE));
}

TEST_F(RefreshSnapshotTest, ALibraryWithoutTheManyItemReadStillReadsEachItem)
{
    expectTheSameAnswers(QStringLiteral(OPC_ITEM_BY_ITEM_FILE));
}

// A write ends the use of the whole snapshot, not just of the written item: the status of channel
// 2 was not touched, yet it is read from the server again.
TEST_F(RefreshSnapshotTest, AValueWrittenInAPassIsReadAfresh)
{
    auto controller = recorderController();
    OpcModule m(controller.get(), "can0.ma05");
    const RefreshSnapshot snapshot({&m}, OpcModule::RefreshPass::Sweep);
    // Channel 1 was given 1500 + 1, and no write has happened yet, so this is the value from
    // before the write.
    EXPECT_EQ(m.GetChannelVoltageSet(1), 1501.0f);
    m.SetChannelVoltageSet(1, 1200.0f);
    // Drops what the write itself recorded, leaving just the two getter calls to compare.
    opcrecorder::clearCalls();
    EXPECT_EQ(m.GetChannelVoltageSet(1), 1200.0f);
    EXPECT_EQ(m.GetChannelStatus(2), 0xAu);
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetFloatValue", channel(1, "VSet")},
                                                       {"Getuw16Value", channel(2, "Status")}}))
        << "after a write every item is read afresh";

    // Another thread never reads from this thread's pass.
    const RefreshSnapshot again({&m}, OpcModule::RefreshPass::Sweep);
    // Changed after the snapshot was taken, so the two sources can be told apart: 7 can only come
    // from a fresh read, 1000 only from the snapshot.
    opcrecorder::setNumber(channel(0, "VMeas"), 7.0);
    float other = 0.0f;
    std::thread([&] { other = m.GetChannelVoltageMeasure(0); }).join();
    EXPECT_EQ(other, 7.0f);
    EXPECT_EQ(m.GetChannelVoltageMeasure(0), 1000.0f) << "this thread's pass";
}

TEST_F(RefreshSnapshotTest, AReadAheadOnAnotherThreadAnswersWhatItemByItemReadsAnswer)
{
    expectTheSameAnswers(QStringLiteral(OPC_RECORDER_FILE), Read::AheadOnAnotherThread);
}

TEST_F(RefreshSnapshotTest, AWriteMadeAfterAReadAheadBeganIsNotHiddenByIt)
{
    auto controller = recorderController();
    OpcModule m(controller.get(), "can0.ma05");
    RefreshReads reads;
    addRefreshReads(reads, {&m}, OpcModule::RefreshPass::Sweep);
    // Carried out before the write, so it holds the old 1501 for channel 1. The snapshot built
    // from it afterwards must notice the write in between and report itself incomplete instead of
    // answering with that value.
    RefreshReadAhead read = readAhead(std::move(reads));
    m.SetChannelVoltageSet(1, 1200.0f);

    const RefreshSnapshot snapshot(std::move(read));
    EXPECT_FALSE(snapshot.complete());
    opcrecorder::clearCalls();
    EXPECT_EQ(m.GetChannelVoltageSet(1), 1200.0f);
    EXPECT_EQ(m.GetChannelStatus(2), 0xAu);
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetFloatValue", channel(1, "VSet")},
                                                       {"Getuw16Value", channel(2, "Status")}}))
        << "every item is read afresh";
}

// The read-ahead thread reads for one pass at a time and hands the read to
// the pass it was started for, only while it is fresh and not forgotten.
TEST_F(RefreshSnapshotTest, APassTakesOnlyItsOwnFreshReadAhead)
{
    auto controller = recorderController();
    OpcModule m(controller.get(), "can0.ma05");
    // Atomic because the callback sets them on the read-ahead thread while the test polls. They
    // are declared before the reader, so they are destroyed after it.
    std::atomic<int> arrived{0};
    std::atomic<bool> arrivedElsewhere{false};
    const auto self = std::this_thread::get_id();
    PassReadAhead ahead([&] {
        // Stored before the count goes up, so once the test sees the new count the flag is already
        // set for that arrival.
        arrivedElsewhere = std::this_thread::get_id() != self;
        ++arrived;
    });
    // A read is filed under the module and a flag; a request that differs in the flag alone must
    // already be refused.
    const PassReadAhead::Key key{&m, true};
    const auto startSweep = [&] {
        RefreshReads reads;
        addRefreshReads(reads, {&m}, OpcModule::RefreshPass::Sweep);
        return ahead.start(key, std::move(reads));
    };
    const auto arrival = [&](int count) {
        // Polls every millisecond and leaves as soon as the count is reached, giving up after at
        // least 60 seconds. The count is compared once more on return, and a false result fails
        // the caller's ASSERT.
        for (int i = 0; i < 60000 && arrived < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return arrived >= count;
    };
    // Long enough that age does not decide the refusals for a wrong key or a forgotten read; only
    // the negative limit further down tests age.
    constexpr std::chrono::seconds kFresh(60);

    ASSERT_TRUE(startSweep());
    // The count is never reset, so each round waits for the next number, from 1 to 4.
    ASSERT_TRUE(arrival(1));
    EXPECT_TRUE(arrivedElsewhere);
    EXPECT_FALSE(ahead.underWay());
    EXPECT_FALSE(ahead.take({&m, false}, kFresh)) << "read for the pass with the sweep";
    EXPECT_FALSE(ahead.waiting()) << "a read for another pass is dropped";

    // Each round starts a new read, since the one before was dropped.
    ASSERT_TRUE(startSweep());
    ASSERT_TRUE(arrival(2));
    // Called after the read has arrived, so this shows that a finished read waiting to be taken is
    // discarded too.
    ahead.forget();
    EXPECT_FALSE(ahead.take(key, kFresh)) << "forgotten: the module changed";

    ASSERT_TRUE(startSweep());
    ASSERT_TRUE(arrival(3));
    // No read is younger than a negative age: too old, without waiting for it to age.
    EXPECT_FALSE(ahead.take(key, std::chrono::milliseconds(-1))) << "too old to show";

    ASSERT_TRUE(startSweep());
    ASSERT_TRUE(arrival(4));
    auto read = ahead.take(key, kFresh);
    // Stops the test here if nothing was handed over, because the next line dereferences the
    // result.
    ASSERT_TRUE(read);
    const RefreshSnapshot snapshot(std::move(*read));
    // Nothing was written since the read began, in contrast to the test with a write after the
    // read-ahead, so the snapshot is complete.
    EXPECT_TRUE(snapshot.complete());
    // Forgets the calls of all four reads; an empty list afterwards proves that the getter did not
    // go to the server.
    opcrecorder::clearCalls();
    EXPECT_EQ(m.GetChannelVoltageSet(1), 1501.0f);
    EXPECT_TRUE(opcrecorder::calls().empty()) << "answered from the read";
}
