/*
 * Loads the OPC library at run time, resolves its exported functions into a table and shares that
 * table, wrapped in an OpcBinding, through binding(). The constructor works in a fixed order:
 * load, bind, initialise, then read the module and channel lists once and keep them. If loading or
 * binding fails, the default-constructed binding from the start stays in place, and the failure
 * goes to a process-wide handler or ends the program. Later requests, such as the bus status, go
 * straight to the binding, and the destructor quits it.
 */
#include "client/device/OpcController.h"
#include "opctk/Transport.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cstdlib>
#include <mutex>

namespace {

// A bare base name lets QLibrary add the platform's own prefix and suffix; the full file name
// below serves the error message alone.
const char* const kLibraryBaseName = "OPCbind";
const char* const kLibraryFileName = "libOPCbind.so";

std::mutex handlerMutex;
// The static is built on first use, so a handler can be set even while other static objects are
// being initialised. Access it with handlerMutex held.
OpcController::LoadFailureHandler& handlerSlot()
{
    static OpcController::LoadFailureHandler handler;
    return handler;
}

// The handler is copied under the lock and called after its release, because std::mutex is not
// recursive and a handler that sets another one would deadlock. With a handler set this returns to
// the caller; without one it ends the process.
void reportLoadFailure(const QString& message)
{
    OpcController::LoadFailureHandler handler;
    {
        std::scoped_lock hold(handlerMutex);
        handler = handlerSlot();
    }
    if (handler) {
        handler(message);
        return;
    }
    qCritical().noquote() << message;
    std::exit(1);
}

// The names to try, in order: beside the program, then the usual paths; or
// exactly the file or directory the caller gave.
QStringList candidates(const QString& location)
{
    if (!location.isEmpty()) {
        const QFileInfo info(location);
        // A directory gets the base name appended. Another location, even one that does not exist,
        // is the sole candidate, with no fallback to the usual paths.
        if (info.isDir())
            return {QDir(location).filePath(kLibraryBaseName)};
        return {location};
    }
    QStringList names;
    // applicationDirPath() needs an application object; without one the bare name is the sole
    // candidate.
    if (QCoreApplication::instance())
        names << QDir(QCoreApplication::applicationDirPath()).filePath(kLibraryBaseName);
    names << kLibraryBaseName;
    return names;
}

QString shownFileName(const QString& location)
{
    if (!location.isEmpty() && !QFileInfo(location).isDir())
        return QFileInfo(location).fileName();
    return QString::fromLatin1(kLibraryFileName);
}

// The cast takes its type from the slot and nothing checks it against the export, so the types in
// OpcBinding::Functions must match the library's signatures.
template <typename Fn>
bool resolve(QLibrary& library, const char* name, Fn& slot)
{
    slot = reinterpret_cast<Fn>(library.resolve(name));
    if (!slot)
        qDebug().noquote() << "missing function" << name << "in" << library.fileName();
    return slot != nullptr;
}

bool bindAll(QLibrary& library, OpcBinding::Functions& f)
{
    // Combining with &= instead of && keeps looking after a miss, so one run logs each missing
    // function.
    bool all = true;
    all &= resolve(library, "Init", f.init);
    all &= resolve(library, "Quit", f.quit);
    all &= resolve(library, "GetBoolValue", f.getBool);
    all &= resolve(library, "Getuw8Value", f.getUw8);
    all &= resolve(library, "Getuw16Value", f.getUw16);
    all &= resolve(library, "Getuw32Value", f.getUw32);
    all &= resolve(library, "GetFloatValue", f.getFloat);
    all &= resolve(library, "GetString", f.getString);
    all &= resolve(library, "GetModuleList", f.getModuleList);
    all &= resolve(library, "GetChannelList", f.getChannelList);
    all &= resolve(library, "SetBoolValue", f.setBool);
    all &= resolve(library, "Setuw8Value", f.setUw8);
    all &= resolve(library, "Setuw16Value", f.setUw16);
    all &= resolve(library, "Setuw32Value", f.setUw32);
    all &= resolve(library, "SetFloatValue", f.setFloat);
    // Optional: without it the device layer reads item by item.
    f.getValues = reinterpret_cast<decltype(f.getValues)>(library.resolve("GetValues"));
    return all;
}

void traceAddresses(const OpcBinding::Functions& f)
{
    qDebug() << "Init" << reinterpret_cast<void*>(f.init) << "Quit" << reinterpret_cast<void*>(f.quit)
             << "GetBoolValue" << reinterpret_cast<void*>(f.getBool) << "Getuw8Value"
             << reinterpret_cast<void*>(f.getUw8) << "Getuw16Value" << reinterpret_cast<void*>(f.getUw16)
             << "Getuw32Value" << reinterpret_cast<void*>(f.getUw32) << "GetFloatValue"
             << reinterpret_cast<void*>(f.getFloat) << "GetString" << reinterpret_cast<void*>(f.getString)
             << "SetBoolValue" << reinterpret_cast<void*>(f.setBool) << "Setuw8Value"
             << reinterpret_cast<void*>(f.setUw8) << "Setuw16Value" << reinterpret_cast<void*>(f.setUw16)
             << "Setuw32Value" << reinterpret_cast<void*>(f.setUw32) << "SetFloatValue"
             << reinterpret_cast<void*>(f.setFloat);
}

}  // namespace

