/*
 * Converts the newer series' status words into the older series' status and alarm layouts, and
 * option bits to and from text. The functions keep no state; the type code and, for channels, the
 * kill-enable bit decide which source bit fills a target bit. The two channel functions each
 * replace their own bits of a given word, so calling both refreshes it fully without disturbing
 * the rest.
 */
#include "server/DeviceWords.h"

#include <array>
#include <utility>

namespace devicewords {

namespace {

void assign(std::uint32_t& word, unsigned n, bool value)
{
    if (value)
        word |= bit(n);
    else
        word &= ~bit(n);
}

bool killEnabled(std::uint16_t moduleControl)
{
    return isSet(moduleControl, modulecontrol::setKILena);
}

// The order here is the order of the words in optionText. No word is part of another, which
// parseOptions relies on.
constexpr std::array<std::pair<unsigned, const char*>, 7> kOptionWords{{
    {options::FRMP, "FRMP"},
    {options::RELY, "RELY"},
    {options::INHIB, "INHIB"},
    {options::VLIM, "VLIM"},
    {options::CLIM, "CLIM"},
    {options::HVBM, "HVBM"},
    {options::HVX, "HVX"},
}};

}  // namespace

std::uint8_t generalStatFromStatus(std::uint16_t s, std::uint8_t typeCode)
{
    using namespace modulestatus;
    std::uint32_t r = 0;
    assign(r, 0, isSet(s, isnoSERR));
    assign(r, 1, isSet(s, isnoRAMP));
    assign(r, 2, isSet(s, isSFLPgd));
    // Bits 1 and 3 are complements, both taken from the same ramp bit.
    assign(r, 3, !isSet(s, isnoRAMP));
    assign(r, 4, isSet(s, isADJ));
    // One bit stands for two conditions, so it is set only when both supply and temperature are
    // good.
    assign(r, 5, isSet(s, isSPLYgd) && isSet(s, isTMPgd));
    assign(r, 6, typeCode == kTypeCode21 ? isSet(s, inputError) : isSet(s, isKILena));
    return static_cast<std::uint8_t>(r);
}

std::uint16_t statFromStatus(std::uint16_t s, std::uint16_t stat, std::uint8_t typeCode,
                             std::uint16_t moduleControl)
{
    using namespace channelstatus;
    const bool k = killEnabled(moduleControl);
    std::uint32_t r = stat;
    if (typeCode == kTypeCode21)
        assign(r, 13, k);
    assign(r, 10, isSet(s, isON));
    assign(r, 11, isSet(s, isRAMP));
    assign(r, 12, isSet(s, isEMCY));
    // Bit 0 has two meanings. It is filled here in exactly the cases where statFromEventStatus
    // leaves it alone, so the two never overwrite each other.
    if (typeCode != kTypeCode21 && typeCode != kTypeCode28 && !k)
        assign(r, 0, isSet(s, isCC));
    return static_cast<std::uint16_t>(r);
}

std::uint16_t statFromEventStatus(std::uint16_t e, std::uint16_t stat, std::uint8_t typeCode,
                                  std::uint16_t moduleControl)
{
    using namespace channelevent;
    std::uint32_t r = stat;
    assign(r, 9, isSet(e, EIERR));
    assign(r, 14, isSet(e, ECLIM));
    assign(r, 15, isSet(e, EVLIM));
    if (typeCode == kTypeCode21 || typeCode == kTypeCode28 || killEnabled(moduleControl))
        assign(r, 0, isSet(e, ETRIP));
    assign(r, 7, isSet(e, EEINH));
    if (typeCode == kTypeCode21)
        assign(r, 1, isSet(e, res1));
    return static_cast<std::uint16_t>(r);
}

std::uint8_t alarmBitsFromStatus(std::uint16_t w, std::uint8_t typeCode)
{
    // Bits 4 and 5 are dropped for all types. Type code 21 also drops bit 7 and gets its inhibit
    // alarm from bit 14 below.
    std::uint32_t a = w & (typeCode == kTypeCode21 ? 0x4Fu : 0xCFu);
    if (!isSet(w, 10))
        a |= bit(alarm::safetyLoopOpen);
    // A set bit 6 holds back the supply alarm. For other types than 21, the word 0x2400 gives no
    // alarm, and 0x0400 gives the supply alarm alone.
    if (!isSet(w, 13) && !isSet(w, 6))
        a |= bit(alarm::supplyNotGood);
    if (typeCode == kTypeCode21 && !isSet(w, 14))
        a |= bit(alarm::inhibit);
    return static_cast<std::uint8_t>(a);
}

std::uint8_t alarmBitsFromRegisters(const StatusRegisters& reg, std::uint8_t typeCode)
{
    // An absent register counts as no alarm, not as an unknown one.
    auto set = [](const auto& value) { return value.has_value() && *value != 0; };
    std::uint32_t a = 0;
    if (set(reg.currentTrip))
        a |= bit(alarm::currentTrip);
    if (set(reg.regulationError))
        a |= bit(alarm::regulationError);
    if (set(reg.hardwareILimit))
        a |= bit(alarm::currentLimit);
    if (set(reg.hardwareVLimit))
        a |= bit(alarm::voltageLimit);
    if (typeCode != kTypeCode21 && set(reg.inhibit))
        a |= bit(alarm::inhibit);
    if (reg.eventStatus) {
        const std::uint16_t e = *reg.eventStatus;
        if (isSet(e, moduleevent::ESFLPngd))
            a |= bit(alarm::safetyLoopOpen);
        if (isSet(e, moduleevent::ESPLYngd))
            a |= bit(alarm::supplyNotGood);
        if (isSet(e, moduleevent::ETMPngd))
            a |= bit(alarm::temperatureNotGood);
        if (typeCode == kTypeCode21 && isSet(e, moduleevent::inputError))
            a |= bit(alarm::inhibit);
    }
    return static_cast<std::uint8_t>(a);
}

std::uint32_t parseOptions(const std::string& text)
{
    std::uint32_t bits = 0;
    // Words are searched anywhere in the text, so separators and order do not matter and unknown
    // words are ignored.
    for (const auto& [n, word] : kOptionWords)
        if (text.find(word) != std::string::npos)
            bits |= bit(n);
    return bits;
}

std::string optionText(std::uint32_t bits)
{
    std::string text;
    for (const auto& [n, word] : kOptionWords)
        if (isSet(bits, n)) {
            text += word;
            text += ", ";
        }
    // Cuts the last separator: "FRMP, HVX, " becomes "FRMP, HVX". With no known bit set the text
    // stays empty.
    if (text.size() > 2)
        text.resize(text.size() - 2);
    return text;
}

}  // namespace devicewords
