// The server starts on the files the tool wrote: it opens the CAN lines the
// ini file names and publishes the devices of the OPC configuration file.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "ChildProcess.h"
#include "OpcClient.h"
#include "Rig.h"
#include "ToolFixture.h"
#include "configtool/DeviceTable.h"
#include "configtool/QBitBox.h"

namespace {

using vorntest::ChildProcess;
using vorntest::Device;

const Device kCrate{0, "crate", 0x600, 0, 0, "480001"};
const Device kNewer{0, "f24", 0x228, 24, 8, "480123"};
const Device kOlder{1, "qma", 0x230, 4, 8, "123454"};

// An installation as found: PEAK_PCI on line 3 at 250 kbit/s, paths that are gone.
const QByteArray kFoundIni =
    "[CAN]\r\n"
    ";Hardware PEAK_USB\r\n;Channel 0 ;channel 0 to 15 of the PEAK_USB card which are build in your system\r\n"
    ";ReInitCAN false\r\n"
    "Hardware PEAK_PCI\r\nChannel 3 ;channel 0 to 15 of the PEAK_PCI card which are build in your system \r\n"
    "ReInitCAN false\r\n"
    "[RATE]\r\nBitRate 250\r\n[OPC CONFIG]\r\nOpcConfigFile /gone/Cfg/OpcConfig.txt\r\nCalibration false\r\n"
    "Force false\r\nCycleTime 1000\r\nLogLevel 1\r\nLogPath /gone/log\r\nToleranceMode false\r\n"
    "FastCommMode false\r\n";

}  // namespace

class ServerOnToolFiles : public ToolFixture {
protected:
    void TearDown() override {
        if (opcUp) opc->quit();
        if (server && server->running()) {
            server->send("q\n");
            EXPECT_EQ(server->wait(std::chrono::seconds(40)), 0) << server->output();
        }
        if (sim && sim->running()) {
            sim->send("quit\n");
            sim->wait(std::chrono::seconds(10));
        }
    }

    // The tool, as a user would drive it: PEAK_USB on lines 0 and 1, and the devices of the scan.
    void configureWithTheTool(const QString& dir) {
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
        ASSERT_TRUE(prompts.calls.isEmpty()) << prompts.calls[0].text.toStdString();
    }

    // The simulator hosts the virtual bus, on a port block of this process's own.
    void startSimulator() {
        const std::string devices = root.filePath("devices.txt").toStdString();
        std::ofstream file(devices);
        for (const Device* d : {&kCrate, &kNewer, &kOlder}) {
            file << d->line << " " << d->kind << " " << vorntest::hexText(d->id) << " " << d->deviceClass
                 << " " << d->channels << " " << d->serial << "\n";
        }
        file.close();
        for (int attempt = 0, block = getpid() % 2000; attempt < 6; ++attempt, block = (block + 331) % 2000) {
            portBase = std::to_string(20000 + block * 16);
            ChildProcess::Options o;
            o.program = VORN_BIN_DIR "/vornsim";
            o.args = {"--devices", devices};
            o.env = {{"VORN_CAN_PLUGIN", "virtualcan"}, {"VORN_CAN_PORT_BASE", portBase}};
            o.stderrFile = root.filePath("sim.log").toStdString();
            sim = std::make_unique<ChildProcess>(o);
            const auto line = sim->nextLine(std::chrono::seconds(20));
            if (line && *line == "ready") return;
            const int code = sim->wait(std::chrono::seconds(5));
            ASSERT_EQ(code, 1) << "the simulator did not start";  // 1: the port block is taken
        }
        FAIL() << "no free port block for the virtual CAN bus";
    }

    std::string portBase;
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<ChildProcess> server;
    std::unique_ptr<vorntest::OpcClient> opc;
    bool opcUp = false;
};

TEST_F(ServerOnToolFiles, OpensTheLinesAndDevicesTheToolWrote) {
    const QString dir = root.filePath("vorn install");
    write(dir + "/vornOPCServer.ini", kFoundIni);
    write(dir + "/cfg/res.cfg", "[voltage]\r\nclass 24 digits 5 kV\r\n[current]\r\nclass 24 digits 4 mA\r\n[end]\r\n");
    ASSERT_TRUE(QDir().mkpath(dir + "/log files"));
    useInstallation(dir);
    ASSERT_NO_FATAL_FAILURE(configureWithTheTool(dir));
    ASSERT_NO_FATAL_FAILURE(startSimulator());

    const std::string socket = root.filePath("opc.sock").toStdString();
    ChildProcess::Options o;
    o.program = VORN_BIN_DIR "/vornOPCServer";
    o.env = {{"VORN_REGISTRY_FILE", root.filePath("registry.ini").toStdString()},
             {"VORN_OPC_SOCKET", socket},
             {"VORN_CAN_PLUGIN", "virtualcan"},
             {"VORN_CAN_PORT_BASE", portBase}};
    o.unsetEnv = {"DISPLAY"};
    o.workDir = root.path().toStdString();
    o.stderrFile = root.filePath("server.err").toStdString();
    server = std::make_unique<ChildProcess>(o);
    ASSERT_TRUE(server->waitForOutput("The OPC server is running!", std::chrono::seconds(30))) << server->output();

    setenv("VORN_OPC_SOCKET", socket.c_str(), 1);
    opc = std::make_unique<vorntest::OpcClient>();
    opc->init();
    opcUp = true;
    for (const Device* d : {&kCrate, &kNewer, &kOlder}) {
        SCOPED_TRACE(d->prefix());
        EXPECT_TRUE(vorntest::eventually([&] {
            bool ok = false;
            return opc->getBool(d->item("Alive"), &ok) && ok;
        }));
        EXPECT_EQ(opc->getU8(d->item("DeviceClass")), d->deviceClass);
        EXPECT_TRUE(vorntest::eventually([&] { return opc->getString(d->item("DeviceID")) == d->serial; }));
    }
    // The log files go where the tool said, blanks and all.
    EXPECT_FALSE(QDir(dir + "/log files").isEmpty());
}
