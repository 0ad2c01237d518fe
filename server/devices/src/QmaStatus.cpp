/*
 * Translates between status layouts by testing single bits of one word and setting bits of
 * another. Three functions build module, channel and event status from the general and per-channel
 * stat words; two others build the alarm byte, either from one status word or from separately held
 * registers. Nothing is stored here: callers pass the type code, which selects how some bits are
 * read, and the previous alarm byte where it matters.
 */
#include "server/QmaStatus.h"

#include "server/DeviceWords.h"

namespace qmastatus {

namespace {

using devicewords::bit;
using devicewords::isSet;

// A register counts as set when one of the channel bits (the low 16) is set.
bool registerSet(const std::optional<std::uint32_t>& value)
{
    return value && (*value & 0xFFFFu) != 0;
}

}  // namespace

std::uint16_t statusFromGeneralStat(std::uint8_t g, bool killEnable, std::uint8_t typeCode)
{
    using namespace devicewords::modulestatus;
    std::uint32_t s = 0;
    if (isSet(g, 4))
        s |= bit(isADJ);
    if (typeCode == 0 && isSet(g, 6))
        s |= bit(inputError);
    if (isSet(g, 0))
        s |= bit(isnoSERR);
    if (isSet(g, 1))
        s |= bit(isnoRAMP);
    if (isSet(g, 2))
        s |= bit(isSFLPgd);
    if (isSet(g, 0) && isSet(g, 2) && isSet(g, 5))
        s |= bit(isMODgd);
    if (isSet(g, 5))
        s |= bit(isSPLYgd) | bit(isTMPgd);
    // Type codes up to 3 take kill enable from the caller; above that it is bit 6, which for type
    // code 0 reports an input error instead.
    const bool kill = typeCode <= 3 ? killEnable : isSet(g, 6);
    if (kill)
        s |= bit(isKILena);
    return static_cast<std::uint16_t>(s);
}

std::uint16_t channelStatusFromStat(std::uint16_t stat)
{
    // Moves bits 10 to 12 down to bits 3 to 5: 0x0400 becomes 0x0008.
    return static_cast<std::uint16_t>((stat >> 7) & 0x38);
}

std::uint16_t eventStatusFromStat(std::uint16_t stat, std::uint8_t typeCode)
{
    using namespace devicewords::channelevent;
    std::uint32_t e = 0;
    if (isSet(stat, 1))
        e |= bit(res1);
    if (isSet(stat, 9))
        e |= bit(EIERR);
    if (typeCode == 7 && isSet(stat, 7))
        e |= bit(EEINH);
    if (isSet(stat, 0))
        e |= bit(ETRIP);
    if (isSet(stat, 14))
        e |= bit(ECLIM);
    if (isSet(stat, 15))
        e |= bit(EVLIM);
    return static_cast<std::uint16_t>(e);
}

std::uint8_t alarmBitsFromStatus(std::uint16_t w, std::uint8_t typeCode)
{
    using namespace devicewords::alarm;
    // Bits 0 to 3 and 6 have the same positions in both words.
    std::uint32_t a = w & 0x4Fu;
    if (!isSet(w, 10))
        a |= bit(safetyLoopOpen);
    if (!isSet(w, 13) && !isSet(w, 6))
        a |= bit(supplyNotGood);
    if ((typeCode == 0 && !isSet(w, 14)) || (typeCode == 7 && isSet(w, 7)))
        a |= bit(inhibit);
    return static_cast<std::uint8_t>(a);
}

std::uint8_t alarmBitsFromRegisters(const Registers& r, std::uint8_t previous, std::uint8_t typeCode)
{
    using namespace devicewords::alarm;
    std::uint32_t a = 0;
    if (registerSet(r.currentTrip))
        a |= bit(currentTrip);
    if (typeCode <= 2 && registerSet(r.regulationError))
        a |= bit(regulationError);
    if (registerSet(r.hardwareILimit))
        a |= bit(currentLimit);
    if (registerSet(r.hardwareVLimit))
        a |= bit(voltageLimit);
    if (typeCode == 7 && registerSet(r.inhibit))
        a |= bit(inhibit);
    if (r.generalStat) {
        const std::uint8_t g = *r.generalStat;
        if (!isSet(g, 2))
            a |= bit(safetyLoopOpen);
        if (!isSet(g, 5)) {
            // Bit 5 covers supply and temperature together, so an earlier finding of just one is
            // kept; without one, both are raised.
            const std::uint32_t kept = previous & (bit(supplyNotGood) | bit(temperatureNotGood));
            a |= kept ? kept : bit(supplyNotGood) | bit(temperatureNotGood);
        }
        if (typeCode == 0 && !isSet(g, 6))
            a |= bit(inhibit);
    }
    return static_cast<std::uint8_t>(a);
}

}  // namespace qmastatus
