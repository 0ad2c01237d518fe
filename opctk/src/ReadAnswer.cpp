#include "ReadAnswer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "opctk/RequestHandler.h"
#include "opctk/Text.h"
#include "opctk/ValueJson.h"

namespace opctk {

namespace {

bool isPlainText(std::string_view text)
{
    for (char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

// A quoted text. Printable ASCII is written here; anything else (control
// characters, UTF-8, malformed bytes) is left to the JSON library so its
// escapes and replacements stay exactly as in every other answer.
void appendText(std::string& out, std::string_view text)
{
    if (!isPlainText(text)) {
        out += dumpAnswer(nlohmann::json(std::string(text)));
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

template <typename Unsigned>
void appendNumber(std::string& out, Unsigned n)
{
    std::array<char, 24> buffer;
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n).ptr;
    out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

// As the JSON library prints a number with a fraction (shortest text that
// reads back the same; null when not finite).
void appendFloat(std::string& out, double d)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    std::array<char, 64> buffer;
    const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
    out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

// {"type":"R4","value":12.5}, as variantToJson prints it.
void appendVariant(std::string& out, const Variant& v)
{
    out += "{\"type\":\"";
    out += varTypeName(v.type());
    out += "\",\"value\":";
    switch (v.type()) {
    case VT_R4:
        appendFloat(out, static_cast<double>(v.asR4()));
        break;
    case VT_BOOL:
        out += v.asBool() ? "true" : "false";
        break;
    case VT_UI1:
        appendNumber(out, v.asUI1());
        break;
    case VT_UI2:
        appendNumber(out, v.asUI2());
        break;
    case VT_UI4:
        appendNumber(out, v.asUI4());
        break;
    case VT_BSTR:
        appendText(out, sanitizeUtf8(v.asBstr()));
        break;
    default:
        out += "null";
        break;
    }
    out += '}';
}

}  // namespace

std::string readAnswer(const nlohmann::json& id, const std::vector<ReadResult>& results)
{
    std::string out;
    out.reserve(32 + results.size() * 128);
    out += "{\"id\":";
    out += dumpAnswer(id);
    out += ",\"items\":[";
    bool first = true;
    for (const ReadResult& r : results) {
        if (!first)
            out += ',';
        first = false;
        out += "{\"id\":";
        appendText(out, r.itemId);
        if (r.result == S_OK) {
            out += ",\"quality\":";
            appendNumber(out, r.value.quality());
            out += ",\"result\":";
            appendNumber(out, resultCodeToWire(r.result));
            out += ",\"timestamp\":";
            appendNumber(out, r.value.timestamp().fileTime());
            out += ",\"value\":";
            appendVariant(out, r.value.value());
        } else {
            out += ",\"reason\":";
            appendText(out, reasonText(r.failure));
            out += ",\"result\":";
            appendNumber(out, resultCodeToWire(r.result));
        }
        out += '}';
    }
    out += "],\"ok\":true}";
    return out;
}

}  // namespace opctk
