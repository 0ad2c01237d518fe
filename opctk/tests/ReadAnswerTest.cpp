/*
 * Checks that readAnswer writes the same bytes as a JSON document built member by member and
 * printed by dumpAnswer. The helpers good and failed make read results, and documentAnswer turns
 * them into the expected text. One test runs a table of awkward values, ids and failures through
 * both under several request ids.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ReadAnswer.h"
#include "opctk/RequestHandler.h"
#include "opctk/Text.h"
#include "opctk/ValueJson.h"

using namespace opctk;
using json = nlohmann::json;

namespace {

// The read answer as a JSON document prints it: what the text writer must match byte for byte.
std::string documentAnswer(const json& id, const std::vector<ReadResult>& results)
{
    json items = json::array();
    for (const auto& r : results) {
        json item;
        item["id"] = r.itemId;
        item["result"] = resultCodeToWire(r.result);
        // A good result carries value, quality and timestamp; any other carries a reason instead,
        // so the two sets of members do not mix.
        if (r.result == S_OK) {
            item["value"] = variantToJson(r.value.value());
            item["quality"] = r.value.quality();
            item["timestamp"] = r.value.timestamp().fileTime();
        } else {
            item["reason"] = reasonText(r.failure);
        }
        items.push_back(std::move(item));
    }
    return dumpAnswer({{"id", id}, {"items", std::move(items)}, {"ok", true}});
}

ReadResult good(std::string id, Variant v, std::uint16_t quality = QUALITY_GOOD,
                platform::FileTime ts = 133444736000000000ULL)
{
    ReadResult r;
    r.itemId = std::move(id);
    r.result = S_OK;
    r.value = ValueQT(std::move(v), quality, DateTime(ts));
    return r;
}

// Does not set result, so the item takes the reason branch above only as long as a fresh
// ReadResult does not start as S_OK.
ReadResult failed(std::string id, ItemFailure why)
{
    ReadResult r;
    r.itemId = std::move(id);
    r.failure = why;
    return r;
}

}  // namespace

TEST(ReadAnswer, TextIsTheBytesOfTheDocument)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The text has a nul in its middle, so its length must come from sizeof: 16 bytes less the
    // closing nul leaves 15. Built from the bare pointer it would end after "nul".
    const char control[] = "tab\there\nnul\0\x1f\x7f";
    const std::vector<ReadResult> results = {
        good("a.R4", Variant::r4(12.5f)),
        good("a.Fraction", Variant::r4(0.1f)),
        good("a.Whole", Variant::r4(3.0f)),
        good("a.Negative", Variant::r4(-0.0f)),
        good("a.Large", Variant::r4(3.4e38f)),
        good("a.Tiny", Variant::r4(1e-30f)),
        good("a.NaN", Variant::r4(std::nanf(""))),
        good("a.Inf", Variant::r4(-inf)),
        good("a.True", Variant::boolean(true), 68, 0),
        good("a.False", Variant::boolean(false)),
        good("a.UI1", Variant::ui1(255)),
        good("a.UI2", Variant::ui2(0)),
        good("a.UI4", Variant::ui4(0xFFFFFFFFu), 0xFFFF, ~0ULL),
        good("a.Empty", Variant()),
        good("a.Text", Variant::bstr("He said \"ok\" \\ done")),
        good("a.Control", Variant::bstr(std::string(control, sizeof control - 1))),
        good("a.Latin1", Variant::bstr("\xb5"
                                       "A")),
        good("a.Utf8", Variant::bstr("\xc2\xb5"
                                     "A \xe2\x82\xac")),
        good("a.Broken", Variant::bstr("\xe2\x82")),
        good("", Variant::bstr("")),
        good("quote\"and\\slash", Variant::ui1(1)),
        good("caf\xc3\xa9", Variant::ui1(1)),
        failed("a.nope", ItemFailure::UnknownItem),
        failed("a", ItemFailure::Folder),
        failed("a.dev", ItemFailure::None),
    };
    // The braced pairs form an object given as b, a; the default json type keeps its members
    // sorted, so the expected text has a first.
    for (const json& id : {json(7), json("w\"1"), json(nullptr), json{{"b", 1}, {"a", "x"}}, json(-1.5)}) {
        EXPECT_EQ(readAnswer(id, results), documentAnswer(id, results)) << id.dump();
        // With no results the answer must still hold an empty items list.
        EXPECT_EQ(readAnswer(id, {}), documentAnswer(id, {})) << id.dump();
    }
}
