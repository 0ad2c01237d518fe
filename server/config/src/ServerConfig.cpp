/*
 * Builds the server configuration and answers lookups on it. Construction settles the installation
 * directory, given by the caller or read from the registry, derives the three file paths from it,
 * and then reads the namespace, unit table and ini files in that order. The lookups by device
 * class take their values from the tables filled during that reading. Status texts go to the
 * optional sink, while problems with the files go to the diagnostics.
 */
#include "server/ServerConfig.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "server/StatusSink.h"

namespace {

std::string workingDirectory()
{
    std::error_code ec;
    const auto path = std::filesystem::current_path(ec);
    return ec ? std::string(".") : path.string();
}

}  // namespace

ServerConfig::ServerConfig(StatusSink* sink, bool* iniRead, std::string installDir, std::FILE* diagnosticsOut)
    : ServerConfig(sink, iniRead, std::optional<std::string>(std::move(installDir)), diagnosticsOut)
{}

ServerConfig::ServerConfig(StatusSink* sink, bool* iniRead, std::FILE* diagnosticsOut)
    : ServerConfig(sink, iniRead, std::optional<std::string>(), diagnosticsOut)
{}

// Both public constructors end here; an empty optional means that the registry decides. An empty
// string is a given directory and does not lead to the registry.
ServerConfig::ServerConfig(StatusSink* sink, bool* iniRead, std::optional<std::string> installDir,
                           std::FILE* diagnosticsOut)
    : sink_(sink), diagnostics_(diagnosticsOut)
{
    installDir_ = installDir ? std::move(*installDir) : registryInstallDirectory();
    channelTable.fill(65);
    namespacePath_ = installFile("\\vornOPCServer.nsp");
    unitTablePath_ = installFile("\\cfg\\res.cfg");
    iniPath_ = installFile("\\vornOPCServer.ini");
    // Set before any reading, so the caller's flag has a defined value whatever readIniFile does
    // with it; the pointer may be null.
    if (iniRead)
        *iniRead = false;
    readNamespaceFile();
    readResolutionFile();
    readIniFile(iniRead);
}

ServerConfig::~ServerConfig() = default;

// Returns an empty string when the value is absent. A value that names no directory is reported
// but still returned, so the file paths are built from it.
std::string ServerConfig::registryInstallDirectory()
{
    static const char* const kValue = "initQMA_QMB_QCR_Svr_DA30";
    const platform::Registry registry;
    const std::string& file = registry.file();
    const auto value = registry.readString("HKEY_LOCAL_MACHINE", "SOFTWARE\\vornOPCServer\\", kValue);
    const std::string fallback = "the installation directory is the working directory, " + workingDirectory();
    if (!value) {
        const char* variable = std::getenv("VORN_REGISTRY_FILE");
        // Affects only the wording of the message; a variable set to an empty text counts as not
        // set.
        const bool named = variable && *variable;
        if (const auto why = whyUnreadable(file, std::string::npos)) {
            diagnostics_.report(file,
                                std::string(named ? "registry file named by VORN_REGISTRY_FILE"
                                                  : "registry file (VORN_REGISTRY_FILE names another)") +
                                    " cannot be read (" + *why + "): " + fallback);
        } else {
            diagnostics_.report(file, std::string("no value ") + kValue +
                                          " in [HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]: " + fallback);
        }
        return {};
    }
    std::error_code ec;
    // Checked before is_directory, because system calls would end the path at the NUL and test a
    // different name.
    if (value->find('\0') != std::string::npos) {
        diagnostics_.report(file, std::string(kValue) + " holds a NUL character (" + quotedText(*value) +
                                      "): it names no directory, so no file of the installation can be read");
    } else if (!value->empty() && !std::filesystem::is_directory(*value, ec)) {
        diagnostics_.report(file,
                            std::string(kValue) + " names " + quotedText(*value) + ", which is no directory");
    }
    return *value;
}

std::string ServerConfig::installFile(const std::string& relativeName) const
{
    return platform::resolveInstallPath(installDir_, relativeName);
}

// Without a sink the text is dropped, so callers need not check for one.
void ServerConfig::report(int line, const std::string& text, bool withBeep)
{
    if (!sink_)
        return;
    sink_->setStatusLine(line, text);
    if (withBeep)
        sink_->beep();
}

std::string ServerConfig::applicationName() const
{
    return applicationName_;
}

void ServerConfig::setApplicationName(const std::string& name)
{
    applicationName_ = name;
}

int ServerConfig::voltageDigits(std::uint8_t deviceClass) const
{
    return voltageTable[deviceClass].digits;
}

int ServerConfig::currentDigits(std::uint8_t deviceClass) const
{
    return currentTable[deviceClass].digits;
}

float ServerConfig::voltageFactor(std::uint8_t deviceClass) const
{
    // Scales by the unit's power of ten: kV has exponent 3 and gives 1000, mV has -3 and gives
    // 0.001.
    return std::pow(10.0f, static_cast<float>(voltageTable[deviceClass].exponent));
}

float ServerConfig::currentFactor(std::uint8_t deviceClass) const
{
    return std::pow(10.0f, static_cast<float>(currentTable[deviceClass].exponent));
}

std::string ServerConfig::voltageUnit(std::uint8_t deviceClass) const
{
    return voltageTable[deviceClass].text;
}

std::string ServerConfig::currentUnit(std::uint8_t deviceClass) const
{
    return currentTable[deviceClass].text;
}
