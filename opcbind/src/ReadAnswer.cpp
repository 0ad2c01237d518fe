/*
 * Turns the server's answer to a read into one Binding::Read for each item asked, or into nothing
 * when the answer as a whole cannot be used. A one-pass scanner tries the line first; if it gives
 * no verdict, the JSON library's event parser reads the same line again from its start. Where the
 * scanner does judge, both must come to the same result, so a rule changed in one has to be
 * changed in the other. Results are matched to the ids asked by position alone, which is why
 * failed items keep their place and the count must agree.
 */
#include "ReadAnswer.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include "opctk/ValueJson.h"

namespace opcbind {

namespace {

using json = nlohmann::json;

// {"id":…, "ok":true, "items":[{"id":…, "result":0, "value":{"type":…, "value":…},
// "quality":…, "timestamp":…}, …]}: depth 1 the answer, 2 the list, 3 an
// item, 4 its value; a field of the wrong kind makes its item fail.
class ReadAnswerSax : public nlohmann::json_sax<json> {
public:
    // In the order of the list, with a failed item held as a default Read.
    std::vector<Binding::Read> reads;
    bool ok = false;
    bool sawItems = false;

    // Values only the items' result, value and quality need are kept (not the
    // item ids and time stamps that make most of the text).
    bool null() override { return wanted() ? scalar(json()) : counted(); }
    bool boolean(bool v) override
    {
        // Only a boolean counts: an "ok" of 1 or of "true" in quotes leaves the flag false, and
        // the answer is rejected.
        if (depth_ == 1 && key_ == "ok")
            ok = v;
        return wanted() ? scalar(json(v)) : counted();
    }
    bool number_integer(number_integer_t v) override { return wanted() ? scalar(json(v)) : counted(); }
    bool number_unsigned(number_unsigned_t v) override { return wanted() ? scalar(json(v)) : counted(); }
    bool number_float(number_float_t v, const string_t&) override
    {
        return wanted() ? scalar(json(v)) : counted();
    }
    bool string(string_t& v) override { return wanted() ? scalar(json(std::move(v))) : counted(); }
    bool binary(binary_t&) override { return wanted() ? scalar(json()) : counted(); }

