/*
 * Sends request lines to a RequestHandler over a small test namespace and checks the JSON answers:
 * errors, readiness, reads from cache and device, writes, and failure reasons. Most tests go
 * through the fixture's ask, which parses the answer line; the last one compares raw bytes
 * instead. The value conversion between Variant and JSON is also tested by itself, without a
 * handler.
 */
#include <gtest/gtest.h>

#include "opctk/RequestHandler.h"
#include "opctk/ValueJson.h"
#include "support/TestNamespace.h"

using namespace opctk;
using namespace opctk::test;
using json = nlohmann::json;

namespace {

// Member order matters: services is built from creator and root, and handler from services, so
// each must be declared after what it uses. They are destroyed in the reverse order.
class RequestHandlerTest : public ::testing::Test {
protected:
    RequestHandlerTest()
        : services(creator, root), handler(services, [] {
              return json{{"state", "running"}};
          })
    {
        // The root is still empty when services receives it, so the items must be found by looking
        // into root at the time of a request.
        buildTestNamespace(root);
        // Without this the requests would be answered with "not ready", as NotReadyUntilReady
        // shows.
        handler.setReady(true);
    }
    // json::parse throws on text that is not JSON, so each use also checks that the answer line is
    // well formed.
    json ask(const std::string& line) { return json::parse(handler.handle(line, 1)); }

    TestCreator creator;
    DaAddressSpaceRoot root;
    Services services;
    RequestHandler handler;
};

}  // namespace

TEST_F(RequestHandlerTest, BadRequestsGetErrorAnswers)
{
    // The first two lines yield no id, one being cut short and the other a list, so the answer's
    // id is null. In the other cases the id must come back with the error, even when op is
    // missing.
    struct Case {
        const char* line;
        json id;
        const char* error;
    } cases[] = {
        {"{\"op\":\"read\"", nullptr, "malformed JSON"},
        {"[1,2]", nullptr, "request is not a JSON object"},
        {"{\"id\":3,\"op\":\"fly\"}", 3, "unknown op"},
        {"{\"id\":\"a\"}", "a", "missing op"},
        {"{\"id\":4,\"op\":\"read\",\"items\":\"Status.CAN\"}", 4, "items must be a list"},
        {"{\"id\":5,\"op\":\"read\",\"items\":[1]}", 5, "items must be item ids"},
        {"{\"id\":6,\"op\":\"write\",\"items\":[{\"value\":1}]}", 6, "write items need an id"},
        {"{\"id\":7,\"op\":\"browse\",\"path\":\"nowhere\"}", 7, "unknown folder"},
        {"{\"id\":8,\"op\":\"read\",\"source\":\"disk\",\"items\":[]}", 8, "unknown source"},
        {"{\"id\":9,\"op\":\"read\",\"source\":1,\"items\":[]}", 9, "unknown source"},
    };
    for (const auto& c : cases) {
        // Kept non-const on purpose: operator[] then gives null for a missing member, and the
        // comparison fails cleanly. On a const json a missing key is undefined behaviour.
        json a = ask(c.line);
        EXPECT_EQ(a["ok"], false) << c.line;
        EXPECT_EQ(a["id"], c.id) << c.line;
        EXPECT_EQ(a["error"], c.error) << c.line;
    }
}

TEST_F(RequestHandlerTest, NotReadyUntilReady)
{
    handler.setReady(false);
    json a = ask(R"({"id":1,"op":"status"})");
    EXPECT_EQ(a["error"], "not ready");
    handler.setReady(true);
    a = ask(R"({"id":1,"op":"status"})");
    EXPECT_EQ(a["ok"], true);
    EXPECT_EQ(a["status"]["state"], "running");
}

TEST_F(RequestHandlerTest, ReadAnswerCarriesTypedValuesQualityAndTime)
{
    json a = ask(R"({"id":9,"op":"read","items":["can0.ma05.Status","Status.CAN","can0.x"]})");
    ASSERT_EQ(a["ok"], true);
    EXPECT_EQ(a["id"], 9);
    const json& items = a["items"];
    // Asserted before the indexing below, because reading past the end of a const json array is
    // undefined.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["value"], (json{{"type", "UI2"}, {"value", 0x1234}}));
    EXPECT_EQ(items[0]["quality"], 0xC0);
    EXPECT_EQ(items[0]["timestamp"], platform::fileTimeFromUnixMs(1700000000000LL));
    EXPECT_EQ(items[1]["value"], (json{{"type", "BSTR"}, {"value", "OK"}}));
    // E_FAIL travels as an unsigned number, 2147500037, and not as the negative value a signed
    // 32-bit result would print.
    EXPECT_EQ(items[2]["result"], 0x80004005u);
    EXPECT_FALSE(items[2].contains("value"));
}

