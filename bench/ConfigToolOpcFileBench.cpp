// Times how the configuration tool opens a large OPC configuration file: the
// file read by the server's rules into the selection table, and the whole
// change to the second tab of the window (offscreen, the CAN line on a
// virtual bus of its own). See bench/README.md.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "FreePorts.h"
#include "configtool/can/CanScan.h"
#include "configtool/DeviceTable.h"
#include "configtool/MainWindow.h"
#include "configtool/OpcConfigFile.h"

using Clock = std::chrono::steady_clock;

namespace {

// n device lines as the tool writes them (sorted), or in the opposite order.
QByteArray opcFile(int n, bool reversed)
{
    // For i = 17 the line reads "can1 ma0017 0648 24 08": 17 % 16 gives the CAN line, and 0x200 +
    // 8 * 17 is 648 in decimal. The number in the name is i itself, which keeps the lines distinct
    // although the addresses repeat every 64.
    QStringList lines;
    for (int i = 0; i < n; ++i) {
        const int line = i % 16;
        lines << QString("can%1 ma%2 %3 24 08")
                     .arg(line)
                     .arg(i, 4, 10, QChar('0'))
                     .arg(0x200 + 8 * (i % 64), 4, 10, QChar('0'));
    }
    // This is text order, so can10 to can15 come between can1 and can2. Within one CAN line the
    // zero padding makes text order and number order agree.
    std::sort(lines.begin(), lines.end());
    if (reversed)
        std::reverse(lines.begin(), lines.end());
    // The separator stands only between lines; the last one has no line end.
    return lines.join("\r\n").toUtf8();
}

// Runs the work once, without warm-up or repetition, so each printed figure is a single
// measurement.
double timeMs(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Creates missing folders and replaces an existing file. The bytes are flushed when the QFile goes
// out of scope, so the file is complete for whoever opens it after the call.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    file.write(bytes);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("QT_LOGGING_RULES"))
        setenv("QT_LOGGING_RULES", "*.debug=false;qt.canbus.*=false", 1);
    QApplication application(argc, argv);
    QTemporaryDir root;
    const QString install = root.filePath("install");
    // The install folder is a new temporary one in each run, so its path has to be written into
    // this file before VORN_REGISTRY_FILE points there.
    write(root.filePath("registry.ini"),
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\ninitQMA_QMB_QCR_Svr_DA30=" + install.toUtf8() +
              "\n");
    setenv("VORN_REGISTRY_FILE", qPrintable(root.filePath("registry.ini")), 1);
    // The path given for OpcConfigFile must match the file that the loop below rewrites for each
    // size.
    write(install + "/vornOPCServer.ini", "[CAN]\nHardware PEAK_USB\nChannel 0\nReInitCAN false\n[RATE]\n"
                                          "BitRate 125\n[OPC CONFIG]\nOpcConfigFile " +
                                              install.toUtf8() + "/Cfg/OpcConfig.txt\n");
    // The line opens as the first member of a virtual bus of its own.
    setenv("VORN_CAN_PLUGIN", "virtualcan", 1);
    setenv("VORN_CAN_PORT_BASE", std::to_string(vorntest::freePortBase()).c_str(), 1);
    std::printf("%-44s %8s %10s\n", "", "lines", "ms");
    // Each size doubles the one before: linear work takes about twice as long per step, while a
    // search through all rows for every added row would take about four times as long.
    for (const int n : {1000, 2000, 4000}) {
        for (const bool reversed : {false, true}) {
            const QByteArray text = opcFile(n, reversed);
            DeviceTable table;
            table.setColumnCount(4);
            // The file text is made beforehand; parsing it and filling the table are timed
            // together.
            const double ms = timeMs([&] { table.addDevices(configtool::readOpcConfig(text).devices); });
            std::printf("%-44s %8d %10.1f\n",
                        reversed ? "read and fill, reversed file" : "read and fill, sorted file",
                        table.rowCount(), ms);
        }
        {
            // Parsed outside the timer, unlike above, so this figure holds only the row
            // insertions.
            const QList<DeviceEntry> entries = configtool::readOpcConfig(opcFile(n, true)).devices;
            DeviceTable table;
            table.setColumnCount(4);
            const double ms = timeMs([&] {
                for (const DeviceEntry& e : entries)
                    table.addDevice(e.canId, e.deviceClass, e.channels, e.name);
            });
            std::printf("%-44s %8d %10.1f\n", "one row at a time, reversed file", table.rowCount(), ms);
        }
        {
            // Written before the window exists, so that the tab change finds the file of this
            // size.
            write(install + "/Cfg/OpcConfig.txt", opcFile(n, false));
            MainWindow window;
            // Set before the tab change, because that is what opens the CAN line.
            window.findChild<CanScan*>("canScan")->setLibraryFile(VORN_BIN_DIR "/libvornpcan.so");
            window.show();
            auto* tabs = window.findChild<QTabWidget*>("tabWidget");
            // The slots connected to the tab change run inside this call, so their work is in the
            // time; anything they leave to the event loop is not.
            const double ms = timeMs([&] { tabs->setCurrentIndex(1); });
            auto* selection = window.findChild<DeviceTable*>("tableWidgetOpc");
            // The window can end up on another tab than the one asked for; the message then
            // precedes a time that does not stand for a full opening.
            if (tabs->currentIndex() != 1)
                std::printf("the CAN line did not open\n");
            std::printf("%-44s %8d %10.1f\n", "second tab, line opening included", selection->rowCount(), ms);
        }
    }
    return 0;
}
