/*
 * Keeps set voltages and the newest hex line under one mutex, so a script thread can write while
 * the test reads. The status count and the last calling thread are atomics, written outside the
 * lock.
 */
#include "FakeModule.h"

float FakeModule::GetChannelVoltageSet(int channel) {
    std::lock_guard hold(mutex_);
    const auto found = voltages_.find(channel);
    // Looked up with find, not operator[], so reading an unset channel adds no entry to the map.
    return found == voltages_.end() ? 0.0f : found->second;
}

void FakeModule::SetChannelVoltageSet(int channel, float vset) {
    lastCaller = QThread::currentThread();
    std::lock_guard hold(mutex_);
    voltages_[channel] = vset;
}

quint32 FakeModule::GetModuleStatus() {
    ++statusReads;
    return 0x0004;
}

void FakeModule::SendHexLine(const QByteArray& record) {
    lastCaller = QThread::currentThread();
    std::lock_guard hold(mutex_);
    hexLine_ = record;
}

QByteArray FakeModule::lastHexLine() const {
    std::lock_guard hold(mutex_);
    return hexLine_;
}