TEST_F(RequestHandlerTest, AReadFromTheDeviceAsksTheDeviceForEachItem)
{
    // Sets only what the device would answer. The cached value stays 0x1234, which the default and
    // "cache" reads at the end still expect after the device read has returned 0x4321.
    testItem(root, "can0.ma05.Status")->setDeviceValue(Variant::ui2(0x4321));
    json a =
        ask(R"({"id":1,"op":"read","source":"device","items":["can0.ma05.Status","can0.ma05.SerialNumber",
        "can0.ma05.ch00.VSet#100","can0.x"]})");
    ASSERT_EQ(a["ok"], true);
    const json& items = a["items"];
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0]["value"], (json{{"type", "UI2"}, {"value", 0x4321}}));
    EXPECT_EQ(items[1]["reason"], "no device read");
    EXPECT_EQ(items[2]["value"], (json{{"type", "BSTR"}, {"value", "V"}})) << "properties as in any read";
    EXPECT_EQ(items[3]["reason"], "unknown item");
    // "cache" is the default.
    for (const char* line : {R"({"op":"read","items":["can0.ma05.Status"]})",
                             R"({"op":"read","source":"cache","items":["can0.ma05.Status"]})"})
        EXPECT_EQ(ask(line)["items"][0]["value"]["value"], 0x1234) << line;
}

TEST_F(RequestHandlerTest, WriteAnswersResultPerItem)
{
    // One good write, then three that must fail alone: a value object without its value, 70000
    // where UI2 ends at 65535, and an item that is read-only.
    json a = ask(R"({"id":2,"op":"write","items":[
        {"id":"can0.ma05.ch00.VSet","value":{"type":"R4","value":100.5}},
        {"id":"can0.ma05.ch00.VSet","value":{"type":"R4"}},
        {"id":"can0.ma05.ch00.Control","value":{"type":"UI2","value":70000}},
        {"id":"Status.CAN","value":{"type":"BSTR","value":"x"}}]})");
    ASSERT_EQ(a["ok"], true);
    const json& items = a["items"];
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0]["result"], 0);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(items[i]["result"], 0x80004005u) << i;
    // 100.5 has an exact float form, so the comparison needs no tolerance.
    EXPECT_EQ(testItem(root, "can0.ma05.ch00.VSet")->value().value(), Variant::r4(100.5f));
}

TEST_F(RequestHandlerTest, FailedItemsCarryTheirReason)
{
    // These two items pass the checks on id, access and type, and are then refused by the item
    // itself with the given reason. This shows that such a reason also reaches the answer.
    testItem(root, "can0.ma05.ch01.VSet")->refuseWrites(ItemFailure::DeviceNotConnected);
    testItem(root, "can0.ma05.ch01.Control")->refuseWrites(ItemFailure::QueueFull);
    json read = ask(R"({"id":1,"op":"read","items":["can0.ma09.VSet","can0.ma05","can0.ma05.ch00.VSet#999",
        "can0.ma05.ch00.VSet#100"]})");
    json write = ask(R"({"id":2,"op":"write","items":[
        {"id":"can0.ma09.VSet","value":{"type":"R4","value":1}},
        {"id":"can0.ma05.ch00","value":{"type":"R4","value":1}},
        {"id":"Status.CAN","value":{"type":"BSTR","value":"x"}},
        {"id":"can0.ma05.ch00.VSet#100","value":{"type":"BSTR","value":"kV"}},
        {"id":"can0.ma05.ch00.Control","value":{"type":"BSTR","value":"many"}},
        {"id":"can0.ma05.ch01.VSet","value":{"type":"R4","value":1}},
        {"id":"can0.ma05.ch01.Control","value":{"type":"UI2","value":1}},
        {"id":"can0.ma05.ch00.Control","value":{"type":"UI2","value":1}}]})");
    // Read item 3 and write item 7 succeed and are left out. Indexing "reason" on these non-const
    // documents would insert a null member there and upset the contains checks below.
    const std::vector<json> reasons = {read["items"][0]["reason"],  read["items"][1]["reason"],
                                       read["items"][2]["reason"],  write["items"][0]["reason"],
                                       write["items"][1]["reason"], write["items"][2]["reason"],
                                       write["items"][3]["reason"], write["items"][4]["reason"],
                                       write["items"][5]["reason"], write["items"][6]["reason"]};
    EXPECT_EQ(reasons, (std::vector<json>{"unknown item", "folder", "unknown item", "unknown item", "folder",
                                          "read-only", "property", "value cannot be converted",
                                          "device not connected", "queue full"}));
    // A reason must be present exactly when the result is not zero, so a successful item must not
    // carry one.
    for (const json& item : read["items"])
        EXPECT_EQ(item.contains("reason"), item["result"] != 0) << item;
    for (const json& item : write["items"])
        EXPECT_EQ(item.contains("reason"), item["result"] != 0) << item;
    EXPECT_EQ(write["items"][7]["result"], 0);
}

