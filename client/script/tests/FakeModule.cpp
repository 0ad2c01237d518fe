/*
 * Keeps what scripts set or call in members under one mutex, so that the script thread can write
 * while a test reads. Nominal values and identity go into the base class's values_ table, keyed by
 * operation name and, where there is one, channel, as in "GetChannelVoltageNominal/3".
 */
#include "FakeModule.h"

FakeModule::FakeModule() : fakes::FakeModule(QStringLiteral("can0.QMA_0x10"))
{
    values_["GetModuleSerialNumber"] = 700123;
    values_["GetModuleChannelNumber"] = 8;
    // Set values are checked against these, as the window's prompts check them.
    for (int channel = 0; channel < 8; ++channel) {
        values_[QString("GetChannelVoltageNominal/%1").arg(channel)] = 3000.0;
        values_[QString("GetChannelCurrentNominal/%1").arg(channel)] = 1.0;
    }
}

// A channel never set reads 0. This leaves lastCaller_ alone, so a test can read a voltage back
// without hiding which thread set it.
float FakeModule::GetChannelVoltageSet(int channel)
{
    std::lock_guard hold(mutex_);
    const auto found = voltages_.find(channel);
    return found == voltages_.end() ? 0.0f : found->second;
}

void FakeModule::SetChannelVoltageSet(int channel, float vset)
{
    lastCaller_ = QThread::currentThread();
    std::lock_guard hold(mutex_);
    voltages_[channel] = vset;
}

quint32 FakeModule::GetModuleStatus()
{
    // Counted before the wait, so a test can tell from statusReads_ that a held read has begun.
    ++statusReads_;
    std::unique_lock hold(mutex_);
    released_.wait(hold, [this] { return !statusHeld_; });
    return 0x0004;
}

void FakeModule::holdStatusReads(bool held)
{
    std::lock_guard hold(mutex_);
    statusHeld_ = held;
    released_.notify_all();
}

void FakeModule::SetChannelOn(int channel)
{
    record(QString("SetChannelOn(%1)").arg(channel));
}
void FakeModule::SetChannelOff(int channel)
{
    record(QString("SetChannelOff(%1)").arg(channel));
}

void FakeModule::SetModuleFlexGroup(int group, quint32 member, quint32 type)
{
    record(QString("SetModuleFlexGroup(%1, %2, %3)").arg(group).arg(member).arg(type));
}

quint32 FakeModule::GetModuleFlexGroupType(int group)
{
    record(QString("GetModuleFlexGroupType(%1)").arg(group));
    return 0;
}

// The caller's thread is kept in an atomic, outside the mutex; the text goes to the end of the
// list, which keeps the order of calls.
void FakeModule::record(const QString& call)
{
    lastCaller_ = QThread::currentThread();
    std::lock_guard hold(mutex_);
    calls_ << call;
}

QStringList FakeModule::calls() const
{
    std::lock_guard hold(mutex_);
    return calls_;
}

void FakeModule::SendHexLine(const QByteArray& record)
{
    lastCaller_ = QThread::currentThread();
    std::lock_guard hold(mutex_);
    hexLine_ = record;
}

QByteArray FakeModule::lastHexLine() const
{
    std::lock_guard hold(mutex_);
    return hexLine_;
}
