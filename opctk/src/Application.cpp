/*
 * Holds the server's identity, namespace root and trace file, and runs the socket service on top
 * of them. initialize supplies the creator and root that start requires; start then builds
 * services, handler and transport, each using the one before, and stop takes them down in reverse.
 * A request travels from the transport through the handler to the services, on the connection's
 * own thread. ready may come before or after start, because the flag is kept here and passed on to
 * the handler. One shared instance is made on demand by getApp and destroyed by releaseApp.
 */
#include "opctk/Application.h"

#include <climits>
#include <mutex>
#include <unistd.h>

#include "opctk/RequestHandler.h"
#include "opctk/Services.h"
#include "opctk/Transport.h"
#include "Delimiters.h"
#include "Registration.h"
#include "TraceFile.h"

namespace opctk {

namespace {

struct RootDeleter {
    void operator()(DaAddressSpaceRoot* r) const { delete r; }
};

std::string programPath()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating zero, so the text is built from the returned length. A
    // failure gives an empty path.
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

constexpr std::uint32_t kToolkitGroup = 0x80000000u;
// E_FAIL is positive where long has 64 bits; the application reports failure as negative.
constexpr long kFailed = -1;

}  // namespace

struct Application::Impl {
    Identity identity;
    ShutdownRequest shutdownRequest = nullptr;
    Creator* creator = nullptr;
    std::unique_ptr<DaAddressSpaceRoot, RootDeleter> root;
    detail::TraceFile trace;
    bool ready = false;
    std::string lastError;
    platform::FileTime startTime = 0;
    // Made by start, dropped by stop; the transport goes first.
    std::unique_ptr<Services> services;
    // Keeps a reference to the services, so it is declared after them and destroyed before them.
    std::unique_ptr<RequestHandler> handler;
    // Its callback holds a plain pointer to the handler, which must outlive every connection
    // thread.
    std::unique_ptr<Transport> transport;

