#pragma once
// The refresh pass over the modules, without widgets: each module's
// connection state as the module list shows it, the serial numbers the tick
// read with the states, the reads of the module pass (read ahead on a thread
// of its own), the table row the next tick draws and whether the sweep over
// every module is under way. The window drives it from its refresh tick and
// draws what the modules answer.

#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

class BaseModule;
class PassReadAhead;
class RefreshSnapshot;

class ModulePass {
public:
    static constexpr int kMaxModules = 64;
    // Module states, as the module list shows them.
    enum ModuleState { Connecting = 0, ConnectedHeaderDue = 1, Connected = 2, Lost = 3 };

    // arrived is called on the reading thread each time a read ahead is in.
    // maxAge: a read ahead older than that is read afresh.
    ModulePass(std::chrono::milliseconds maxAge, std::function<void()> arrived);
    // Waits for a read under way.
    ~ModulePass();

    ModulePass(const ModulePass&) = delete;
    ModulePass& operator=(const ModulePass&) = delete;

    int state(int index) const;
    // Every module "Connecting" again: a new module list.
    void startOver();
    // A connected module's header is shown again on the next tick.
    void headerDueAgain(int index);
    // True once when the module's header is due, which it then is no more.
    bool takeHeaderDue(int index);

    // Reads every module's connection state and serial number in one request
    // and moves each module on; listText gets each module list text that
    // changes. False, and no module moved, when a read got no answer in time.
    bool advanceStates(const QList<BaseModule*>& modules,
                       const std::function<void(int index, const QString& text)>& listText);
    // The serial number the last advanceStates read for the module.
    int serialNumber(int index) const;

    // Whether the module pass waits for its reads: they are read ahead, for
    // the module and, with sweep, for every module of all; the pass runs on
    // the tick that finds them in. The first pass over a module just chosen,
    // and modules read item by item, read as the pass goes: no wait.
    bool waitsForReads(BaseModule& module, bool sweep, const QList<BaseModule*>& all);
    // A read ahead came in and waits for its pass.
    bool readWaiting() const;
    // What waitsForReads found in for this pass, once; null for none.
    std::unique_ptr<RefreshSnapshot> takeReadAhead();
    // Drops what was read and what is under way: the modules or the module
    // shown changed; the next pass reads at once.
    void forgetReads();
    // No read comes in any more (the window closes).
    void stopReading();

    // The table row the tick draws next; past the last row the module pass is due.
    int row() const { return row_; }
    void nextRow() { ++row_; }
    void rowsFromTheTop() { row_ = 0; }
    // The next tick runs the module pass, whichever row it had come to.
    void passDueNext();

    // During the sweep over every module of the module pass.
    bool sweeping() const { return sweeping_; }
    class Sweep {
    public:
        explicit Sweep(ModulePass& pass) : pass_(pass), was_(pass.sweeping_) { pass_.sweeping_ = true; }
        ~Sweep() { pass_.sweeping_ = was_; }
        Sweep(const Sweep&) = delete;
        Sweep& operator=(const Sweep&) = delete;

    private:
        ModulePass& pass_;
        bool was_;
    };

private:
    std::array<int, kMaxModules> states_{};
    std::array<int, kMaxModules> serialNumbers_{};
    std::chrono::milliseconds maxAge_;
    std::unique_ptr<PassReadAhead> readAhead_;
    std::unique_ptr<RefreshSnapshot> snapshot_;
    bool readsNow_ = true;
    int row_ = 0;
    bool sweeping_ = false;
};
