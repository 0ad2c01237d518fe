// The receive step and the watchdog step.
#include "CANLineState.h"
#include "server/LogFile.h"

namespace {

void countAnswer(OPCDevice& device)
{
    std::uint16_t n = device.outstandingAnswers.load();
    while (n > 0 && !device.outstandingAnswers.compare_exchange_weak(n, static_cast<std::uint16_t>(n - 1))) {
    }
}

} // namespace

void CANLine::receiveStep()
{
    State& s = *state_;
    CANLibrary* lib = s.library.get();
    if (!connected || !lib || !lib->usable()) return;
    std::uint32_t id = 0;
    std::uint8_t buffer[12] = {};
    char timeText[20] = {};
    platform::FileTime receiveTime = 0;
    if (!lib->ReadfBuffFTime(lineNumber_, &id, buffer, timeText, &receiveTime)) return;
    timeText[sizeof timeText - 1] = '\0';

    logFile_.canRx(id, buffer, timeText);
    OPCDevice* device = deviceById(canid::routingKey(id));
    if (!device) return;
    device->onFrameReceived(id, buffer, receiveTime);
    countAnswer(*device);
    device->retryCount.store(0);
    device->lastActivity.store(platform::monotonicMs());
}

void CANLine::watchStep()
{
    const double nowMs = platform::monotonicMs();
    const platform::FileTime nowTime = platform::nowFileTime();
    for (OPCDevice* device : devices_) watchDevice(device, nowMs, nowTime);
}

void CANLine::watchDevice(OPCDevice* device, double nowMs, platform::FileTime nowTime)
{
    State& s = *state_;
    const std::uint32_t silentMs = linetiming::elapsedMs(nowMs, device->lastActivity.load());
    if (!device->isLoggedOn()) {
        if (silentMs > linetiming::kProbeIntervalMs) {
            if (const CanFrame* probe = device->logOnFrame()) sendLogged(*probe, true);
            device->lastActivity.store(nowMs);
        }
        return;
    }

    const bool awaiting = device->outstandingAnswers.load() != 0 || device->writeHold.load() != 0;
    if (awaiting && silentMs > linetiming::kWatchTimeoutMs) {
        const std::int32_t retries = device->retryCount.fetch_add(1) + 1;
        if (retries == linetiming::kRetryFrameAt) {
            if (const CanFrame* retry = device->retryFrame()) sendLogged(*retry, true);
        }
        if (retries > linetiming::kResendAbove && s.toleranceMode && device->storedRequestValid.load()) {
            logFile_.message("device communication seems interrupted for " + device->displayName +
                             ". Try to resend last request.");
            CanFrame request;
            {
                std::lock_guard<std::mutex> g(s.storedRequestLock);
                request = device->storedRequest;
            }
            device->outstandingAnswers.store(static_cast<std::uint16_t>(request.expectedAnswers));
            sendLogged(request, false);
            device->storedRequestValid.store(false);
        }
        if (retries > linetiming::kLossAbove) {
            logFile_.message("device communication stopped for " + device->displayName + " " +
                             std::to_string(silentMs) + " " +
                             std::to_string(device->outstandingAnswers.load()));
            device->communicationLost();
            if (const CanFrame* logOn = device->logOnFrame()) sendLogged(*logOn, true);
            device->outstandingAnswers.store(0);
            device->retryCount.store(0);
        }
    }
    if (device->isInitialized()) device->updateTimeAlive(nowTime);
}
