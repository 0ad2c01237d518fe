/*
 * Runs the scan as a sequence of timer ticks: the first good tick empties the module list, the
 * second logs modules off, and from the eleventh on the scan reports itself settled. Frames taken
 * in a tick add modules to the list or log known ones on again, and crate frames are reported by
 * signal. Identities are read outside the tick, in short runs queued on the event loop, because
 * each request waits for its answer. A failed status check sets the tick count back, so the
 * sequence starts over.
 */
#include "configtool/can/CanScan.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "canlib/IdWord.h"
#include "configtool/can/ScanRules.h"

namespace {

// Drops the line bits and bit 0, so that 0x1229 and 0x228 both compare as 0x228.
constexpr quint16 kIdentifierMask = 0x7FE;
constexpr quint8 kMaxChannels = 64;
// The crate's answer and the line command get this long before the next frame
// of the same sequence goes out.
constexpr unsigned long kFrameGapMs = 20;

quint16 lineBits(quint8 line)
{
    return idword::lineBits(line);
}

}  // namespace

CanScan::CanScan(QObject* parent) : QObject(parent), unbound_(CANLibrary::unbound()) {}

CanScan::~CanScan() = default;

void CanScan::bindLibrary()
{
    // The former binding is destroyed here, so a reference got from library() must not be kept
    // across this call.
    canLibrary = std::make_unique<CANLibrary>(canLibraryFile_);
}

const CANLibrary& CanScan::library() const
{
    return canLibrary ? *canLibrary : *unbound_;
}

ScannedModule& CanScan::addModule(quint16 canIdWord, quint8 deviceClass)
{
    // The list holds pointers, so the returned reference stays good while the list grows or is
    // sorted, until the list is cleared.
    moduleList.push_back(std::make_unique<ScannedModule>(canIdWord, deviceClass));
    return *moduleList.back();
}

// ---- crate query and module list ----------------------------------------------

void CanScan::queryCrate(quint8 line)
{
    CanBuffer answer;
    CanTimeText time;
    if (library().WriteReadRTRfCan(lineBits(line) | scan::kCrateQuery, answer, time))
        reportCrate(line, answer);
    // The pause is made whether or not the crate answered, and it blocks the calling thread.
    QThread::msleep(kFrameGapMs);
}

void CanScan::sendLineCommand(quint8 line, quint8 command)
{
    library().Write2Can(lineBits(line), CanBuffer::request({command}));
    QThread::msleep(kFrameGapMs);
}

// The module list is kept: a module that asks to log on again is found in it and is just logged
// on, without a second moduleFound.
void CanScan::logOffAllModules(quint8 line)
{
    for (int address = 0; address < 64; ++address)
        library().LogOnOff(static_cast<quint16>(0x200 + 8 * address), false);
    queryCrate(line);
}

void CanScan::clearModuleList(quint8 line)
{
    moduleList.clear();
    queryCrate(line);
}

void CanScan::reportCrate(quint8 line, const CanBuffer& frame)
{
    const auto identifier = scan::crateIdentifier(frame);
    // An answer that is too short, or whose identifier no crate can have, is dropped without a
    // signal.
    if (identifier && scan::isCrateIdentifier(*identifier))
        emit crateFound(line, *identifier);
}

// ---- the ticks -------------------------------------------------------------------

void CanScan::restartAfterStatusFailure(quint8 line)
{
    library().ResetCan(line);
    scanStarted = false;
    scanTicks = 0;
    emit pauseRequested(kAfterResetPauseMs);
}

void CanScan::goodTick(quint8 line, bool readFrames)
{
    if (!scanStarted)
        clearModuleList(line);
    // The count is still 0 in the first good tick, so this runs in the second one, after the list
    // was emptied.
    if (scanTicks == 1)
        logOffAllModules(line);
    scanStarted = true;
    if (scanTicks >= 10)
        emit settled();
    // The count stops at its maximum: wrapping to 0 would withhold settled() and then log the
    // modules off again.
    if (scanTicks < std::numeric_limits<quint16>::max())
        ++scanTicks;

    if (readFrames && !takeFrames(line))
        return;  // a known module's frame ends the tick

    queueModuleInfo();
    // Counted from 0, six idle ticks pass and the seventh logs off. The increment below then
    // leaves 1, so further log-offs follow every sixth idle tick.
    if (idleTicks > 5) {
        logOffAllModules(line);
        idleTicks = 0;
        emit pauseRequested(kAfterLogOffPauseMs);
    }
    ++idleTicks;
}