// binding_ starts as a default OpcBinding, so it is not null even when the constructor returns
// early.
OpcController::OpcController(const QString& libraryLocation) : binding_(std::make_shared<OpcBinding>())
{
    // Never unloaded: QLibrary's destructor leaves the library in place.
    QLibrary library;
    bool loaded = false;
    for (const QString& name : candidates(libraryLocation)) {
        library.setFileName(name);
        if (library.load()) {
            loaded = true;
            break;
        }
        qDebug().noquote() << library.errorString();
    }

    OpcBinding::Functions functions;
    // A library that loaded but lacks a function is named by the file found; one that did not load
    // is named by the file wanted.
    if (!loaded || !bindAll(library, functions)) {
        reportLoadFailure(loadFailureMessage(loaded ? QFileInfo(library.fileName()).fileName()
                                                    : shownFileName(libraryLocation)));
        // Reached when a handler took the failure and returned: both lists stay empty.
        return;
    }
    qDebug().noquote() << library.fileName() << "loaded succesfully";
    traceAddresses(functions);

    binding_ = std::make_shared<OpcBinding>(functions);
    binding_->init();

    const QString moduleText = binding_->moduleListText();
    qDebug().noquote() << QStringLiteral("modules = %1").arg(moduleText);
    // An empty entry names no device: it makes no module.
    modules_ = moduleText.split(QLatin1Char(';'), Qt::SkipEmptyParts);

    const QString channelText = binding_->channelListText();
    qDebug().noquote() << QStringLiteral("channels = %1").arg(channelText);
    // Empty parts are kept here, so an empty answer gives one empty entry. OpcModule counts
    // channels by prefix, which such an entry does not match.
    channels_ = channelText.split(QLatin1Char(';'));
}

OpcController::~OpcController()
{
    binding_->quit();
}

QString OpcController::busStatus()
{
    // Text other than OK gets a font tag in front, so it has to be displayed as rich text.
    const QString text = binding_->getString(QStringLiteral("Status.CAN"), OpcBinding::kBusStatusSize);
    if (text == QLatin1String("OK"))
        return text;
    return QStringLiteral("<font color=\"red\">") + text;
}

bool OpcController::serverAnswering()
{
    return binding_->answering();
}

void OpcController::setLiveInsertionMode(bool on)
{
    binding_->setBool(QStringLiteral("Status.LiveInsertionMode"), on);
}

bool OpcController::liveInsertionMode()
{
    return binding_->getBool(QStringLiteral("Status.LiveInsertionMode"));
}

QString OpcController::reservedText()
{
    return QString();
}

QString OpcController::controllerName()
{
    return QStringLiteral("OpcController");
}

QString OpcController::statusText()
{
    return QStringLiteral("Connected to vorn OPC Server. Bus status: ") + busStatus();
}

QStringList OpcController::moduleList()
{
    return modules_;
}

QStringList OpcController::channelList() const
{
    return channels_;
}

bool OpcController::isBound() const
{
    return binding_->isOpen();
}

// The caller shares ownership: modules and crates keep the binding object alive after the
// controller is gone, though quit() has run by then.
OpcBindingPtr OpcController::binding() const
{
    return binding_;
}

// Setting an empty handler brings back the exit on failure.
void OpcController::setLoadFailureHandler(LoadFailureHandler handler)
{
    std::scoped_lock hold(handlerMutex);
    handlerSlot() = std::move(handler);
}

QString OpcController::loadFailureMessage(const QString& libraryFileName)
{
    return QStringLiteral("Error while loading shared library '%1' or one of it's dependencies!\n\n"
                          "Program will be terminated.")
        .arg(libraryFileName);
}

QString OpcController::serverSocketPath()
{
    return QString::fromStdString(opctk::defaultSocketPath());
}
