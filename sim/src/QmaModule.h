#pragma once

#include "ModuleBase.h"

#include <array>

namespace vornsim {

// A module of the older series: one-byte commands (channel number in the low four bits),
// raw values of two or three bytes as a fraction of full scale, a page bit (identifier
// bit 1) for the second command set, and latched status registers with one bit per channel.
class QmaModule : public ModuleBase {
public:
    explicit QmaModule(const DeviceSpec& spec);

    void receive(const SimFrame& frame, Outbox& out) override;
    Properties moduleProperties() override;
    Properties channelProperties(int channel) override;

    int valueWidth() const { return valueWidth_; }
    double fullScale() const { return fullScale_; }
    uint8_t generalStatus() const;
    uint16_t channelStat(int channel) const;

    // The status registers, in the order of `registers_`.
    enum Register { VoltageLimit, CurrentLimit, Inhibit, Trip, RegulationError, RegisterCount };

protected:
    double rampPercent() const override { return rampPercent_; }
    void update(Outbox& out) override;

private:
    void readChannel(const SimFrame& frame, Outbox& out);
    void writeChannel(uint8_t command, bool page, const uint8_t* v, size_t n);
    std::optional<std::vector<uint8_t>> moduleValue(uint8_t command, bool page) const;
    void writeModule(uint8_t command, bool page, const uint8_t* v, size_t n);
    // Which channel and quantity a channel command names; channel -1 when none.
    struct ChannelCommand {
        int channel = -1;
        enum Quantity { VMeas, IMeas, VSet, ISet, Stat, Nominal } quantity = VMeas;
    };
    ChannelCommand decodeChannelCommand(uint8_t command, bool page) const;

    uint32_t toRaw(double value, double nominal) const;
    double fromRaw(uint32_t raw, double nominal) const;
    uint32_t percentToRaw(double percent) const;
    double rawToPercent(uint32_t raw) const;
    std::vector<uint8_t> raw(uint32_t value) const;
    std::vector<uint8_t> nominalBytes(const ChannelModel& c) const;
    bool sumError() const;
    uint16_t channelWord(bool (*test)(const ChannelModel&)) const;
    void clearRegister(Register r, uint16_t mask);

    int valueWidth_;
    double fullScale_;
    std::vector<uint16_t> lastConditions_;  // per channel: bit n = register n's condition
    std::array<uint16_t, RegisterCount> registers_{};
    bool safetyLoopClosed_ = true;
    bool supplyGood_ = true;
    bool temperatureGood_ = true;
    bool adjust_ = false;
    bool killEnable_ = false;      // control bit 6, device classes 4 to 8
    bool voltageLimitOk_ = true;   // control bit 6, device class 0
    uint16_t killEnableWord_ = 0;  // device classes 0 to 3, command 0xEC
    double rampPercent_ = 10.0;
    double hardwareVLimit_ = 100.0;
    double hardwareILimit_ = 100.0;
    double errorThreshold_ = 1.0;
    double supply24_ = 24.0;
    double supply5_ = 5.0;
    double temperature_ = 30.0;
    uint16_t bitRate_ = 125;
    uint16_t polarity_ = 1;
    uint16_t relativeErrorConfig_ = 0;
};

}  // namespace vornsim
