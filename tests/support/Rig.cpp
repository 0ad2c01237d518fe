/*
 * Builds a test installation in a temporary directory, runs a simulator and a server process on
 * it, and takes everything down again. The simulator has to come first, because the port base it
 * ends up with goes into the server's environment. A step that fails leaves its reason in
 * failure_, which also blocks a later server start. Once running, tests reach the simulator
 * through one-line commands with one-line answers, and the server through the bound client
 * library.
 */
#include "Rig.h"

#include "Simulator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace vorntest {

namespace {

// Two is a minimum width: 5 gives "05", while 123 stays "123".
std::string twoDigits(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The OPC configuration file spells the identifier with at least four digits
// and the channel count with at least two.
std::string configLine(const Device& d)
{
    char id[16];
    std::snprintf(id, sizeof id, "%04d", d.id);
    // A crate gets a bare "0" here, not the padded "00" that twoDigits would give.
    const std::string channels = d.kind == "crate" ? "0" : twoDigits(d.channels);
    return "can" + std::to_string(d.line) + " " + d.name() + " " + id + " " + std::to_string(d.deviceClass) +
           " " + channels;
}

}  // namespace

std::string hexText(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Identifiers step by 8 from a base for each kind: 0x228 is 0x28 (40) above 0x200, so it is
// "ma05", and 0x608 is "crate01".
std::string Device::name() const
{
    if (kind == "crate")
        return "crate" + twoDigits((id - 0x600) / 8);
    return "ma" + twoDigits((id - 0x200) / 8);
}

std::string Device::prefix() const
{
    return "can" + std::to_string(line) + "." + name() + ".";
}

std::string Device::channelItem(int channel, const std::string& item) const
{
    return prefix() + "ch" + twoDigits(channel) + "." + item;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The condition is tested before the clock, so it runs at least once even with a zero
        // limit, and once more after the last sleep.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Rig::Rig(RigOptions options) : options_(std::move(options))
{
    std::string pattern = (fs::temp_directory_path() / "vornit-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
    if (!mkdtemp(pattern.data())) {
        failure_ = "cannot make a temporary directory";
        return;
    }
    dir_ = pattern;
    try {
        // Caught here so that the constructor completes; the destructor then runs and removes the
        // directory just made.
        opc_ = std::make_unique<OpcClient>();
    } catch (const std::exception& e) {
        failure_ = e.what();
        return;
    }
    writeInstallation();
    if (startSimulator() && options_.serverAtStart)
        startServer();
}

bool Rig::startServer()
{
    // A server_ left from an earlier attempt also refuses the call, so a rig starts its server at
    // most once.
    if (!failure_.empty() || server_)
        return false;
    if (!launchServer())
        return false;
    // libOPCbind finds the server through the environment, as the client would.
    setenv("VORN_OPC_SOCKET", (dir_ / "opc.sock").c_str(), 1);
    opc_->init();
    // Tells stop() that init() was called, so that quit() is not called without it.
    clientUp_ = true;
    return true;
}

Rig::~Rig()
{
    stop();
}

fs::path Rig::registryFile() const
{
    return options_.registryFile.empty() ? dir_ / "registry.ini" : fs::path(options_.registryFile);
}

void Rig::writeInstallation()
{
    // The stream is flushed and closed when this function returns, which is before the simulator
    // opens the file.
    std::ofstream simDevices(dir_ / "devices.txt");
    for (const Device& d : options_.devices) {
        simDevices << d.line << " " << d.kind << " " << hexText(d.id) << " " << d.deviceClass << " "
                   << d.channels << " " << d.serial << "\n";
    }
    // With a registry file of the test's own, the device list above is all the rig writes.
    if (!options_.registryFile.empty())
        return;

    const fs::path install = dir_ / "install";
    fs::create_directories(install / "Cfg");
    fs::create_directories(logDir());
    // The unnamed stream closes at the end of the statement, so the file is complete from here on.
    std::ofstream(registryFile()) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\n"
                                  << "initQMA_QMB_QCR_Svr_DA30=" << install.string() << "\n";

    std::ostringstream ini;
    ini << "[CAN]\r\nHardware PEAK_USB\r\n";
    for (int line : options_.lines)
        ini << "Channel " << line << "\r\n";
    ini << "ReInitCAN false\r\n[RATE]\r\nBitRate 125\r\n[OPC CONFIG]\r\n"
        << "OpcConfigFile " << (install / "Cfg" / "OpcConfig.txt").string() << "\r\n"
        << "Calibration false\r\n"
        << "Force " << (options_.force ? "true" : "false") << "\r\n"
        << "CycleTime " << options_.cycleTime << "\r\n"
        << "LogLevel " << options_.logLevel << "\r\n"
        << "LogPath " << logDir().string() << "\r\n"
        << "ToleranceMode false\r\nFastCommMode false\r\n";
    // Binary mode keeps the line ends exactly as composed, with their explicit "\r\n".
    std::ofstream(install / "vornOPCServer.ini", std::ios::binary) << ini.str();

    if (options_.serverAtStart) {
        std::ofstream config(install / "Cfg" / "OpcConfig.txt", std::ios::binary);
        for (const Device& d : options_.devices)
            config << configLine(d) << "\r\n";
    }

    std::ofstream units(install / "Cfg" / "res.cfg", std::ios::binary);
    units << "[voltage]\r\n";
    for (const auto& l : options_.voltageUnits)
        units << l << "\r\n";
    units << "[current]\r\n";
    for (const auto& l : options_.currentUnits)
        units << l << "\r\n";
    units << "[end]\r\n";
}

bool Rig::startSimulator()
{
    LaunchedSimulator launched = launchSimulator(dir_ / "devices.txt", simulatorLog());
    // An empty process pointer is the sign of failure; the reason comes with it.
    if (!launched.process) {
        failure_ = launched.failure;
        return false;
    }
    sim_ = std::move(launched.process);
    portBase_ = launched.portBase;
    return true;
}

bool Rig::launchServer()
{
    ChildProcess::Options o;
    o.program = VORN_BIN_DIR "/vornOPCServer";
    o.env = {{"VORN_REGISTRY_FILE", registryFile().string()},
             {"VORN_OPC_SOCKET", (dir_ / "opc.sock").string()},
             {"VORN_CAN_PLUGIN", "virtualcan"},
             {"VORN_CAN_PORT_BASE", std::to_string(portBase_)}};
    if (options_.display.empty())
        o.unsetEnv = {"DISPLAY"};  // the console status window
    else
        o.env["DISPLAY"] = options_.display;
    o.workDir = dir_.string();
    o.stderrFile = (dir_ / "server.err").string();
    server_ = std::make_unique<ChildProcess>(o);
    // An X11 status window shows its lines on the display, not on the console.
    if (options_.display.empty() && !server_->waitForOutput("The OPC server is running!", kWait)) {
        failure_ = "the server did not start:\n" + server_->output();
        return false;
    }
    // Waiting for the socket file keeps the client from connecting too early. With a display set,
    // this is the one check that the server came up.
    if (!eventually([&] { return fs::exists(dir_ / "opc.sock"); })) {
        failure_ = "the server's socket did not appear";
        return false;
    }
    return true;
}

// Failures come back as "error ..." texts, so the callers below need only test for "ok" and treat
// a dead simulator like a refused command.
std::string Rig::sim(const std::string& command)
{
    if (!sim_ || !sim_->send(command + "\n"))
        return "error simulator not running";
    const auto line = sim_->nextLine(kWait);
    return line ? *line : "error no answer";
}

std::string Rig::simGet(const Device& d, const std::string& channel, const std::string& name)
{
    const std::string answer =
        sim("get " + std::to_string(d.line) + " " + hexText(d.id) + " " + channel + " " + name);
    // "ok 12.5" becomes "12.5"; an answer without the prefix is passed on whole.
    return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : answer;
}

static double simNumberOf(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod leaves end at the start when it finds no number. The huge negative value then lies
    // outside any sensible tolerance, so a failed read cannot pass for a match.
    return end && end != text.c_str() ? value : -1e300;
}

double Rig::simNumber(const Device& d, const std::string& channel, const std::string& name)
{
    return simNumberOf(simGet(d, channel, name));
}

bool Rig::simSet(const Device& d, const std::string& channel, const std::string& name,
                 const std::string& value)
{
    return sim("set " + std::to_string(d.line) + " " + hexText(d.id) + " " + channel + " " + name + " " +
               value) == "ok";
}

bool Rig::simCommand(const std::string& verb, const Device& d, const std::string& rest)
{
    std::string command = verb + " " + std::to_string(d.line) + " " + hexText(d.id);
    if (!rest.empty())
        command += " " + rest;
    // A prefix test, unlike simSet's exact match, so an answer with further text after "ok" counts
    // as success.
    return sim(command).rfind("ok", 0) == 0;
}

// The client leaves first, while its server still runs, and the simulator goes last because the
// server uses its bus. A second call, such as the destructor's after a test's own, does nothing
// and returns an empty text, even if the first reported a problem.
std::string Rig::stop()
{
    if (stopped_)
        return {};
    stopped_ = true;
    std::string problem;
    if (clientUp_)
        opc_->quit();
    if (server_) {
        server_->send("q\n");
        const int code = server_->wait(kWait);
        if (code != 0)
            problem = "the server ended with " + std::to_string(code) + ":\n" + server_->output();
        server_.reset();
    }
    if (sim_) {
        if (sim_->running())
            sim_->send("quit\n");
        // wait() stands first so that it runs in either case; a server problem found earlier is
        // kept over this one.
        if (sim_->wait(kWait) != 0 && problem.empty())
            problem = "the simulator did not end cleanly";
        sim_.reset();
    }
    // Setting VORN_KEEP_TEST_DIR leaves the files for inspection. The error_code overload does not
    // throw on a failed removal, which matters because the destructor comes through here.
    if (!dir_.empty() && !std::getenv("VORN_KEEP_TEST_DIR")) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    return problem;
}

std::string Rig::lineLogText() const
{
    std::string text;
    // Directory order is unspecified, so callers should not rely on which log comes first.
    for (const auto& entry : fs::directory_iterator(logDir())) {
        std::ifstream in(entry.path());
        // A fresh stream for each file: inserting an empty file sets the failbit, which would make
        // a shared stream drop the files after it.
        std::stringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    return text;
}

}  // namespace vorntest
