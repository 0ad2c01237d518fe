// The server starts on the files the tool wrote: it opens the CAN lines the
// ini file names and publishes the devices of the OPC configuration file.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

#include "Rig.h"
#include "ToolOnBusFixture.h"
#include "configtool/DeviceTable.h"
#include "configtool/QBitBox.h"

namespace {

using vorntest::Device;

const Device kCrate{0, "crate", 0x600, 0, 0, "480001"};
const Device kNewer{0, "f24", 0x228, 24, 8, "480123"};
const Device kOlder{1, "qma", 0x230, 4, 8, "123454"};

// An installation as found: PEAK_PCI on line 3 at 250 kbit/s, paths that are gone.
const QByteArray kFoundIni =
    "[CAN]\r\n"
    ";Hardware PEAK_USB\r\n;Channel 0 ;channel 0 to 15 of the PEAK_USB card which are build in your "
    "system\r\n"
    ";ReInitCAN false\r\n"
    "Hardware PEAK_PCI\r\nChannel 3 ;channel 0 to 15 of the PEAK_PCI card which are build in your system \r\n"
    "ReInitCAN false\r\n"
    "[RATE]\r\nBitRate 250\r\n[OPC CONFIG]\r\nOpcConfigFile /gone/Cfg/OpcConfig.txt\r\nCalibration false\r\n"
    "Force false\r\nCycleTime 1000\r\nLogLevel 1\r\nLogPath /gone/log\r\nToleranceMode false\r\n"
    "FastCommMode false\r\n";

}  // namespace

class ServerOnToolFiles : public ToolOnBusFixture {
protected:
    // The tool, as a user would drive it: PEAK_USB on lines 0 and 1, and the devices of the scan.
    void configureWithTheTool(const QString& dir)
    {
        auto window = openWindow();
        child<QComboBox>(*window, "comboBoxHardware")->setCurrentIndex(0);
        child<QComboBox>(*window, "comboBoxBitRate")->setCurrentIndex(0);
        auto* lines = child<QBitBox>(*window, "groupCanLines");
        lines->setBitChecked(3, false);
        lines->setBitChecked(0, true);
        lines->setBitChecked(1, true);
        child<QLineEdit>(*window, "lineEditConfigFilePath")->setText(dir + "/cfg/Opc  Config.txt");
        child<QLineEdit>(*window, "lineEditCycleTime")->setText("200");
        child<QLineEdit>(*window, "lineEditLogLevel")->setText("255");
        child<QLineEdit>(*window, "lineEditLogPath")->setText(dir + "/log files");
        child<QPushButton>(*window, "pushButton_Next")->click();
        auto* scan = child<DeviceTable>(*window, "tableWidgetScan");
        for (const Device* d : {&kCrate, &kNewer, &kOlder}) {
            scan->addDevice(d->id, d->deviceClass, d->channels,
                            QString("can%1 %2").arg(d->line).arg(QString::fromStdString(d->name())));
        }
        child<QPushButton>(*window, "pushButton_3")->click();
        clickFinish(*window);
        ASSERT_FALSE(window->isVisible()) << "Finish did not close the window";
        ASSERT_TRUE(prompts_.calls_.isEmpty()) << prompts_.calls_[0].text.toStdString();
    }
};

TEST_F(ServerOnToolFiles, OpensTheLinesAndDevicesTheToolWrote)
{
    const QString dir = root_.filePath("vorn install");
    write(dir + "/vornOPCServer.ini", kFoundIni);
    write(dir + "/cfg/res.cfg",
          "[voltage]\r\nclass 24 digits 5 kV\r\n[current]\r\nclass 24 digits 4 mA\r\n[end]\r\n");
    ASSERT_TRUE(QDir().mkpath(dir + "/log files"));
    useInstallation(dir);
    ASSERT_NO_FATAL_FAILURE(configureWithTheTool(dir));
    ASSERT_NO_FATAL_FAILURE(startSimulator({&kCrate, &kNewer, &kOlder}));
    ASSERT_NO_FATAL_FAILURE(startServer());
    for (const Device* d : {&kCrate, &kNewer, &kOlder}) {
        SCOPED_TRACE(d->prefix());
        EXPECT_TRUE(vorntest::eventually([&] {
            bool ok = false;
            return rig_->opc().getBool(d->item("Alive"), &ok) && ok;
        }));
        EXPECT_EQ(rig_->opc().getU8(d->item("DeviceClass")), d->deviceClass);
        EXPECT_TRUE(
            vorntest::eventually([&] { return rig_->opc().getString(d->item("DeviceID")) == d->serial; }));
    }
    // The log files go where the tool said, blanks and all.
    EXPECT_FALSE(QDir(dir + "/log files").isEmpty());
}
