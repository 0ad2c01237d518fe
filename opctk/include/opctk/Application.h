#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "opctk/AddressSpace.h"

namespace opctk {

class Transport;

// The toolkit's application object. One per process: getApp / releaseApp.
class Application {
public:
    using ShutdownRequest = long (*)();

    // Settings (before initialize).
    void setVersionOtb(int v);
    void setAppType(int v);
    void setClsidDa(const std::string& v);
    void setProgIdDa(const std::string& v);
    void setVerIndProgIdDa(const std::string& v);
    void setDescription(const std::string& v);
    void setMajorVersion(int v);
    void setMinorVersion(int v);
    void setBuildNumber(int v);
    void setVendorInfo(const std::string& v);
    void setMinUpdateRateDa(unsigned ms);
    void setClientCheckPeriod(unsigned ms);
    void setAddressSpaceDelimiter(char c);
    void setPropertyDelimiter(char c);
    void setShutdownRequest(ShutdownRequest callback);

    // Negative results mean failure.
    long initialize(Creator* creator);  // creator not owned; makes the namespace root
    // Trace levels 1 error, 2 warning, 3 info, 4 debug: a trace call is written
    // when its level's mask shares a bit with its group. Past maxFileSize bytes
    // (0: no limit) the file rolls over to <file>.1 ... <file>.<maxBackups>, or
    // starts anew when maxBackups is 0.
    long enableTracing(std::uint32_t errorLevelMask, std::uint32_t warningLevelMask,
                       std::uint32_t infoLevelMask, std::uint32_t debugLevelMask, const std::string& fileName,
                       std::uint32_t maxFileSize, std::uint32_t maxBackups);
    // 0: go on; 1: a registration request was handled; other: it failed.
    long processCommandLine(const std::string& commandLine);
    long start();      // opens the transport (clients get "not ready" answers until ready)
    long ready();      // the namespace is complete: requests are served from now on
    long stop();       // stops accepting, waits for requests in flight
    long terminate();  // frees the namespace
    void trace(int level, std::uint32_t group, const std::string& source, const std::string& text);
    // Why the last start or enableTracing failed (the socket in use, a trace
    // file that is no regular file, ...); empty after a success.
    std::string lastError() const;

    // The server asks the toolkit to shut down (e.g. a client's shutdown request).
    void requestShutdown();

    Creator* creator() const;
    DaAddressSpaceRoot* getDaAddressSpaceRoot() const;

    // Settings as set (for the registration and the transport's status answer).
    struct Identity {
        int versionOtb = 0, appType = 0, majorVersion = 0, minorVersion = 0, buildNumber = 0;
        std::string clsid, progId, verIndProgId, description, vendorInfo;
        unsigned minUpdateRate = 0, clientCheckPeriod = 0;
        char addressSpaceDelimiter = '.', propertyDelimiter = '#';
    };
    const Identity& identity() const;

    ~Application();

private:
    friend Application* getApp();
    Application();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

Application* getApp();
void releaseApp();

}  // namespace opctk
