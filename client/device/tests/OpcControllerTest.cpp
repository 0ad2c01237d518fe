// OpcController and OpcCrate against the recording stand-in.
#include "RecorderFixture.h"

#include "client/device/OpcCrate.h"
#include "client/device/OpcModule.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using opcrecorder::Call;

using OpcControllerTest = RecorderTest;

// The lists are set before the controller is made, because it has already fetched both by the time
// recorderController() returns. Init has to come first in the log.
TEST_F(OpcControllerTest, BindsInitsAndReadsBothListsOnce)
{
    opcrecorder::setModuleList("can0.crate00.;can0.ma05.;can1.ma06.");
    opcrecorder::setChannelList("can0.ma05.ch00;can0.ma05.ch01;can1.ma06.ch00");
    auto controller = recorderController();
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"Init"}, {"GetModuleList"}, {"GetChannelList"}}));
    EXPECT_TRUE(controller->isBound());
    // The dot at the end of each entry is kept; item names are later appended directly to it.
    EXPECT_EQ(controller->moduleList(), QStringList({"can0.crate00.", "can0.ma05.", "can1.ma06."}));
    EXPECT_EQ(controller->channelList(), QStringList({"can0.ma05.ch00", "can0.ma05.ch01", "can1.ma06.ch00"}));
    EXPECT_EQ(controller->controllerName(), "OpcController");
    EXPECT_FALSE(controller->setIpAddress("10.0.0.1"));
    EXPECT_EQ(controller->reservedText(), "");
}

// Splitting an empty text at ';' gives one empty entry, and a leading or trailing ';' gives more.
// Each would otherwise turn into a module without an address.
TEST_F(OpcControllerTest, EmptyModuleListEntriesMakeNoModule)
{
    struct Case {
        const char* text;
        QStringList modules;
    };
    const Case cases[] = {
        {"", {}},
        {"can0.ma05.;can0.ma06.;", {"can0.ma05.", "can0.ma06."}},
        {";;can0.ma05.", {"can0.ma05."}},
    };
    for (const Case& c : cases) {
        opcrecorder::setModuleList(c.text);
        // Each case needs a new controller, since the list is read during construction.
        EXPECT_EQ(recorderController()->moduleList(), c.modules) << c.text;
    }
}

TEST_F(OpcControllerTest, BusStatusIsRedUnlessExactlyOK)
{
    auto controller = recorderController();
    const std::pair<const char*, const char*> cases[] = {
        {"OK", "OK"},
        {"ok", "<font color=\"red\">ok"},
        {"OK ", "<font color=\"red\">OK "},
        {"", "<font color=\"red\">"},
        {"can0: bus off", "<font color=\"red\">can0: bus off"},
    };
    for (const auto& [text, shown] : cases) {
        opcrecorder::setText("Status.CAN", text);
        // Clearing the log for each case shows that every busStatus() call asks the server once,
        // and does not reuse the text of the case before.
        opcrecorder::clearCalls();
        EXPECT_EQ(controller->busStatus(), shown);
        EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetString", "Status.CAN"}}));
    }
    opcrecorder::setText("Status.CAN", "OK");
    EXPECT_EQ(controller->statusText(), "Connected to vorn OPC Server. Bus status: OK");

    // The bus status may use the larger buffer.
    const std::string longStatus(900, 'x');
    // This text is not "OK", so it comes back behind the 18 characters of the font tag: 918 in
    // all. A shorter result would mean that the status was cut off.
    opcrecorder::setText("Status.CAN", longStatus);
    EXPECT_EQ(controller->busStatus().size(), int(std::string("<font color=\"red\">").size() + 900));
}

TEST_F(OpcControllerTest, LiveInsertionModeIsTheServerItem)
{
    auto controller = recorderController();
    // Drops the calls made during construction, so that the list below holds only what the three
    // calls here cause.
    opcrecorder::clearCalls();
    controller->setLiveInsertionMode(true);
    EXPECT_TRUE(controller->liveInsertionMode());
    controller->setLiveInsertionMode(false);
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"SetBoolValue", "Status.LiveInsertionMode", 1},
                                                       {"GetBoolValue", "Status.LiveInsertionMode"},
                                                       {"SetBoolValue", "Status.LiveInsertionMode", 0}}));
}

