#pragma once

#include "ChannelModel.h"
#include "Device.h"

#include <vector>

namespace vornsim {

// What both module series share: the channels, the log-on exchange, the identity answer
// and the event message that reports a changed module state.
class ModuleBase : public Device {
public:
    explicit ModuleBase(const DeviceSpec& spec);

    bool accepts(const SimFrame& frame) const override;
    void tick(double seconds, Outbox& out) override;
    void appear(Outbox& out) override;
    std::string emergency(int channel, Outbox& out) override;
    std::string trip(int channel, Outbox& out) override;
    int channelCount() const override { return int(channels_.size()); }
    Properties channelProperties(int channel) override;
    void afterChange(Outbox& out) override { update(out); }

    bool loggedOn() const { return loggedOn_; }
    const ChannelModel& channel(int n) const { return channels_.at(size_t(n)); }

protected:
    // Voltage ramp speed in percent of the nominal voltage per second.
    virtual double rampPercent() const = 0;
    // Latches events from the current state and sends an event message when it changed.
    virtual void update(Outbox& out) = 0;

    // Handles [0xD8 ...] on the module's own identifier; true when the frame was one.
    // [0xD8 0x01] logs the module on and is never answered: answering it would make the
    // peer confirm again, for ever. [0xD8 0x00] (or [0xD8] alone) logs it off, and the
    // module asks to be logged on again.
    bool handleLogOn(const SimFrame& frame, Outbox& out);
    // The log-on request [0xD8 0x00 class]; making it restarts the repeat interval.
    SimFrame logOnRequest();
    // Serial number, firmware release and the channel count byte, as the identity
    // answer carries them after the command.
    std::vector<uint8_t> identityBytes(uint8_t channelByte) const;
    // The event message: the module-status byte and the alarm byte, on the module's
    // identifier with bit 9 clear. `significant` selects the bits whose change is reported.
    void reportEventWord(uint16_t word, uint16_t significant, Outbox& out);
    SimFrame answer(const SimFrame& request, std::vector<uint8_t> data) const;

    std::vector<ChannelModel> channels_;
    bool loggedOn_ = false;

private:
    // A module that is not logged on repeats its log-on request at this interval until a
    // peer confirms it, so that a request lost on the bus or missed by a peer is not final.
    static constexpr double kLogOnRepeatSeconds = 1.0;
    double sinceLogOnRequest_ = 0.0;

    uint16_t lastEventWord_ = 0;
    bool eventWordKnown_ = false;
};

}  // namespace vornsim