TEST_F(RequestHandlerTest, LatinOneBytesInTextsStillGiveValidJson)
{
    // 0xB5 alone is not valid UTF-8. It must leave as the two bytes C2 B5. The literal is split
    // because the hex escape would otherwise take in the A as a further digit.
    testItem(root, "can0.ma05.Name")
        ->setValue(Variant::bstr("\xB5"
                                 "A"));
    json a = ask(R"({"id":1,"op":"read","items":["can0.ma05.Name"]})");
    EXPECT_EQ(a["items"][0]["value"]["value"], "\xC2\xB5"
                                               "A");
}

TEST(ValueJson, RoundTripsAndRejectsValuesThatDoNotFit)
{
    // The integers are the largest of their types, 255, 65535 and 4294967295, so a limit that is
    // one too low would show up here. The empty Variant must survive the trip too.
    for (const Variant& v : {Variant(), Variant::r4(-2.5f), Variant::boolean(true), Variant::ui1(255),
                             Variant::ui2(65535), Variant::ui4(4294967295u), Variant::bstr("x y")}) {
        auto back = variantFromJson(variantToJson(v));
        // Stops the test before the dereference below if the conversion gave nothing.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, v);
    }
    // Each text breaks one rule: out of range (256, -1, and 1e300, which is beyond a float's
    // 3.4e38), a fraction for an integer, a number for a BOOL, a text for an R4, an unknown type,
    // no type, and no object at all. No value is clamped or rounded to make it fit.
    for (const char* bad :
         {R"({"type":"UI1","value":256})", R"({"type":"UI2","value":-1})", R"({"type":"UI4","value":1.5})",
          R"({"type":"BOOL","value":1})", R"({"type":"R4","value":"1"})", R"({"type":"R4","value":1e300})",
          R"({"type":"I8","value":1})", R"({"value":1})", R"(5)"})
        EXPECT_FALSE(variantFromJson(json::parse(bad))) << bad;
}

TEST_F(RequestHandlerTest, DeeplyNestedRequestIsRefused)
{
    // Deep enough that code recursing once per level could exhaust the stack. The nesting is tried
    // both in the id and in the items, as the limit must hold wherever the brackets stand.
    const int depth = 400000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    for (const std::string& line : {"{\"id\":" + nested + ",\"op\":\"status\"}",
                                    "{\"id\":1,\"op\":\"read\",\"items\":" + nested + "}"}) {
        json a = ask(line);
        EXPECT_EQ(a["ok"], false);
        EXPECT_EQ(a["error"], "request nested too deeply");
    }
    // Modest nesting stays allowed, and a nested id is returned unchanged.
    EXPECT_EQ(ask("{\"id\":[[1]],\"op\":\"status\"}")["id"], json::parse("[[1]]"));
    // Brackets inside a text do not count.
    const json textId = "\\\"" + std::string(100, '[');
    // The id starts with a backslash and a quote, which dump writes as two escapes in a row. A
    // bracket counter that misread them would think the text had ended and count the 100 brackets
    // after it.
    EXPECT_EQ(ask(json{{"id", textId}, {"op", "status"}}.dump())["ok"], true);
}

TEST_F(RequestHandlerTest, AnswerLinesKeepTheirBytes)
{
    // Members in name order, no spaces, numbers as the protocol has always sent them.
    const struct {
        // Compared as raw text, since parsing would hide member order and spacing. In these
        // answers 192 is 0xC0, 4660 is 0x1234 and 2147500037 is 0x80004005.
        const char* request;
        const char* answer;
    } cases[] = {
        {R"({"id":2,"op":"read","items":["can0.ma05.ch00.VSet","can0.ma05.Status","can0.nope"]})",
         R"({"id":2,"items":[{"id":"can0.ma05.ch00.VSet","quality":192,"result":0,"timestamp":133444736000000000,)"
         R"("value":{"type":"R4","value":12.5}},{"id":"can0.ma05.Status","quality":192,"result":0,)"
         R"("timestamp":133444736000000000,"value":{"type":"UI2","value":4660}},)"
         R"({"id":"can0.nope","reason":"unknown item","result":2147500037}],"ok":true})"},
        {R"({"id":"w","op":"write","items":[{"id":"can0.ma05.ch00.Group","value":{"type":"UI1","value":3}},)"
         R"({"id":"can0.ma05.Status","value":{"type":"UI2","value":1}}]})",
         R"({"id":"w","items":[{"id":"can0.ma05.ch00.Group","result":0},)"
         R"({"id":"can0.ma05.Status","reason":"read-only","result":2147500037}],"ok":true})"},
        {R"({"id":3,"op":"status"})", R"({"id":3,"ok":true,"status":{"state":"running"}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handler.handle(c.request, 1), c.answer) << c.request;
}
