// A module profile on the real device layer, server and simulator: saved
// from one module in kV and mA and written into another shown in V and A, it
// gives the second module the first one's set values, as the simulator reads them.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

#include "client/dialogs/service/DialogWriteProfile.h"
#include "FakeDevices.h"
#include "WindowOnServer.h"
#include "SettingsSandbox.h"
#include "client/device/BaseModule.h"
#include "client/main/DeviceFactory.h"
#include "client/main/VornControl.h"
#include "desktop/testing/RecordingPrompts.h"

using namespace vorntest;

namespace {

const Device kSource{0, "f24", 0x228, 24, 8, "480123"};
const Device kTarget{0, "f24", 0x230, 24, 8, "480124"};
constexpr int kChannels = 8;
constexpr quint32 kStopMode = 0x0004;

class ProfileOnServer : public WindowOnServer {
protected:
    static void SetUpTestSuite() { startRig({kSource, kTarget}); }
    static void TearDownTestSuite() { stopRig(); }

    desktop::testing::RecordingPrompts prompts_;
    QTemporaryDir folder_;
};

TEST_F(ProfileOnServer, AProfileSavedFromOneModuleGivesAnotherTheSameSetValues)
{
    ASSERT_EQ(window_->moduleCount(), 2);
    ASSERT_TRUE(eventually([&] {
        tick();
        return row(0).endsWith("\n480123") && row(1).endsWith("\n480124");
    })) << row(0).toStdString()
        << " / " << row(1).toStdString();

    // The source's set values, written as an operator would (kV and mA, the units of class 24).
    BaseModule& source = *window_->module(0);
    for (int channel = 0; channel < kChannels; ++channel) {
        source.SetChannelVoltageSet(channel, 0.1f + 0.25f * channel);
        source.SetChannelCurrentSet(channel, 0.5f + 0.2f * channel);
    }
    source.SetModuleVoltageRampSpeed(25.0f);
    ASSERT_TRUE(eventually([&] {
        return std::fabs(rig->simNumber(kSource, kChannels - 1, "vset") - 1850.0) < 0.01 &&
               std::fabs(rig->simNumber(kSource, kChannels - 1, "iset") - 0.0019) < 1e-8 &&
               rig->simNumber(kSource, "-", "rampspeed") == 25.0;
    })) << rig->simGet(kSource, kChannels - 1, "vset")
        << " V, " << rig->simGet(kSource, kChannels - 1, "iset") << " A";
    // The server has them too, as the profile reads them.
    ASSERT_TRUE(eventually([&] {
        return std::fabs(source.GetChannelVoltageSet(kChannels - 1) - 1.85f) < 1e-4f &&
               std::fabs(source.GetChannelCurrentSet(kChannels - 1) - 1.9f) < 1e-4f &&
               source.GetModuleVoltageRampSpeed() == 25.0f;
    })) << source.GetChannelVoltageSet(kChannels - 1)
        << " kV, " << source.GetChannelCurrentSet(kChannels - 1) << " mA, "
        << source.GetModuleVoltageRampSpeed() << " %/s";

    const QString file = folder_.path() + "/source.txt";
    prompts_.answer(file);
    trigger("actionSaveProfile");
    ASSERT_TRUE(QFile::exists(file));
    {
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        EXPECT_TRUE(text.contains("\nVoltageUnit=kV\n") && text.contains("\nCurrentUnit=mA\n"))
            << text.toStdString();
    }

    // The target shows its values in V and A: the profile's are converted.
    BaseModule& target = *window_->module(1);
    target.setUseControllerUnits(false);
    target.setVoltageUnit("V");
    target.setCurrentUnit("A");

    // The target reports STOP mode, which the write waits for.
    const auto status = static_cast<quint32>(rig->simNumber(kTarget, "-", "status"));
    ASSERT_TRUE(rig->simSet(kTarget, "-", "status", std::to_string(status | kStopMode)));
    ASSERT_TRUE(eventually([&] { return (rig->opc().getU16(kTarget.item("Status")) & kStopMode) != 0; }));

    window_->findChild<QListWidget*>("lstModules")->setCurrentRow(1);
    ASSERT_EQ(window_->currentModuleIndex(), 1);
    prompts_.answer(file);
    prompts_.answer(QMessageBox::No);  // the save of set values is not carried over OPC
    VornControl* w = window_.get();
    QString listing;
    QTimer::singleShot(0, w, [w, &listing] {
        auto* dialog = w->findChild<DialogWriteProfile*>();
        listing = dialog->findChild<QTextEdit*>("txtLog")->toPlainText();
        dialog->findChild<QPushButton*>("btnOK")->click();
    });
    trigger("actionLoadProfile");
    EXPECT_TRUE(listing.contains("Channel7.VoltageSet (V)\t\t1850\n")) << listing.toStdString();
    EXPECT_TRUE(listing.contains("Channel7.CurrentSet (A)\t\t0.0019\n")) << listing.toStdString();

    QStringList messages;
    for (const auto& call : prompts_.calls_)
        if (call.kind == "information" || call.kind == "question")
            messages << call.text;
    EXPECT_EQ(messages, QStringList{"Error setting ModuleControl.DoSaveSetValues. Try again?"});

    for (int channel = 0; channel < kChannels; ++channel) {
        EXPECT_TRUE(eventually([&] {
            return std::fabs(rig->simNumber(kTarget, channel, "vset") -
                             rig->simNumber(kSource, channel, "vset")) < 0.01 &&
                   std::fabs(rig->simNumber(kTarget, channel, "iset") -
                             rig->simNumber(kSource, channel, "iset")) < 1e-8;
        })) << "channel "
            << channel << ": vset " << rig->simGet(kTarget, channel, "vset") << " iset "
            << rig->simGet(kTarget, channel, "iset");
    }
    EXPECT_TRUE(eventually([&] { return rig->simNumber(kTarget, "-", "rampspeed") == 25.0; }))
        << rig->simGet(kTarget, "-", "rampspeed");
}

}  // namespace
