// The library's parser of read answers against the general JSON parser it
// falls back on: both must take every line alike, whether the quick pass over
// the text takes it or leaves it to the other.
#include <gtest/gtest.h>

#include <string>

#include "ReadAnswer.h"
#include "opctk/ValueJson.h"
#include "support/TestNamespace.h"

namespace {

using Reads = std::optional<std::vector<opcbind::Binding::Read>>;

// Turns a parse result into one text, so a single string comparison covers whether there is an
// answer, how many reads it has, their order and each compared field. Values enter through their
// JSON form, not through Variant's own equality.
std::string describe(const Reads& reads)
{
    // A refused answer needs its own words: an accepted answer with no items gives an empty text,
    // and the two must not compare equal.
    if (!reads)
        return "no answer";
    std::string out;
    for (const auto& r : *reads)
        out += "[" + opctk::variantToJson(r.value).dump() + " good " + std::to_string(r.good) + " answered " +
               std::to_string(r.answered) + " quality " + std::to_string(r.quality) + "]";
    return out;
}

// Checks agreement only, not which result is right: two refusals pass, and so would the same wrong
// value from both. The expectation is non-fatal, so one differing line does not stop the rest from
// being checked.
void expectAlike(const std::string& line, std::size_t expected)
{
    const Reads quick = opcbind::parseReadAnswer(line, expected);
    const Reads general = opcbind::parseReadAnswerByDocument(line, expected);
    EXPECT_EQ(describe(quick), describe(general)) << line << " (" << expected << " items)";
}

TEST(ReadAnswer, TakesEveryLineAsTheGeneralParserDoes)
{
    // Pastes value and extra in as raw JSON text, without quoting or checking, which is how
    // malformed fragments get into a line. item("7") ends in "value":7}, while a BSTR has to bring
    // its own quotes. extra stands between two commas, so an empty one would itself break the
    // JSON.
    const auto item = [](const std::string& value, const std::string& extra = R"("quality":192,"result":0)") {
        return R"({"id":"a.b",)" + extra + R"(,"timestamp":"2026-12-18T10:00:00.000Z","value":)" + value +
               "}";
    };
    // Also pastes raw text: items is the inside of the array, with its commas already in place,
    // and head holds the members before it, by default the id and ok.
    const auto answer = [](const std::string& items, const std::string& head = R"("id":3,"ok":true)") {
        return "{" + head + R"(,"items":[)" + items + "]}";
    };
    // Each alone in an answer, and all in one: a single odd item leaves the
    // whole answer to the general parser.
    const std::string items[] = {
        // The server's own form, every type.
        item(R"({"type":"R4","value":12.25})"),
        item(R"({"type":"BOOL","value":true})"),
        item(R"({"type":"BSTR","value":"480123 X"})"),
        item(R"({"type":"UI1","value":255})"),
        item(R"({"type":"UI2","value":65535})"),
        item(R"({"type":"UI4","value":4294967295})"),
        item(R"({"type":"EMPTY","value":null})"),
        // Numbers of R4 in every form, the bounds of float.
        item(R"({"type":"R4","value":-0})"),
        item(R"({"type":"R4","value":-0.0})"),
        item(R"({"type":"R4","value":1e3})"),
        item(R"({"type":"R4","value":0.1})"),
        item(R"({"type":"R4","value":-17})"),
        item(R"({"type":"R4","value":16777217})"),
        item(R"({"type":"R4","value":3.4028235677973366e38})"),
        item(R"({"type":"R4","value":340282356779733661637539395458142568448.0})"),
        item(R"({"type":"R4","value":123456789012345678901})"),
        // Values beyond their type or of another form.
        item(R"({"type":"UI1","value":256})"),
        item(R"({"type":"UI2","value":65536})"),
        item(R"({"type":"UI2","value":-1})"),
        item(R"({"type":"UI4","value":4294967296})"),
        item(R"({"type":"UI1","value":1.0})"),
        item(R"({"type":"BOOL","value":1})"),
        item(R"({"type":"BSTR","value":5})"),
        item(R"({"type":"EMPTY","value":0})"),
        // Types unknown or missing, values missing or of another form.
        item(R"({"type":"I8","value":1})"),
        item(R"({"value":1})"),
        item(R"({"type":"UI1"})"),
        item("null"),
        item("7"),
        item(R"({"type":"UI1","value":[1]})"),
        item(R"({"type":"UI1","value":1,"unit":"V"})"),
        item(R"({"type":"U\u00491","value":1})"),
        item(R"({})"),
        // Results and qualities.
        item(R"({"type":"UI1","value":1})", R"("quality":0,"result":0)"),
        item(R"({"type":"UI1","value":1})", R"("quality":192,"result":3221225476)"),
        item(R"({"type":"UI1","value":1})", R"("quality":65535,"result":0)"),
        item(R"({"type":"UI1","value":1})", R"("quality":65728,"result":0)"),
        item(R"({"type":"UI1","value":1})", R"("quality":-1,"result":0.0)"),
        item(R"({"type":"UI1","value":1})", R"("quality":"192","result":null)"),
        item(R"({"type":"UI1","value":1})", R"("result":0)"),
        item(R"({"type":"UI1","value":1})", R"("quality":192)"),
        item(R"({"type":"UI1","value":1})", R"("quality":192,"result":0,"result":1)"),
        // Texts: escapes, other scripts, control characters.
        item(R"({"type":"BSTR","value":"a\"b\\c\u00e9\n"})"),
        item(R"({"type":"BSTR","value":"Grüße"})"),
        item(R"({"type":"BSTR","value":""})"),
        item(R"({"type":"BSTR","value":"tab	in"})"),
        item(R"({"type":"BSTR","value":"\x"})"),
        // Entries that are no item, and broken ones.
        "7",
        R"("x")",
        "null",
        "[]",
        item(R"({"type":"UI1","value":01})"),
        item(R"({"type":"UI1","value":1},)"),
        item(R"({"type":"BSTR","value":"open)"),
    };
    std::vector<std::string> lines;
    std::string all;
    for (const std::string& i : items) {
        lines.push_back(answer(i));
        // Here the entry follows a well-formed one, so a parser that gives up on it has already
        // passed a good item. This shows whether a read taken before giving up leaks into the
        // result.
        lines.push_back(answer(item(R"({"type":"UI1","value":1})") + "," + i));
        all += (all.empty() ? "" : ",") + i;
    }
    lines.push_back(answer(all));
    // Answers as a whole.
    const std::string one = item(R"({"type":"UI1","value":1})");
    // The list type is spelled out because the entries mix plain literals with std::string, and a
    // bare braced list of mixed types cannot be deduced in a range-for.
    for (const std::string& line : std::initializer_list<std::string>{
             " { \"ok\" : true ,\n\"items\" : [ { \"result\" : 0 , \"quality\" : 192 , \"value\" : { "
             "\"type\" : "
             "\"BOOL\" , \"value\" : false } } ] } \r\n",
             answer(one, R"("id":3,"ok":false)"),
             answer(one, R"("ok":1)"),
             answer(one, R"("id":{"n":1},"ok":true)"),
             answer(one, R"("ok":true,"ok":false)"),
             answer(one, R"("error":"busy","ok":true)"),
             std::string(R"({"id":3,"ok":true})"),
             std::string(R"({"id":3,"ok":true,"items":{}})"),
             std::string(R"({"ok":true,"items":[],"items":[{"result":0}]})"),
             answer(one) + " x",
             "\xEF\xBB\xBF" + answer(one),
             std::string(),
             std::string("[]"),
         })
        lines.push_back(line);
    // The lines built from the table hold one entry or two, so a count of 1 or 2 can fit them,
    // while 0 and 3 test how both parsers treat a count that does not match.
    for (const std::string& line : lines)
        for (std::size_t expected = 0; expected <= 3; ++expected)
            expectAlike(line, expected);
    // The loop stops at 3, so the line with all the entries gets its matching count only here.
    expectAlike(answer(all), std::size(items));
}