    bool start_object(std::size_t) override
    {
        // Raised before the tests, which therefore see the depth of the object being entered.
        ++depth_;
        if (depth_ == 3 && inItems_) {
            // Starts empty, so that a field missing from this item is not taken from the one
            // before.
            item_ = Item{};
        } else if (depth_ == 4 && inItems_ && itemKey_ == "value") {
            value_ = json::object();
            inValue_ = true;
        } else if (inValue_) {
            // An object inside a value lies at depth 5, where its scalars are not kept; the mark
            // makes end_object drop the whole value rather than pass on half of it.
            valueBad_ = true;
        }
        return true;
    }
    bool end_object() override
    {
        // The value closes at depth 4 before its item does at depth 3, so item_ is complete when
        // readOf takes it.
        if (depth_ == 4 && inValue_) {
            if (!valueBad_)
                item_.value = std::move(value_);
            inValue_ = false;
            valueBad_ = false;
        } else if (depth_ == 3 && inItems_) {
            reads.push_back(readOf(item_));
        }
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override
    {
        ++depth_;
        if (depth_ == 2 && key_ == "items") {
            // Unlike sawItems, this ends with the list: sawItems must last until the parse is
            // over, to tell an empty list from a missing one.
            inItems_ = true;
            sawItems = true;
        } else if (inValue_) {
            valueBad_ = true;
        }
        return true;
    }
    bool end_array() override
    {
        // Without this, objects in a later list of the answer, as in "x":[{"result":0}], would be
        // added as items.
        if (depth_ == 2)
            inItems_ = false;
        --depth_;
        return true;
    }
    bool key(string_t& k) override
    {
        if (depth_ == 1)
            key_ = k;
        else if (depth_ == 3 && inItems_)
            itemKey_ = k;
        else if (depth_ == 4 && inValue_)
            valueKey_ = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        // Stops the parse and makes sax_parse return false, so the reads gathered up to the error
        // are not used.
        return false;
    }

private:
    // A field that never came stays null, which readOf treats as a failed result, no value or
    // quality 0.
    struct Item {
        json result;
        json value;
        json quality;
    };

    // Whether a scalar here is kept: a field of an item that readOf takes, or
    // part of an item's value.
    bool wanted() const
    {
        if (depth_ == 3 && inItems_)
            return itemKey_ == "result" || itemKey_ == "value" || itemKey_ == "quality";
        return depth_ == 4 && inValue_;
    }
    // A scalar that is not kept; an entry of the list that is no object still
    // counts as a (failed) item.
    bool counted()
    {
        // For a list such as [5, {…}] this adds a failed read for the 5, so that the object after
        // it still lands in second place.
        if (depth_ == 2 && inItems_)
            reads.emplace_back();
        return true;
    }

    bool scalar(json v)
    {
        if (depth_ == 2 && inItems_) {
            reads.emplace_back();  // an entry that is no object fails
        } else if (depth_ == 3 && inItems_) {
            if (itemKey_ == "result")
                item_.result = std::move(v);
            else if (itemKey_ == "quality")
                item_.quality = std::move(v);
            else if (itemKey_ == "value")
                item_.value = std::move(v);
        } else if (depth_ == 4 && inValue_) {
            // A repeated member replaces the earlier one. The scanner below does not judge such a
            // value but leaves it to this rule.
            value_[valueKey_] = std::move(v);
        }
        return true;
    }

    static Binding::Read readOf(const Item& item)
    {
        Binding::Read out;
        // A missing result is null, which is not equal to 0, so the item fails just as with an
        // error code.
        if (item.result != 0)
            return out;
        out.answered = true;
        // Without a usable value the item stays answered and keeps its quality, but the empty
        // value makes good false.
        if (auto v = opctk::variantFromJson(item.value))
            out.value = std::move(*v);
        // A quality that does not fit is not cut down: 65537 leaves 0 and does not become 1.
        if (item.quality.is_number_unsigned() && item.quality.get<std::uint64_t>() <= 0xFFFF)
            out.quality = static_cast<std::uint16_t>(item.quality.get<unsigned>());
        // All bits of the mask must be set; others may be set beside them.
        out.good = !out.value.isEmpty() && (out.quality & opctk::QUALITY_GOOD) == opctk::QUALITY_GOOD;
        return out;
    }

    // Counts open objects and arrays alike; 0 is outside the answer.
    int depth_ = 0;
    bool inItems_ = false;
    bool inValue_ = false;
    bool valueBad_ = false;
    std::string key_, itemKey_, valueKey_;
    Item item_;
    json value_;
};

// The answer as the server writes it, taken in one pass over the text: item
// ids and time stamps are stepped over without being copied, the values are
// made straight from their text. Anything it does not know for certain (an
// escape in a key, a non-ASCII string, a repeated member, a nested value
// where a plain one stands, a number that is not plain) is left to the
// parser above: Fast::parse then gives no verdict.
class FastReadAnswer {
public:
    // The line must outlive the scan, as keys and type names are views into it.
    FastReadAnswer(std::string_view line, std::size_t expected)
        : p_(line.data()), end_(line.data() + line.size())
    {
        reads_.reserve(expected);
    }

