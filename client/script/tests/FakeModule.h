#pragma once
// The client tests' table module, for script tests: eight channels of
// 3000 V and 1 mA nominal; remembers
// set voltages per channel, counts status reads and records switch and group
// calls, each guarded so the script thread and the test may both look; status
// reads can be held. It has a device lock of its own, as a module of the
// device layer has. Every other operation answers from the empty table.
#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "client/testing/FakeModule.h"

class FakeModule : public fakes::FakeModule {
public:
    FakeModule();

    std::shared_ptr<std::recursive_mutex> deviceLock() const override { return deviceLock_; }

    float GetChannelVoltageSet(int channel) override;
    void SetChannelVoltageSet(int channel, float vset) override;
    quint32 GetModuleStatus() override;
    void SendHexLine(const QByteArray& record) override;
    void SetChannelOn(int channel) override;
    void SetChannelOff(int channel) override;
    void SetModuleFlexGroup(int group, quint32 member, quint32 type) override;
    quint32 GetModuleFlexGroupType(int group) override;

    std::atomic<int> statusReads_{0};
    // The thread of the last call that set something.
    std::atomic<QThread*> lastCaller_{nullptr};
    QByteArray lastHexLine() const;
    // Switch and group calls as "SetChannelOn(3)", in order (these alone,
    // in place of the table module's list of every command).
    QStringList calls() const;
    // While held, a status read waits until released.
    void holdStatusReads(bool hold);

private:
    void record(const QString& call);

    const std::shared_ptr<std::recursive_mutex> deviceLock_ = std::make_shared<std::recursive_mutex>();
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool statusHeld_ = false;
    std::map<int, float> voltages_;
    QByteArray hexLine_;
    QStringList calls_;
};
