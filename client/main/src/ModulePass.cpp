/*
 * Keeps a connection state and a serial number per module index, and decides when the pass over
 * the current module may run. advanceStates() reads the modules first and moves the states
 * afterwards; takeHeaderDue() then consumes the mark that a new connection leaves. waitsForReads()
 * starts a read ahead or parks a finished one in snapshot_, from where takeReadAhead() hands it to
 * the pass. forgetReads() followed by passDueNext() makes the next tick run a pass that waits for
 * no read ahead.
 */
#include "client/main/ModulePass.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "client/device/BaseModule.h"
#include "client/device/DeviceCalls.h"
#include "client/device/PassReadAhead.h"
#include "client/device/RefreshSnapshot.h"

namespace {

bool validIndex(int index)
{
    return index >= 0 && index < ModulePass::kMaxModules;
}

}  // namespace

ModulePass::ModulePass(std::chrono::milliseconds maxAge, std::function<void()> arrived)
    : maxAge_(maxAge), readAhead_(std::make_unique<PassReadAhead>(std::move(arrived)))
{}

ModulePass::~ModulePass() = default;

int ModulePass::state(int index) const
{
    return validIndex(index) ? states_[index] : Connecting;
}

void ModulePass::startOver()
{
    states_.fill(Connecting);
    serialNumbers_.fill(0);
}

void ModulePass::headerDueAgain(int index)
{
    if (validIndex(index) && states_[index] == Connected)
        states_[index] = ConnectedHeaderDue;
}

// Reports a due header once: the state drops back to Connected, so a second call gives false until
// headerDueAgain() or a new connection marks it again.
bool ModulePass::takeHeaderDue(int index)
{
    if (!validIndex(index) || states_[index] != ConnectedHeaderDue)
        return false;
    states_[index] = Connected;
    return true;
}

bool ModulePass::advanceStates(const QList<BaseModule*>& modules,
                               const std::function<void(int index, const QString& text)>& listText)
{
    const quint64 cutShortBefore = device_calls::callsCutShort();
    const RefreshSnapshot snapshot(modules, BaseModule::RefreshPass::States);
    // Every module's answer first: a module is never moved on a read that got
    // no answer in time.
    struct Seen {
        bool connected = false;
        int serialNumber = 0;
    };
    // Modules beyond kMaxModules are left out, which keeps both loops within the indexes that
    // validIndex() accepts.
    const int count = std::min<int>(modules.size(), kMaxModules);
    std::vector<Seen> seen(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) {
        BaseModule& module = *modules[index];
        seen[index].serialNumber = module.GetModuleSerialNumber();
        seen[index].connected = module.connected();
    }
    if (device_calls::callsCutShort() != cutShortBefore)
        return false;
    for (int index = 0; index < count; ++index) {
        const int serialNumber = seen[index].serialNumber;
        const bool connected = seen[index].connected;
        serialNumbers_[index] = serialNumber;
        int& state = states_[index];
        if (state == Connecting || state == Lost) {
            // A module never seen connected stays "Connecting...", never "Not connected".
            if (state == Connecting)
                listText(index, QStringLiteral("Connecting..."));
            // A module that is connected but still gives serial number 0 stays in its state and is
            // tried again on the next call.
            if (connected && serialNumber != 0) {
                listText(index, QString::number(serialNumber));
                state = ConnectedHeaderDue;
            }
        } else if (!connected) {
            listText(index, QStringLiteral("Not connected"));
            state = Lost;
        }
    }
    return true;
}

int ModulePass::serialNumber(int index) const
{
    return validIndex(index) ? serialNumbers_[index] : 0;
}

bool ModulePass::waitsForReads(BaseModule& module, bool sweep, const QList<BaseModule*>& all)
{
    // One-shot flag set by forgetReads(): this pass goes ahead without a read ahead, and the one
    // after it may wait again.
    if (std::exchange(readsNow_, false))
        return false;
    if (!readAhead_)
        return false;
    const PassReadAhead::Key key{&module, sweep};
    if (auto read = readAhead_->take(key, maxAge_)) {
        snapshot_ = std::make_unique<RefreshSnapshot>(std::move(*read));
        return false;
    }
    // While a read is under way no second one is started, so a request with a different module or
    // sweep flag waits for it too.
    if (readAhead_->underWay())
        return true;
    RefreshReads reads;
    addRefreshReads(reads, {&module}, BaseModule::RefreshPass::Module);
    if (sweep)
        addRefreshReads(reads, all, BaseModule::RefreshPass::Sweep);
    if (reads.empty())
        return false;
    readAhead_->start(key, std::move(reads));
    return true;
}

bool ModulePass::readWaiting() const
{
    return readAhead_ && readAhead_->waiting();
}

std::unique_ptr<RefreshSnapshot> ModulePass::takeReadAhead()
{
    return std::move(snapshot_);
}

void ModulePass::forgetReads()
{
    if (readAhead_)
        readAhead_->forget();
    readsNow_ = true;
}

void ModulePass::stopReading()
{
    readAhead_.reset();
}

void ModulePass::passDueNext()
{
    // The largest int is past the end of a table of whatever length, so the tick's test row >=
    // rows finds a pass due.
    row_ = std::numeric_limits<int>::max();
}
