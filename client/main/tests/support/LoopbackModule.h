#pragma once
// Stand-ins for the tests of the window's service sequences: a module that
// reads back what was written to it, a clock of the time of day that moves on
// by itself, and a window built on both with hand-fired timers.

#include <QHash>
#include <QSet>
#include <QTime>

#include <functional>
#include <memory>

#include "FakeDevices.h"

namespace loopback {

// The time of day that the window's delay() waits on: every reading is one
// millisecond later than the one before, so waits end without sleeping.
// With `wallClock` set it reads the wall clock instead; `reads` counts them.
struct StepClock {
    QTime now{12, 0};
    bool wallClock = false;
    int reads = 0;
    QTime read()
    {
        ++reads;
        now = wallClock ? QTime::currentTime() : now.addMSecs(1);
        return now;
    }
};

// A module whose setters are recorded and whose matching getters then give
// the value written, unless the test pinned that reading. Readings of the
// words the sequences poll are recorded too ("GetModuleStatus()",
// "GetChannelControl(2)"), each call with the clock's time, so that a test
// sees the order of writes and reads and the waits between them (read them
// through log(), which also writes float arguments shortly). `queued`
// gives a reading's next values, one per read, before `values` does.
class LoopbackModule : public fakes::FakeModule {
    Q_OBJECT
public:
    LoopbackModule(const QString& entry, StepClock& clock) : FakeModule(entry), clock_(clock) {}

    QSet<QString> pinned_;
    QHash<QString, QList<QVariant>> queued_;
    QList<QTime> callTimes_;  // one per entry of `calls`, once log() has been read

    // Every call so far, float arguments in their shortest form ("0.002").
    QStringList log();
    // The calls whose text starts with `prefix`.
    QStringList callsOf(const QString& prefix);
    // The time of the first call whose text is `call`; an invalid time when none.
    QTime timeOf(const QString& call);

public slots:
    quint32 GetModuleStatus() override;
    quint32 GetModuleControl() override;
    void SetModuleControl(quint32 control) override;
    quint32 GetChannelControl(int channel) override;
    void SetChannelControl(int channel, quint32 control) override;
    float GetChannelVoltageNominal(int channel) override;
    void SetChannelVoltageNominal(int channel, float value) override;
    float GetChannelCurrentNominal(int channel) override;
    void SetChannelCurrentNominal(int channel, float value) override;
    float GetChannelVoltageSet(int channel) override;
    void SetChannelVoltageSet(int channel, float vset) override;
    void SetAllChannelsVoltageSet(float vset) override;
    void ProgramModuleBaseAddress(quint16 address) override;
    quint16 VerifyModuleBaseAddress() override;

private:
    QVariant read(const QString& key, const QString& call);
    void wrote(const QString& key, const QVariant& value);
    void stamp();

    StepClock& clock_;
};

class LoopbackFactory : public DeviceFactory {
public:
    LoopbackFactory(QStringList entries, StepClock& clock) : entries_(std::move(entries)), clock_(clock) {}

    QList<LoopbackModule*> modules_;
    std::function<void(LoopbackModule&)> prepare_;

    std::unique_ptr<BaseController> makeController() override;
    std::unique_ptr<BaseCrate> makeCrate(BaseController&, const QString& entry) override;
    std::unique_ptr<BaseModule> makeModule(BaseController&, const QString& entry) override;

private:
    QStringList entries_;
    StepClock& clock_;
};

// A window on loopback modules ("can0.ma00", "can0.ma01", ...), each connected
// with a serial number from 480100 on and the given channels.
struct LoopbackWindow {
    explicit LoopbackWindow(int modules, int channels, std::function<void(LoopbackModule&)> prepare = {});

    StepClock clock_;
    std::shared_ptr<LoopbackFactory> devices_;
    std::unique_ptr<VornControl> window_;

    LoopbackModule& module(int index = 0) const { return *devices_->modules_.at(index); }
    fakes::SteppedTimer& refreshTimer() const;
    fakes::SteppedTimer& automaticTimer() const;
    // Timers made since construction (the automatic checks), oldest first.
    QList<fakes::SteppedTimer*> laterTimers() const;

private:
    QList<fakes::SteppedTimer*> initialTimers_;
};

}  // namespace loopback