// The crate and the module are built on the raw controller pointer and are then used after the
// controller is gone, so they must notice its end by themselves.
TEST_F(OpcControllerTest, QuitOnceOnDestructionAndInitAgainForTheNext)
{
    opcrecorder::setModuleList("can0.crate00.;can0.ma05.");
    // The recorder would answer 5, so the 0.0 read further down shows that it was not asked.
    opcrecorder::setNumber("can0.crate00.Supply5V", 5);
    auto controller = recorderController();
    OpcCrate crate(controller.get(), "can0.crate00.");
    OpcModule module(controller.get(), "can0.ma05.");
    controller.reset();
    // Also wipes what the first controller logged on its way out. The single Quit counted at the
    // end therefore belongs to the second controller.
    opcrecorder::clearCalls();

    // Crates and modules outlive their controller without calling into the library.
    EXPECT_EQ(crate.GetCrateSupply5V(), 0.0f);
    crate.SetCratePowerOn(true);
    EXPECT_EQ(module.GetModuleSerialNumber(), 0);
    EXPECT_TRUE(opcrecorder::calls().empty());

    auto next = recorderController();
    EXPECT_EQ(opcrecorder::calls().front(), (Call{"Init"}));
    next.reset();
    const auto calls = opcrecorder::calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Call{"Quit"}), 1);
}

// The three cases are a file that does not exist, a library without all the functions, and a
// directory. For a directory, the message names libOPCbind.so as the file looked for inside it.
TEST_F(OpcControllerTest, ALibraryThatIsMissingOrLacksAFunctionIsALoadFailure)
{
    QTemporaryDir emptyDir;
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral(OPC_RECORDER_FILE) + ".missing", "libOPCbindRecorder.so.missing"},
        {QStringLiteral(OPC_INCOMPLETE_FILE), "libOPCbindIncomplete.so"},
        {emptyDir.path(), "libOPCbind.so"},
    };
    for (const auto& [location, fileName] : cases) {
        QStringList messages;
        // The handler has to be in place before the constructor runs, because loading happens
        // there. With a handler the constructor returns and leaves an unbound controller; without
        // one the process exits, as the next test shows.
        OpcController::setLoadFailureHandler([&](const QString& m) { messages << m; });
        OpcController controller(location);
        ASSERT_EQ(messages.size(), 1) << location.toStdString();
        EXPECT_EQ(messages[0], "Error while loading shared library '" + fileName +
                                   "' or one of it's dependencies!\n\nProgram will be terminated.");
        // Never a table with a hole: nothing is called.
        EXPECT_FALSE(controller.isBound());
        // An unbound controller still answers: an empty list, and an empty bus status, which is
        // not "OK" and so gets the red tag.
        EXPECT_TRUE(controller.moduleList().isEmpty());
        EXPECT_EQ(controller.busStatus(), "<font color=\"red\">");
    }
    EXPECT_TRUE(opcrecorder::calls().empty());
}

TEST_F(OpcControllerTest, WithoutAHandlerALoadFailureEndsTheProgramWithCodeOne)
{
    // In this style the child process runs the test binary again from its start instead of going
    // on from a fork, which matters once the process may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OpcController(QStringLiteral(OPC_INCOMPLETE_FILE)), ::testing::ExitedWithCode(1),
                "Error while loading shared library 'libOPCbindIncomplete.so'");
}

