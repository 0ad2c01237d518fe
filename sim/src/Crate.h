#pragma once

#include "Device.h"

namespace vornsim {

// A crate: supplies, temperatures and fans, power and AC-line status, identity; EMCY
// frames on command; the announcement and the answer to the remote-request query.
class Crate : public Device {
public:
    static constexpr uint16_t kAnnouncementId = 0x7E7;
    static constexpr uint16_t kQueryId = 0x7E8;

    explicit Crate(const DeviceSpec& spec);

    bool accepts(const SimFrame& frame) const override;
    void receive(const SimFrame& frame, Outbox& out) override;
    void tick(double, Outbox&) override {}
    void appear(Outbox& out) override;
    std::string emcy(int code, Outbox& out) override;
    Properties moduleProperties() override;

private:
    std::optional<std::vector<uint8_t>> value(uint8_t command) const;
    // The crate's identifier in the upper 12 bits of data bytes 5 and 6.
    std::vector<uint8_t> announcementData() const;
    uint16_t raw24() const;
    uint16_t raw5() const;
    uint16_t rawBattery() const;

    double supply24_ = 24.0;
    double supply5_ = 5.0;
    double battery_ = 24.0;
    double tempBackPlane_ = 30.0;
    double tempPowerSupply_ = 35.0;
    uint16_t fanBackPlane_ = 1;
    uint16_t fanPowerSupply_ = 1;
    bool acLine_ = true;
    uint16_t status_ = 0;
    bool on_ = true;
    uint16_t bitRate_ = 125;
};

}  // namespace vornsim
