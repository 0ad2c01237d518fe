#include "server/ServerConfig.h"

#include <cmath>

#include "platform/Paths.h"
#include "server/StatusSink.h"

ServerConfig::ServerConfig(StatusSink* sink, bool* iniRead, std::string installDir)
    : sink_(sink), installDir_(std::move(installDir)) {
    channelTable.fill(65);
    namespacePath_ = installFile("\\vornOPCServer.nsp");
    unitTablePath_ = installFile("\\cfg\\res.cfg");
    iniPath_ = installFile("\\vornOPCServer.ini");
    if (iniRead) *iniRead = false;
    readNamespaceFile();
    readResolutionFile();
    readIniFile(iniRead);
}

ServerConfig::ServerConfig(StatusSink* sink, bool* iniRead)
    : ServerConfig(sink, iniRead, platform::installDirectory()) {}

ServerConfig::~ServerConfig() = default;

std::string ServerConfig::installFile(const std::string& relativeName) const {
    return platform::resolveInstallPath(installDir_, relativeName);
}

void ServerConfig::report(int line, const std::string& text, bool withBeep) {
    if (!sink_) return;
    sink_->setStatusLine(line, text);
    if (withBeep) sink_->beep();
}

std::string ServerConfig::applicationName() const { return applicationName_; }

void ServerConfig::setApplicationName(const std::string& name) { applicationName_ = name; }

int ServerConfig::voltageDigits(std::uint8_t deviceClass) const {
    return voltageTable[deviceClass].digits;
}

int ServerConfig::currentDigits(std::uint8_t deviceClass) const {
    return currentTable[deviceClass].digits;
}

float ServerConfig::voltageFactor(std::uint8_t deviceClass) const {
    return std::pow(10.0f, static_cast<float>(voltageTable[deviceClass].exponent));
}

float ServerConfig::currentFactor(std::uint8_t deviceClass) const {
    return std::pow(10.0f, static_cast<float>(currentTable[deviceClass].exponent));
}

std::string ServerConfig::voltageUnit(std::uint8_t deviceClass) const {
    return voltageTable[deviceClass].text;
}

std::string ServerConfig::currentUnit(std::uint8_t deviceClass) const {
    return currentTable[deviceClass].text;
}