TEST_F(OpcControllerTest, CrateReadsAndWritesItsItems)
{
    auto controller = recorderController();
    // A prefix given without its final dot gets one, and one that has it is left as it is. Item
    // names can then be joined to either form.
    OpcCrate crate(controller.get(), "can0.crate00");
    EXPECT_EQ(crate.prefix(), "can0.crate00.");
    EXPECT_EQ(OpcCrate(controller.get(), "can0.crate00.").prefix(), "can0.crate00.");

    struct Row {
        const char* function;
        const char* item;
        // The fractions used in the table are exact in binary, so a value survives the way through
        // float and compares equal as a double.
        double answer;
        std::function<double()> call;
    };
    const Row rows[] = {
        {"GetFloatValue", "Supply5V", 5.125, [&] { return crate.GetCrateSupply5V(); }},
        {"GetFloatValue", "Supply24V", 24.25, [&] { return crate.GetCrateSupply24V(); }},
        {"GetFloatValue", "Battery", 23.5, [&] { return crate.GetCrateBattery24V(); }},
        {"GetFloatValue", "TempBackPlane", 31.5, [&] { return crate.GetCrateTemperatureBackPlane(); }},
        {"GetFloatValue", "TempPowerSupply", 40.5, [&] { return crate.GetCrateTemperaturePowerSupply(); }},
        {"Getuw8Value", "FanStageBackPlane", 255, [&] { return crate.GetCrateFanStageBackPlane(); }},
        {"Getuw8Value", "FanStagePowerSupply", 200, [&] { return crate.GetCrateFanStagePowerSupply(); }},
        {"Getuw8Value", "Status", 0x81, [&] { return crate.GetCrateStatus(); }},
        {"GetBoolValue", "StatusACLinePower", 1, [&] { return crate.GetCrateStatusACLinePower(); }},
        {"GetBoolValue", "On", 1, [&] { return crate.GetCratePowerOn(); }},
        {"Getuw16Value", "BitRate", 500, [&] { return crate.GetCrateBitRate(); }},
        {"GetBoolValue", "Alive", 1, [&] { return crate.GetCrateAlive(); }},
        {"GetBoolValue", "AlarmFlag", 1, [&] { return crate.GetCrateAlarmFlag(); }},
        {"GetFloatValue", "AlarmValue", 12.5, [&] { return crate.GetCrateAlarmValue(); }},
    };
    // Each row sets only its own item and expects exactly one call. A getter that uses the wrong
    // function, the wrong item or an additional read fails here.
    for (const Row& row : rows) {
        const std::string id = std::string("can0.crate00.") + row.item;
        opcrecorder::setNumber(id, row.answer);
        opcrecorder::clearCalls();
        EXPECT_EQ(row.call(), row.answer) << row.item;
        EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{row.function, id}}));
    }

    const std::pair<const char*, std::function<QString()>> texts[] = {
        {"SoftwareID", [&] { return crate.GetCrateFirmwareRelease(); }},
        {"AlarmInformation", [&] { return crate.GetCrateAlarmInformation(); }},
        {"DeviceID", [&] { return QString::number(crate.GetCrateSerialNumber()); }},
    };
    for (const auto& [name, call] : texts) {
        const std::string id = std::string("can0.crate00.") + name;
        // One text serves all three rows. The serial number is read as text, turned into a number
        // and back into text by the lambda, so "480001" must come through unchanged.
        opcrecorder::setText(id, "480001");
        opcrecorder::clearCalls();
        EXPECT_EQ(call(), "480001") << name;
        EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"GetString", id}}));
    }
    // Text that is not a number as a whole gives 0; the digits after the "x" are not picked out.
    opcrecorder::setText("can0.crate00.DeviceID", "x480001");
    EXPECT_EQ(crate.GetCrateSerialNumber(), 0);

    opcrecorder::clearCalls();
    crate.SetCratePowerOn(false);
    EXPECT_EQ(opcrecorder::calls(), (std::vector<Call>{{"SetBoolValue", "can0.crate00.On", 0}}));
}

