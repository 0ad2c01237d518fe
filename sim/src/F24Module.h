/*
 * Declares the module variant that plugs its own key handling and event state into the shared
 * module base. Frames enter through receive(), and answers leave through the Outbox handed along
 * with each call. Time arrives through the base class tick, which moves the channels at
 * rampPercent() and then calls update(), so both hooks run on every tick.
 */
#pragma once

#include "ModuleBase.h"

#include <array>
#include <optional>

namespace vornsim {

// A module of the newer series: 16-bit keys, IEEE floats, one-bit-per-channel words of
// 16 bits (32 above 16 channels), multi-channel reads with one answer per channel.
class F24Module : public ModuleBase {
public:
    explicit F24Module(const DeviceSpec& spec);

    void receive(const SimFrame& frame, Outbox& out) override;
    Properties moduleProperties() override;
    Properties channelProperties(int channel) override;

    uint16_t channelStatus(int channel) const;
    uint16_t moduleStatus() const;
    uint16_t moduleControl() const { return control_; }

protected:
    // Percent of nominal voltage per second: at the initial 10.0, a channel of 1000 V nominal
    // moves 100 V each second. currentRampSpeed_ does not enter here.
    double rampPercent() const override { return rampSpeed_; }
    void update(Outbox& out) override;

private:
    struct ChannelWords {
        uint16_t control = 0;  // bits other than setON and setEMCY, which follow the model
        uint16_t events = 0;   // latched events, ChannelStatus layout
        uint16_t eventMask = 0xF024;
        uint16_t lastStatus = 0;
    };

    void readOneByte(const SimFrame& frame, uint16_t key, Outbox& out);
    void writeOneByte(uint16_t key, const uint8_t* value, size_t size);
    void readTwoByte(const SimFrame& frame, uint16_t key, Outbox& out);
    void writeTwoByte(uint16_t key, const uint8_t* value, size_t size);
    void multiChannelRead(const SimFrame& frame, Outbox& out);

    std::optional<std::vector<uint8_t>> moduleValue(uint16_t key) const;
    std::optional<std::vector<uint8_t>> channelValue(uint16_t key, int channel) const;
    void writeChannel(uint16_t key, int channel, const uint8_t* value, size_t size);

    // ChannelWords::control alone is not the complete word, because setON and setEMCY live in the
    // channel model.
    uint16_t channelControl(int channel) const;
    // The test is a plain function pointer, so a lambda passed here cannot capture anything.
    uint32_t channelBits(bool (*test)(const ChannelModel&)) const;
    uint32_t eventRegister(int bit) const;
    uint32_t eventChannelStatus() const;
    bool sumError() const;
    bool eventActive() const;
    uint8_t generalStat(uint16_t status) const;
    uint8_t alarmBits() const;
    void clearChannelEvents(int channel, uint16_t bits);
    void clearEventRegister(int bit, uint32_t mask);
    void clearAll();
    void switchChannels(uint32_t mask);
    void emergencyChannels(uint32_t mask);

    std::vector<ChannelWords> words_;
    uint16_t control_ = 0;
    uint16_t statusConditions_ = 0x7400;  // safety loop, module, supply and temperature good
    // Starts equal to statusConditions_ (bits 14, 13, 12 and 10), so comparing the two before any
    // change finds no difference.
    uint16_t lastConditions_ = 0x7400;
    uint16_t moduleEvents_ = 0;
    uint16_t moduleEventMask_ = 0x6430;
    uint32_t eventChannelMask_ = 0;
    uint32_t regulationErrors_ = 0;
    // The braces zero the groups; without them the array elements would start indeterminate.
    std::array<uint32_t, 32> groups_{};
    double rampSpeed_ = 10.0;
    double currentRampSpeed_ = 10.0;
    double hardwareVLimit_ = 100.0;
    double hardwareILimit_ = 100.0;
    double supply24_ = 24.0;
    double supply5_ = 5.0;
    double temperature_ = 30.0;
    double errorThreshold_ = 1.0;
    double correctionFactor_ = 1.0;
    uint16_t bitRate_ = 125;
    uint16_t adcRate_ = 500;
    uint16_t digitalFilter_ = 16;
    uint16_t startWord_ = 0;  // key 0x12A0, written after each log-on
    uint32_t options_ = 0;
    uint16_t temperatureSensor_ = 0;
    uint16_t polarity_ = 1;
    uint16_t relativeErrorConfig_ = 0;
    // Six characters with no terminating null, so text made from them needs the length given
    // explicitly.
    std::array<uint8_t, 6> hvOk_{'n', 'o', 'H', 'V', 'O', 'K'};
};

}  // namespace vornsim