    // Outer: no verdict (use the parser); inner: the parser's verdict.
    std::optional<std::optional<std::vector<Binding::Read>>> parse(std::size_t expected)
    {
        bool ok = false, sawOk = false, sawItems = false;
        if (!take('{'))
            return std::nullopt;
        if (!take('}')) {
            do {
                std::string_view key;
                if (!keyThenColon(key))
                    return std::nullopt;
                if (key == "ok") {
                    // An "ok" that is no boolean also ends the scan; the parser then rejects the
                    // answer.
                    if (sawOk || !literalBool(ok))
                        return std::nullopt;
                    sawOk = true;
                } else if (key == "items") {
                    if (sawItems || !items())
                        return std::nullopt;
                    sawItems = true;
                } else if (!skipScalar()) {
                    return std::nullopt;
                }
            } while (take(','));
            // A comma before the brace does not get this far: the loop then asks for another key
            // and fails on the brace.
            if (!take('}'))
                return std::nullopt;
        }
        skipSpace();
        // Anything but white space after the closing brace means the line is not one JSON value,
        // which is for the parser to reject.
        if (p_ != end_)
            return std::nullopt;
        // The line has been read to its end, so this rejection is final. It has to be an outer
        // optional holding an empty inner one: a bare nullopt would mean no verdict and have the
        // line parsed a second time.
        if (!ok || !sawItems || reads_.size() != expected)
            return std::optional<std::vector<Binding::Read>>{};
        return std::optional<std::vector<Binding::Read>>{std::move(reads_)};
    }

private:
    // Unsigned is digits alone; a sign, a fraction or an exponent makes a valid number Other.
    enum class Number { Bad, Unsigned, Other };

    void skipSpace()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }
    // Moves past the character only when it is there, and otherwise past white space alone, so
    // callers can use it as a test and go on from the same place.
    bool take(char c)
    {
        skipSpace();
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }
    bool peek(char c)
    {
        skipSpace();
        return p_ != end_ && *p_ == c;
    }
    // A string of printable ASCII without escapes.
    bool plainString(std::string_view& out)
    {
        if (!take('"'))
            return false;
        const char* start = p_;
        while (p_ != end_ && *p_ != '"') {
            const auto c = static_cast<unsigned char>(*p_);
            // What passes stands for itself, so the view can be used undecoded. Escapes need
            // decoding and bytes from 0x80 up need checking as UTF-8, both left to the parser.
            if (c < 0x20 || c >= 0x80 || c == '\\')
                return false;
            ++p_;
        }
        if (p_ == end_)
            return false;
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }
    bool keyThenColon(std::string_view& key) { return plainString(key) && take(':'); }
    // Checks no more than the word's own length: "trueX" matches "true", and the caller then fails
    // because neither a comma nor a closing brace follows.
    bool literal(std::string_view word)
    {
        skipSpace();
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }
    bool literalBool(bool& out)
    {
        if (literal("true"))
            out = true;
        else if (literal("false"))
            out = false;
        else
            return false;
        return true;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    // A number in JSON's form; `text` its characters.
    Number number(std::string_view& text)
    {
        skipSpace();
        const char* start = p_;
        bool plain = true;
        if (p_ != end_ && *p_ == '-') {
            plain = false;
            ++p_;
        }
        if (p_ == end_ || !digit(*p_))
            return Number::Bad;
        // JSON allows no further digit after a leading zero: of 012 only the 0 is taken, and the 1
        // then fails the caller's test for a comma or brace.
        if (*p_ == '0')
            ++p_;
        else
            while (p_ != end_ && digit(*p_))
                ++p_;
        if (p_ != end_ && *p_ == '.') {
            plain = false;
            ++p_;
            if (p_ == end_ || !digit(*p_))
                return Number::Bad;
            while (p_ != end_ && digit(*p_))
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            plain = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || !digit(*p_))
                return Number::Bad;
            while (p_ != end_ && digit(*p_))
                ++p_;
        }
        text = std::string_view(start, static_cast<std::size_t>(p_ - start));
        return plain ? Number::Unsigned : Number::Other;
    }
    // An unsigned integer of at most 18 digits.
    bool smallUnsigned(std::uint64_t& out)
    {
        std::string_view text;
        // Eighteen digits stay below 2^63, so the conversion cannot overflow and its result needs
        // no check.
        if (number(text) != Number::Unsigned || text.size() > 18)
            return false;
        std::from_chars(text.data(), text.data() + text.size(), out);
        return true;
    }
    bool skipScalar()
    {
        std::string_view text;
        if (peek('"'))
            return plainString(text);
        if (literal("true") || literal("false") || literal("null"))
            return true;
        // An object or array ends up here too and is Bad, as it starts with neither a digit nor a
        // minus sign.
        return number(text) != Number::Bad;
    }