// A server that accepts calls and answers none: the window's thread (its
// calls bounded) gets failure values within its budget and never waits behind
// the call left running. A call that is merely late leaves the server
// answering; one that hangs marks it not answering, and from then on writes
// are not sent (and say so) until the server answers again.
TEST_F(OpcControllerTest, ABoundedThreadNeverWaitsForAServerThatDoesNotAnswer)
{
    using namespace std::chrono_literals;
    opcrecorder::setModuleList("can0.ma05.");
    opcrecorder::setNumber("Status.LiveInsertionMode", 1);
    opcrecorder::setNumber("can0.ma05.ch00.VSet", 12.5);
    const auto controller = recorderController();
    const OpcBindingPtr binding = controller->binding();
    int notSent = 0;
    // The budget applies to the calling thread only, here 100 ms.
    OpcBinding::boundCallsOfThisThread(100ms);
    OpcBinding::whenWriteNotSent([&] { ++notSent; });
    // A failing ASSERT leaves the test early, so a destructor undoes the settings. It is declared
    // after the controller and therefore runs first: the recorder is unblocked before the
    // controller is destroyed.
    struct Unbound {
        ~Unbound()
        {
            OpcBinding::boundCallsOfThisThread(0ms);
            OpcBinding::whenWriteNotSent({});
            opcrecorder::setBlocked(false);
        }
    } unbound;
    // Only watches the state, without making calls, and gives up after 60 s. The result says
    // whether the wanted state was reached.
    const auto waitFor = [&](bool answering) {
        for (auto until = std::chrono::steady_clock::now() + 60s;
             controller->serverAnswering() != answering && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        return controller->serverAnswering() == answering;
    };
    EXPECT_TRUE(controller->liveInsertionMode());
    EXPECT_TRUE(controller->serverAnswering());

    // Late, then answered: a busy machine, not a hung server.
    opcrecorder::setBlocked(true);
    // The counter keeps running across calls, so the checks compare it with a value taken just
    // before.
    quint64 cutShort = OpcBinding::callsCutShort();
    EXPECT_FALSE(controller->liveInsertionMode());
    EXPECT_EQ(OpcBinding::callsCutShort(), cutShort + 1);
    opcrecorder::setBlocked(false);
    // Unblocking does not have to show at once, so the flag is asked again until it reads true,
    // for at most 60 s.
    for (auto until = std::chrono::steady_clock::now() + 60s;
         !controller->liveInsertionMode() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(controller->serverAnswering());
    EXPECT_TRUE(controller->liveInsertionMode());

    opcrecorder::setBlocked(true);
    // Each entry makes one call and tells whether it gave its failure value, so the same list can
    // run against a late server and a hung one.
    const struct {
        const char* name;
        std::function<bool()> failed;  // the call made; whether it gave the failure value
    } calls[] = {
        {"a flag", [&] { return !controller->liveInsertionMode(); }},
        {"a float",
         [&] {
             // Starts as true, so that the check passes only if the failed read sets it to false.
             bool ok = true;
             const float value = binding->getFloat("can0.ma05.ch00.VSet", &ok);
             return !ok && value == 0.0f;
         }},
        {"a text", [&] { return binding->getString("Status.CAN").isEmpty(); }},
        {"many items",
         [&] {
             // A failed batch has to report twice: through the return value and in the ok of its
             // item.
             std::vector<OpcBinding::ItemRead> items(1);
             items[0].itemId = "can0.ma05.ch00.VSet";
             items[0].kind = OpcBinding::Kind::Float;
             return !binding->readMany(items, OpcBinding::Source::Server) && !items[0].ok;
         }},
    };
    // Before and after the call left running counts as hung.
    for (const bool hung : {false, true}) {
        if (hung) {
            // The second round only makes sense once the server is marked as not answering, so the
            // test stops here if that does not happen.
            ASSERT_TRUE(waitFor(false));
        }
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.name) + (hung ? ", hung" : ", late"));
            cutShort = OpcBinding::callsCutShort();
            const auto began = std::chrono::steady_clock::now();
            EXPECT_TRUE(call.failed());
            // The first call waits its budget; the rest fail at once.
            EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
            // A call that fails at once is counted as well, so the count rises by one for each
            // call in both rounds.
            EXPECT_EQ(OpcBinding::callsCutShort(), cutShort + 1);
        }
    }
    EXPECT_FALSE(controller->serverAnswering());
    controller->setLiveInsertionMode(false);
    // The handler has already run when the write returns, so the count can be checked without
    // waiting.
    EXPECT_EQ(notSent, 1);
    opcrecorder::setBlocked(false);
    // What was asked in the background is answered now; no write was among it.
    for (auto until = std::chrono::steady_clock::now() + 60s;
         !controller->serverAnswering() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
        // The result is ignored; the loop ends when the controller reports the server as
        // answering, not when this read succeeds.
        controller->liveInsertionMode();
    }
    EXPECT_TRUE(controller->serverAnswering());
    // The log covers the whole test, so this would also find a dropped write that had been kept
    // and sent after unblocking. The item still being 1 confirms it from the value's side.
    for (const opcrecorder::Call& call : opcrecorder::calls())
        EXPECT_NE(call.function, "SetBoolValue");
    EXPECT_EQ(opcrecorder::number("Status.LiveInsertionMode"), 1);
    bool ok = false;
    EXPECT_EQ(binding->getFloat("can0.ma05.ch00.VSet", &ok), 12.5f);
    EXPECT_TRUE(ok);
    // The same write as the one dropped before: it now reaches the server, and the count of unsent
    // writes stays at 1.
    controller->setLiveInsertionMode(false);
    EXPECT_EQ(opcrecorder::number("Status.LiveInsertionMode"), 0);
    EXPECT_EQ(notSent, 1);
}
