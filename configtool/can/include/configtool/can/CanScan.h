#pragma once
// The scan of the open CAN line, without widgets. It owns the binding of the
// CAN library in use and the modules found on the line, runs the ticks the
// window's timer gives it, and reports what it finds by signals; the window
// turns them into rows, counts and alarms. Everything runs on the GUI thread.

#include <QObject>
#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "configtool/can/CANLibrary.h"
#include "configtool/can/ScannedModule.h"

class CanScan : public QObject {
    Q_OBJECT
public:
    explicit CanScan(QObject* parent = nullptr);
    ~CanScan() override;

    // The library file that later bindings load: CANLibrary::kDefaultFile
    // unless another is named (a test names a stand-in).
    void setLibraryFile(const std::string& file) { canLibraryFile_ = file; }
    const std::string& libraryFile() const { return canLibraryFile_; }
    // A new binding of the library file, in use from now on.
    void bindLibrary();
    bool isBound() const { return canLibrary != nullptr; }
    // The binding in use, or an empty one before the first.
    const CANLibrary& library() const;

    const std::vector<std::unique_ptr<ScannedModule>>& modules() const { return moduleList; }
    // Appends a module; it is neither logged on nor asked anything.
    ScannedModule& addModule(quint16 canIdWord, quint8 deviceClass);

    // Asks the line's crate for its identity: crateFound when it answers.
    void queryCrate(quint8 line);
    // The one-byte command on identifier 0 of the line.
    void sendLineCommand(quint8 line, quint8 command);
    // Logs every module address off, then queries the crate.
    void logOffAllModules(quint8 line);
    // Forgets every module (nothing is sent to them), then queries the crate.
    void clearModuleList(quint8 line);

    // A tick whose status check failed: resets the line; the phases start again
    // and the module list is emptied at the next good tick.
    void restartAfterStatusFailure(quint8 line);
    // A tick whose status check passed: the phases, then the frames the line
    // received (only while `readFrames`), then the log-off of an idle line.
    void goodTick(quint8 line, bool readFrames);
    // One run of identity requests, a few modules at a time, in serial order.
    void readNewModInfo();

    // A busy bus must not freeze the window: a tick takes at most this many frames.
    static constexpr int kMaxFramesPerTick = 256;
    // A run asks at most this many modules, or goes on only this long, before it
    // leaves the rest to the next run: modules that do not answer cost the
    // library's answer time-out each.
    static constexpr std::size_t kMaxModulesPerRun = 8;
    static constexpr qint64 kModuleRunBudgetMs = 100;
    // How long the line is left alone after a reset, and after an idle log-off.
    static constexpr int kAfterResetPauseMs = 200;
    static constexpr int kAfterLogOffPauseMs = 100;

signals:
    // A crate answered the query or announced itself; `identifier` is its base CAN identifier.
    void crateFound(quint8 line, quint16 identifier);
    // A module asked to log on for the first time; `moduleCount` modules are known now.
    void moduleFound(int moduleCount);
    // A module's identity was read; `identifier` carries no line bits.
    void moduleIdentified(quint16 identifier, quint8 deviceClass, quint8 channels);
    // A module reported more channels than any has: a bus problem.
    void implausibleModule(quint16 identifier);
    // Ten good ticks since the start or the last status failure: what is listed can be written.
    void settled();
    // The line wants no tick for `ms`.
    void pauseRequested(int ms);

private:
    // The frames of one tick; false when a known module's frame ended the tick.
    bool takeFrames(quint8 line);
    void reportCrate(quint8 line, const CanBuffer& frame);
    // One run of readNewModInfo waits at a time.
    void queueModuleInfo();

    std::string canLibraryFile_ = CANLibrary::kDefaultFile;
    std::unique_ptr<CANLibrary> canLibrary;
    std::unique_ptr<CANLibrary> unbound_;
    std::vector<std::unique_ptr<ScannedModule>> moduleList;
    quint16 scanTicks = 0;              // good ticks since start or the last status failure
    bool scanStarted = false;           // the module list was emptied since then
    quint8 idleTicks = 0;               // ticks since a module of an accepted class last asked to log on
    bool moduleInfoQueued_ = false;     // a run of readNewModInfo waits
    std::size_t moduleInfoCursor_ = 0;  // the module the next run asks first
};