    bool items()
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            // One item that cannot be judged ends the scan of the whole line, and the parser then
            // reads all the items afresh.
            if (!item())
                return false;
        } while (take(','));
        return take(']');
    }

    bool item()
    {
        if (!take('{'))
            return false;
        bool sawResult = false, sawQuality = false, sawValue = false;
        std::uint64_t result = 1, quality = 0;
        std::optional<opctk::Variant> value;
        if (!take('}')) {
            do {
                std::string_view key;
                if (!keyThenColon(key))
                    return false;
                if (key == "result") {
                    // Only plain digits are judged here. A result of 0.0 goes to the parser, whose
                    // comparison takes it as equal to 0.
                    if (sawResult || !smallUnsigned(result))
                        return false;
                    sawResult = true;
                } else if (key == "quality") {
                    if (sawQuality || !smallUnsigned(quality))
                        return false;
                    sawQuality = true;
                } else if (key == "value") {
                    // A value that is no object, such as null, is left to the parser as well.
                    if (sawValue || !valueObject(value))
                        return false;
                    sawValue = true;
                } else if (!skipScalar()) {
                    return false;
                }
            } while (take(','));
            if (!take('}'))
                return false;
        }
        Binding::Read read;
        // From here on the rules are those of ReadAnswerSax::readOf and must stay in step with
        // them.
        if (sawResult && result == 0) {
            read.answered = true;
            // Nothing is held here when the type was missing or unknown or the number out of
            // range; the read's value then stays empty, and good false.
            if (value)
                read.value = std::move(*value);
            if (sawQuality && quality <= 0xFFFF)
                read.quality = static_cast<std::uint16_t>(quality);
            read.good = !read.value.isEmpty() && (read.quality & opctk::QUALITY_GOOD) == opctk::QUALITY_GOOD;
        }
        // Added even when the item failed, to keep the positions and the count.
        reads_.push_back(std::move(read));
        return true;
    }

    // {"type":…, "value":…}: the value it stands for, nothing when the type
    // is unknown or missing. False for what the parser must judge.
    bool valueObject(std::optional<opctk::Variant>& out)
    {
        if (!take('{'))
            return false;
        std::string_view typeName;
        bool sawType = false, sawValue = false;
        const char* valueAt = nullptr;
        if (!take('}')) {
            do {
                std::string_view key;
                if (!keyThenColon(key))
                    return false;
                if (key == "type") {
                    if (sawType || !plainString(typeName))
                        return false;
                    sawType = true;
                } else if (key == "value") {
                    if (sawValue)
                        return false;
                    sawValue = true;
                    skipSpace();
                    // Only the place is noted for now: "type" may follow "value" in the object,
                    // and the text cannot be converted before the type is known.
                    valueAt = p_;
                    if (!skipScalar())
                        return false;
                } else if (!skipScalar()) {
                    return false;
                }
            } while (take(','));
            if (!take('}'))
                return false;
        }
        out.reset();
        // True with nothing in out is a verdict: the item has no value, and the scan goes on with
        // the next one.
        if (!sawType || !sawValue)
            return true;
        const auto type = opctk::varTypeFromName(typeName);
        if (!type)
            return true;
        // Goes back to the noted value to read it by its type, then returns to the end of the
        // object, from where item() continues.
        const char* after = p_;
        p_ = valueAt;
        const bool known = variant(*type, out);
        p_ = after;
        return known;
    }

