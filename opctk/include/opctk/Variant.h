#pragma once
#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace opctk {

// OLE variant type numbers of the data types the server publishes.
enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_R4 = 4,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
};

// OPC DA qualities used by the server.
enum Quality : std::uint16_t {
    QUALITY_BAD = 0x00,
    QUALITY_WAITING = 0x20,                // bad, waiting for initial data
    QUALITY_UNCERTAIN_LAST_USABLE = 0x44,  // uncertain: the last usable value, not refreshed in time
    QUALITY_GOOD = 0xC0,
};

// Result codes.
constexpr long S_OK = 0;
constexpr long E_FAIL = static_cast<long>(0x80004005L);

// A typed value. Texts (BSTR) are UTF-8.
class Variant {
public:
    Variant() = default;  // VT_EMPTY
    static Variant r4(float v);
    static Variant boolean(bool v);
    static Variant ui1(std::uint8_t v);
    static Variant ui2(std::uint16_t v);
    static Variant ui4(std::uint32_t v);
    static Variant bstr(std::string v);

    VarType type() const { return type_; }
    bool isEmpty() const { return type_ == VT_EMPTY; }

    // Typed access; the value must be of that type.
    float asR4() const { return num_.r4; }
    bool asBool() const { return num_.b; }
    std::uint8_t asUI1() const { return num_.ui1; }
    std::uint16_t asUI2() const { return num_.ui2; }
    std::uint32_t asUI4() const { return num_.ui4; }
    const std::string& asBstr() const { return str_; }

    // Numeric view of any numeric or BOOL value (true = 1); texts and empty give 0.
    double toDouble() const;
    // True when a numeric value is not 0 (the server's "written value != 0").
    bool isNonZero() const;
    // Conversion to another type as a client write needs it; returns an empty
    // variant when the value cannot be represented (out of range, not a number).
    Variant convertedTo(VarType target) const;
    // Plain text of the value: "12.5", "true"/"false", "17", the text itself, "" when empty.
    std::string toText() const;

    // Multiplies an R4 value (the item scale); other types are left alone.
    void scaleR4(float factor);

    bool operator==(const Variant& o) const;
    bool operator!=(const Variant& o) const { return !(*this == o); }

private:
    VarType type_ = VT_EMPTY;
    union {
        float r4;
        bool b;
        std::uint8_t ui1;
        std::uint16_t ui2;
        std::uint32_t ui4;
    } num_{};
    std::string str_;
};

// A time stamp: FileTime (UTC), 0 = unset.
class DateTime {
public:
    DateTime() = default;
    explicit DateTime(platform::FileTime ft) : ft_(ft) {}
    static DateTime now();
    bool isSet() const { return ft_ != 0; }
    platform::FileTime fileTime() const { return ft_; }
    // "2013-02-27 09:05:03.042" (UTC), "unset" when not set.
    std::string toString() const;
    bool operator==(const DateTime& o) const { return ft_ == o.ft_; }

private:
    platform::FileTime ft_ = 0;
};

// A value with its quality and time stamp.
class ValueQT {
public:
    ValueQT() = default;
    ValueQT(Variant v, std::uint16_t quality, DateTime ts)
        : value_(std::move(v)), quality_(quality), timestamp_(ts)
    {}

    const Variant& value() const { return value_; }
    std::uint16_t quality() const { return quality_; }
    const DateTime& timestamp() const { return timestamp_; }
    void setValue(Variant v) { value_ = std::move(v); }
    void setQuality(std::uint16_t q) { quality_ = q; }
    void setTimestamp(DateTime t) { timestamp_ = t; }

    // The one text form used in log lines:
    //   "<value text> (quality 0xc0, 2013-02-27 09:05:03.042)"
    // e.g. "12.5 (quality 0xc0, 2013-02-27 09:05:03.042)", " (quality 0x20, unset)".
    std::string toString() const;

private:
    Variant value_;
    std::uint16_t quality_ = QUALITY_WAITING;
    DateTime timestamp_;
};

}  // namespace opctk