bool CanScan::takeFrames(quint8 line)
{
    const CANLibrary& can = library();
    for (int taken = 0; taken < kMaxFramesPerTick; ++taken) {
        quint32 idWord = lineBits(line);
        CanBuffer frame;
        CanTimeText time;
        if (!can.ReadfCan(idWord, frame, time)) {
            // The read takes the word by reference, so the line bits are set again before the
            // set-aside buffer is tried.
            idWord = lineBits(line);
            if (!can.ReadfBuff(idWord, frame, time))
                break;
        }
        if ((idWord & 0xFFFF) == scan::kCrateAnnouncement) {
            reportCrate(line, frame);
            continue;
        }
        // Only a module's log-on request names a module; any other frame could name a wrong one.
        if (!scan::takesLogOn(idWord, frame))
            continue;
        const quint16 identifier = idWord & kIdentifierMask;
        const auto deviceClass = scan::logOnClass(frame);
        idleTicks = 0;
        const auto known =
            std::find_if(moduleList.begin(), moduleList.end(), [identifier](const auto& module) {
                return (module->canId() & kIdentifierMask) == identifier;
            });
        if (known != moduleList.end()) {
            (*known)->setLogOn(can, true);
            // Frames still waiting are left for the next tick; idleTicks stays 0, as the caller
            // returns before counting.
            return false;
        }
        addModule(lineBits(line) | identifier, *deviceClass).setLogOn(can, true);
        queueModuleInfo();
        emit moduleFound(static_cast<int>(moduleList.size()));
    }
    return true;
}

void CanScan::queueModuleInfo()
{
    if (moduleInfoQueued_)
        return;
    moduleInfoQueued_ = true;
    // With a delay of 0 the run starts from the event loop, after the current tick has returned.
    QTimer::singleShot(0, this, &CanScan::readNewModInfo);
}

void CanScan::readNewModInfo()
{
    // Cleared first, so that a tick or receiver during this run can queue the next one.
    moduleInfoQueued_ = false;
    // Modules whose identity was never read have an empty serial, which counts as 0, so they sort
    // to the front.
    std::sort(moduleList.begin(), moduleList.end(),
              [](const auto& a, const auto& b) { return serialLessThan(*a, *b); });
    QElapsedTimer elapsed;
    elapsed.start();
    const std::size_t count = std::min(moduleList.size(), kMaxModulesPerRun);
    for (std::size_t visited = 0; visited < count; ++visited) {
        // The first module is asked whatever the time, so every run over a filled list makes some
        // progress.
        if (visited > 0 && elapsed.elapsed() > kModuleRunBudgetMs)
            break;
        // A receiver may empty the list: the run ends with it.
        if (moduleList.empty())
            break;
        // The cursor carries over between runs and may lie past the end of a list that was emptied
        // since. With 20 modules, runs of 8 start at positions 0, 8 and 16, and the third wraps to
        // 0 after position 19.
        moduleInfoCursor_ %= moduleList.size();
        ScannedModule& module = *moduleList[moduleInfoCursor_++];
        const ModuleIdentity identity = module.readIdentity(library());
        if (module.deviceClass() >= 20)
            module.readExtendedInfo(library());
        // Listed only once its identity was read: a row with 0 channels would stay for good.
        if (identity.quality != ModuleIdentity::kGoodQuality)
            continue;
        const quint16 identifier = module.canId() & 0x7FF;
        // The signal comes last in the pass, and module is not used after it, because a receiver
        // may have destroyed it by clearing the list.
        if (identity.channels > kMaxChannels)
            emit implausibleModule(identifier);
        else
            emit moduleIdentified(identifier, module.deviceClass(), identity.channels);
    }
}
