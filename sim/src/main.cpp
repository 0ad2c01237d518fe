// vornsim: crates and modules of both series on the CAN buses, driven by a device file and
// by commands on standard input (see sim/README.md).

#include "CanBus.h"
#include "DeviceFile.h"
#include "Simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace {

constexpr int kTickMs = 50;
constexpr int kConnectTimeoutMs = 5000;

// Index 0 is the read end and 1 the write end. Both stay -1 until main() makes the pipe, which it
// does before it installs the handler.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // A handler may make only async-signal-safe calls, and write() is one, so quitting is left to
    // the event loop. One byte makes the read end readable; its value does not matter.
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

int usage()
{
    std::fprintf(stderr, "usage: vornsim [--quiet] [--devices] FILE\n");
    return 2;
}

}  // namespace

namespace {

bool isBusCommand(const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    return in >> verb && verb == "bus";
}

// "bus <line> down" takes the line's virtual bus away as if its host ended;
// "bus <line> up" brings it back.
vornsim::Simulator::Reply busCommand(vornsim::CanBus& bus, const std::string& line)
{
    std::istringstream in(line);
    std::string verb, lineText, state, extra;
    in >> verb >> lineText >> state;
    char* end = nullptr;
    const long number = std::strtol(lineText.c_str(), &end, 10);
    // Text such as "1x" leaves end on the "x" and is refused. A missing word leaves state empty, a
    // fourth one lands in extra, and both give the usage error.
    if (lineText.empty() || *end != '\0' || number < 0 || number > 15 || (state != "down" && state != "up") ||
        (in >> extra))
        return {"error usage: bus <line> down|up"};
    QString error;
    const bool ok = state == "down" ? bus.takeDown(int(number), &error)
                                    : bus.bringUp(int(number), kConnectTimeoutMs, &error);
    return {ok ? "ok" : "error " + error.toStdString()};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    std::string devicePath;
    bool quiet = false;
    // The path counts once, bare or after --devices. A second path, an unknown option or a
    // --devices with nothing after it falls through to usage.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quiet")
            quiet = true;
        else if (arg == "--devices" && i + 1 < argc && devicePath.empty())
            devicePath = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && devicePath.empty())
            devicePath = arg;
        else
            return usage();
    }
    if (devicePath.empty())
        return usage();

    std::ifstream file(devicePath);
    if (!file) {
        std::fprintf(stderr, "vornsim: cannot read %s\n", devicePath.c_str());
        return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    auto parsed = vornsim::parseDeviceFile(text.str());
    if (auto* err = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "vornsim: %s: %s\n", devicePath.c_str(), err->c_str());
        return 2;
    }
    const auto& specs = std::get<std::vector<vornsim::DeviceSpec>>(parsed);

    if (quiet)
        QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus*.debug=false\nqt.canbus*.info=false"));
    auto logLine = [quiet](const std::string& line) {
        if (!quiet)
            std::cerr << line << std::endl;
    };
    // The simulator sends through the bus and the bus delivers to the simulator, so one has to be
    // built before the other exists. The callback holds a reference to this pointer, which must be
    // set before the first frame goes out.
    vornsim::CanBus* busPtr = nullptr;
    vornsim::Simulator sim(
        specs, [&busPtr](int line, const vornsim::SimFrame& f) { busPtr->write(line, f); }, logLine);
    vornsim::CanBus bus([&sim](int line, const vornsim::SimFrame& f) { sim.receive(line, f); },
                        [](const QString& t) { std::cerr << "vornsim: " << t.toStdString() << std::endl; });
    busPtr = &bus;

    QString error;
    if (!bus.open(sim.lines(), kConnectTimeoutMs, &error)) {
        std::fprintf(stderr, "vornsim: %s\n", qPrintable(error));
        return 1;
    }
    sim.start();

    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Passes the measured time, not the nominal 50 ms: a tick that comes 80 ms after the last
        // one advances the model by 0.08 s.
        const qint64 ns = clock.nsecsElapsed();
        clock.restart();
        sim.tick(double(ns) / 1e9);
    });
    ticker.start(kTickMs);

    // Commands: one a line on standard input, one answer line on standard output.
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);  // end of input: keep simulating until a signal ends us
            return;
        }
        pending.append(buf, size_t(n));
        // A read may end inside a line or hold several. From "frames\nqu" the loop answers
        // "frames" and leaves "qu" in pending for the next read.
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            const auto reply = isBusCommand(line) ? busCommand(bus, line) : sim.command(line);
            if (!reply.text.empty())
                std::cout << reply.text << std::endl;
            if (reply.quit) {
                input.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
        }
    });

    // Without a pipe the handlers are not installed, so the signals keep the action they had.
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });

    // Printed once the buses are open and the simulator is started, so a parent process can wait
    // for this line before it connects.
    std::cout << "ready" << std::endl;
    const int rc = app.exec();
    // The timer stops first, so that no tick writes to a bus that is closed.
    ticker.stop();
    bus.close();
    return rc;
}