// Unlike the test above, this one also pins the values themselves, so both parsers being wrong in
// the same way would show.
TEST(ReadAnswer, TakesTheServersAnswersAlike)
{
    // The server's request handler makes the answers, of every item kind and of
    // items that are missing.
    opctk::test::TempDir dir;
    // Declared after dir and so destroyed before it: the socket's directory outlives the server.
    opctk::test::TestServer server(dir.file("opc.sock"));
    ASSERT_EQ(server.start(), 0);
    // Calls the handler directly, so the line does not pass through the socket. The order of the
    // ids matters, as the checks below pick reads by position.
    const std::string line = server.handler().handle(
        R"({"id":1,"op":"read","items":["can0.ma05.Name","can0.ma05.ch00.On","can0.ma05.ch00.VSet",)"
        R"("can0.ma05.Status","can0.ma05.SerialNumber","can0.ma05.ch00.Group","can0.ma05.nothing",)"
        R"("Status.CAN"]})",
        1);
    const Reads reads = opcbind::parseReadAnswer(line, 8);
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(reads) << line;
    EXPECT_EQ((*reads)[0].value, opctk::Variant::bstr("EHS 8060n"));
    EXPECT_EQ((*reads)[1].value, opctk::Variant::boolean(false));
    // 12.5 has an exact float form, so plain equality holds without a tolerance.
    EXPECT_EQ((*reads)[2].value, opctk::Variant::r4(12.5f));
    EXPECT_EQ((*reads)[3].value, opctk::Variant::ui2(0x1234));
    EXPECT_EQ((*reads)[4].value, opctk::Variant::ui4(5001));
    EXPECT_EQ((*reads)[5].value, opctk::Variant::ui1(0));
    // The id that names nothing keeps its place as an unanswered read and does not void the
    // answer, so position 7 still belongs to Status.CAN.
    EXPECT_FALSE((*reads)[6].answered);
    EXPECT_TRUE((*reads)[7].good);
    expectAlike(line, 8);
}

}  // namespace