    // Runs while a request is being answered and reads the identity without a lock, so the setters
    // belong before start.
    nlohmann::json status() const
    {
        return {{"state", handler && handler->ready() ? "running" : "starting"},
                {"clsid", identity.clsid},
                {"progId", identity.progId},
                {"verIndProgId", identity.verIndProgId},
                {"description", identity.description},
                {"vendorInfo", identity.vendorInfo},
                {"majorVersion", identity.majorVersion},
                {"minorVersion", identity.minorVersion},
                {"buildNumber", identity.buildNumber},
                {"startTime", startTime},
                {"currentTime", platform::nowFileTime()}};
    }
};

Application::Application() : impl_(std::make_unique<Impl>()) {}

Application::~Application()
{
    // Requests in flight may still use the namespace, so serving has to end before the root is
    // deleted.
    stop();
    impl_->root.reset();
}

void Application::setVersionOtb(int v)
{
    impl_->identity.versionOtb = v;
}
void Application::setAppType(int v)
{
    impl_->identity.appType = v;
}
void Application::setClsidDa(const std::string& v)
{
    impl_->identity.clsid = v;
}
void Application::setProgIdDa(const std::string& v)
{
    impl_->identity.progId = v;
}
void Application::setVerIndProgIdDa(const std::string& v)
{
    impl_->identity.verIndProgId = v;
}
void Application::setDescription(const std::string& v)
{
    impl_->identity.description = v;
}
void Application::setMajorVersion(int v)
{
    impl_->identity.majorVersion = v;
}
void Application::setMinorVersion(int v)
{
    impl_->identity.minorVersion = v;
}
void Application::setBuildNumber(int v)
{
    impl_->identity.buildNumber = v;
}
void Application::setVendorInfo(const std::string& v)
{
    impl_->identity.vendorInfo = v;
}
void Application::setMinUpdateRateDa(unsigned ms)
{
    impl_->identity.minUpdateRate = ms;
}
void Application::setClientCheckPeriod(unsigned ms)
{
    impl_->identity.clientCheckPeriod = ms;
}
void Application::setShutdownRequest(ShutdownRequest callback)
{
    impl_->shutdownRequest = callback;
}

void Application::setAddressSpaceDelimiter(char c)
{
    impl_->identity.addressSpaceDelimiter = c;
    // Ids are composed from the process-wide copy, not from the identity, so both must be set, and
    // before any child is attached.
    detail::setAddressSpaceDelimiter(c);
}

void Application::setPropertyDelimiter(char c)
{
    impl_->identity.propertyDelimiter = c;
    detail::setPropertyDelimiter(c);
}

const Application::Identity& Application::identity() const
{
    return impl_->identity;
}
Creator* Application::creator() const
{
    return impl_->creator;
}
DaAddressSpaceRoot* Application::getDaAddressSpaceRoot() const
{
    return impl_->root.get();
}

long Application::initialize(Creator* creator)
{
    // A second call is refused until terminate has dropped the root. The creator is not owned and
    // must stay alive as long as the services use it.
    if (!creator || impl_->root)
        return kFailed;
    // Nothing is stored until the root exists, so a failed call changes nothing and can be
    // repeated.
    DaAddressSpaceRoot* root = creator->createDaAddressSpaceRoot();
    if (!root)
        return kFailed;
    impl_->creator = creator;
    impl_->root.reset(root);
    return S_OK;
}

long Application::enableTracing(std::uint32_t errorLevelMask, std::uint32_t warningLevelMask,
                                std::uint32_t infoLevelMask, std::uint32_t debugLevelMask,
                                const std::string& fileName, std::uint32_t maxFileSize,
                                std::uint32_t maxBackups)
{
    const std::uint32_t masks[4] = {errorLevelMask, warningLevelMask, infoLevelMask, debugLevelMask};
    const bool opened = impl_->trace.open(fileName, masks, maxFileSize, maxBackups);
    // Success also clears the error of an earlier call.
    impl_->lastError = opened ? std::string() : impl_->trace.error();
    return opened ? S_OK : kFailed;
}

long Application::processCommandLine(const std::string& commandLine)
{
    // The result is 0 when the command line asks for no registration work, 1 when that work
    // succeeded and -1 when it failed.
    switch (detail::registrationRequest(commandLine)) {
    case detail::RegistrationRequest::None:
        return 0;
    case detail::RegistrationRequest::Register:
        return detail::registerServer(impl_->identity, programPath()) ? 1 : -1;
    case detail::RegistrationRequest::Unregister:
        return detail::unregisterServer(impl_->identity) ? 1 : -1;
    }
    return 0;
}

long Application::start()
{
    if (!impl_->root) {
        impl_->lastError = "the toolkit is not initialised";
        return kFailed;
    }
    // Already started: the running transport is kept and the call counts as a success.
    if (impl_->transport)
        return S_OK;
    impl_->services = std::make_unique<Services>(*impl_->creator, *impl_->root);
    impl_->handler =
        std::make_unique<RequestHandler>(*impl_->services, [impl = impl_.get()] { return impl->status(); });
    // Carries over a ready call made before start; otherwise the new handler would keep answering
    // "not ready".
    impl_->handler->setReady(impl_->ready);
    auto transport = std::make_unique<Transport>(
        defaultSocketPath(),
        [h = impl_->handler.get()](std::string_view line, std::uint32_t s, const Peer& peer) {
            return h->handle(line, s, peer);
        });
    // Set before the transport starts, since a client may ask for the status as soon as the socket
    // listens.
    impl_->startTime = platform::nowFileTime();
    if (transport->start() < 0) {
        impl_->lastError = transport->error();
        trace(1, kToolkitGroup, "Application::start", transport->error());
        // With the transport member still null, start can be tried again after a failure and
        // builds everything anew.
        impl_->handler.reset();
        impl_->services.reset();
        return kFailed;
    }
    impl_->transport = std::move(transport);
    impl_->lastError.clear();
    return S_OK;
}

long Application::ready()
{
    impl_->ready = true;
    if (impl_->handler)
        impl_->handler->setReady(true);
    return S_OK;
}

long Application::stop()
{
    // Waits for the requests in flight, which still use the handler and services dropped below.
    if (impl_->transport)
        impl_->transport->stop();
    impl_->transport.reset();
    impl_->handler.reset();
    impl_->services.reset();
    // A later start answers "not ready" until ready is called again.
    impl_->ready = false;
    return S_OK;
}

long Application::terminate()
{
    stop();
    impl_->root.reset();
    impl_->creator = nullptr;
    // The trace closes last, so the steps above can still write to it. The identity and the
    // shutdown callback are kept.
    impl_->trace.close();
    return S_OK;
}

void Application::trace(int level, std::uint32_t group, const std::string& source, const std::string& text)
{
    impl_->trace.write(level, group, source, text);
}

std::string Application::lastError() const
{
    return impl_->lastError;
}

void Application::requestShutdown()
{
    // Without a callback the request has no effect.
    if (impl_->shutdownRequest)
        impl_->shutdownRequest();
}

namespace {
std::mutex appMutex;
std::unique_ptr<Application> app;
}  // namespace

Application* getApp()
{
    std::lock_guard<std::mutex> lock(appMutex);
    // The pointer returned stays owned here and is invalid after releaseApp; the next call then
    // makes a fresh application with default settings.
    if (!app)
        app.reset(new Application());
    return app.get();
}

void releaseApp()
{
    // Declared outside the locked block so that the application is destroyed after the mutex is
    // released. Its destructor waits for running requests, and one that called getApp meanwhile
    // would otherwise block for good.
    std::unique_ptr<Application> gone;
    {
        std::lock_guard<std::mutex> lock(appMutex);
        gone.swap(app);
    }
}

}  // namespace opctk
