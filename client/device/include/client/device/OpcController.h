#pragma once
#include "client/device/BaseController.h"
#include "client/device/OpcBinding.h"

#include <QString>
#include <QStringList>

#include <functional>

// The controller over the OPC client access library "OPCbind". The
// constructor loads the library (libOPCbind.so beside the program first, then
// on the usual paths), binds its fifteen functions (and GetValues where the
// library has it), calls Init and reads the module and channel lists once;
// the destructor calls Quit. The library is never unloaded.
//
// A library that is missing, does not load or lacks one of the fifteen
// functions is a load failure: the load-failure handler gets the message
// "Error while loading shared library '<file>' or one of it's
// dependencies!\n\nProgram will be terminated.". The default handler writes it
// to the debug output and ends the process with exit code 1; the program
// installs one that shows the message box first. A handler that returns (as
// in tests) leaves the controller unbound: empty lists, every call fails softly.
//
// The bound functions live in an OpcBinding shared with every crate and module
// made from this controller (binding()); see OpcBinding.h for its lock.
class OpcController : public BaseController {
public:
    using LoadFailureHandler = std::function<void(const QString& message)>;

    // libraryLocation: empty for the program's own "OPCbind"; otherwise a
    // library file, or a directory that holds libOPCbind.so (tests).
    explicit OpcController(const QString& libraryLocation = QString());
    ~OpcController() override;

    // The socket at which the library reaches the server.
    static QString serverSocketPath();

    OpcController(const OpcController&) = delete;
    OpcController& operator=(const OpcController&) = delete;

    QString busStatus() override;
    bool serverAnswering() override;
    void setLiveInsertionMode(bool on) override;
    bool liveInsertionMode() override;
    QString reservedText() override;
    QString controllerName() override;
    QString statusText() override;
    QStringList moduleList() override;

    QStringList channelList() const;
    bool isBound() const;
    OpcBindingPtr binding() const;

    // Replaces the handler for later constructions; an empty one restores the default.
    static void setLoadFailureHandler(LoadFailureHandler handler);
    static QString loadFailureMessage(const QString& libraryFileName);

private:
    OpcBindingPtr binding_;
    QStringList modules_;
    QStringList channels_;
};