    // The value at p_ as `type`; false for what the parser must judge.
    bool variant(opctk::VarType type, std::optional<opctk::Variant>& out)
    {
        using opctk::Variant;
        switch (type) {
        case opctk::VT_EMPTY:
            if (!literal("null"))
                return false;
            out = Variant();
            return true;
        case opctk::VT_BOOL: {
            bool b = false;
            if (!literalBool(b))
                return false;
            out = Variant::boolean(b);
            return true;
        }
        case opctk::VT_UI1:
        case opctk::VT_UI2:
        case opctk::VT_UI4: {
            std::uint64_t u = 0;
            if (!smallUnsigned(u))
                return false;
            const std::uint64_t max = type == opctk::VT_UI1   ? 0xFF
                                      : type == opctk::VT_UI2 ? 0xFFFF
                                                              : 0xFFFFFFFFu;
            // A number too large for its type, such as 256 for VT_UI1, leaves out empty but is
            // still judged, so the result is true.
            if (u <= max)
                out = type == opctk::VT_UI1   ? Variant::ui1(static_cast<std::uint8_t>(u))
                      : type == opctk::VT_UI2 ? Variant::ui2(static_cast<std::uint16_t>(u))
                                              : Variant::ui4(static_cast<std::uint32_t>(u));
            return true;
        }
        case opctk::VT_R4: {
            std::string_view text;
            const Number kind = number(text);
            // An exponent or a longer text is left to the parser; the limit also lets the integer
            // form below fit into 64 bits with its sign.
            if (kind == Number::Bad || text.size() > 18 || text.find_first_of("eE") != std::string_view::npos)
                return false;
            double d = 0;
            // Without a point the number is read as an integer, so that -0 becomes plain 0, where
            // reading it as a double would give a negative zero.
            if (text.find('.') == std::string_view::npos) {
                std::int64_t i = 0;
                std::from_chars(text.data(), text.data() + text.size(), i);
                d = static_cast<double>(i);
            } else if (std::from_chars(text.data(), text.data() + text.size(), d).ec != std::errc()) {
                return false;
            }
            // Converting a double outside the range of float would be undefined.
            if (std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max())
                out = Variant::r4(static_cast<float>(d));
            return true;
        }
        case opctk::VT_BSTR: {
            std::string_view text;
            if (!plainString(text))
                return false;
            // Copied, because the Read lives on after the answer line is gone.
            out = Variant::bstr(std::string(text));
            return true;
        }
        }
        // Reached for a type without a case above, which the parser must judge.
        return false;
    }

    // The one position all the methods share. After a false it stays where the scan stopped, so a
    // scanner serves for a single parse.
    const char* p_;
    const char* end_;
    std::vector<Binding::Read> reads_;
};

}  // namespace

std::optional<std::vector<Binding::Read>> parseReadAnswer(std::string_view line, std::size_t expected)
{
    // Tests the outer optional only: a rejected answer is a verdict too and is returned as nothing
    // without trying the parser.
    if (auto verdict = FastReadAnswer(line, expected).parse(expected))
        return std::move(*verdict);
    // Starts over from the first byte; what the scanner had gathered is gone with it.
    return parseReadAnswerByDocument(line, expected);
}

std::optional<std::vector<Binding::Read>> parseReadAnswerByDocument(std::string_view line,
                                                                    std::size_t expected)
{
    ReadAnswerSax sax;
    sax.reads.reserve(expected);
    // A differing count rejects the whole answer: with one item missing, the reads after it would
    // be credited to the wrong ids.
    if (!json::sax_parse(line.begin(), line.end(), &sax) || !sax.ok || !sax.sawItems ||
        sax.reads.size() != expected)
        return std::nullopt;
    // A member of a local object is not moved by itself on return; without the move the reads
    // would be copied.
    return std::move(sax.reads);
}

}  // namespace opcbind
