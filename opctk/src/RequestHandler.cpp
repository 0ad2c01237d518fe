/*
 * Turns one request line into one answer line. handle() checks the nesting, parses the line and
 * passes the object to dispatch(), which picks browse, read, write or status by the "op" member
 * and calls Services. The operations check their input and throw BadRequest, which handle() turns
 * into an error answer carrying the request's id. Browse, write and status build a JSON object
 * that dispatch() completes with id and ok; read returns its finished text directly.
 */
#include "opctk/RequestHandler.h"

#include "ReadAnswer.h"
#include "opctk/Text.h"
#include "opctk/ValueJson.h"

namespace opctk {

namespace {

using json = nlohmann::json;

// A request that cannot be served; becomes an error answer.
struct BadRequest {
    std::string message;
};

// Far deeper than any request of the protocol; a deeper one would make the
// recursive copy and serialisation of its values overrun the thread's stack.
constexpr int kMaxNesting = 64;

// True when arrays and objects nest deeper than the limit (texts are skipped).
bool nestedTooDeeply(std::string_view line)
{
    // A plain scan over the characters, with no parsing. In {"a":"[["} the brackets inside the
    // text do not count, so the depth reaches 1. The escaped flag keeps \" from ending a text.
    int depth = 0;
    bool inText = false, escaped = false;
    for (char c : line) {
        if (inText) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            // Level 64 still passes; the 65th open bracket refuses the line.
            if (++depth > kMaxNesting)
                return true;
        } else if (c == ']' || c == '}') {
            // Surplus closing brackets take the depth below zero. Such a line is not valid JSON
            // and is refused by the parse.
            --depth;
        }
    }
    return false;
}

// An object with the one member. Answers are built member by member rather
// than from initializer lists, which copy every value once more (a good part
// of a read's cost on the server).
json objectWith(const char* name, json value)
{
    json object(json::value_t::object);
    object[name] = std::move(value);
    return object;
}

const json& member(const json& request, const char* name)
{
    // The shared null gives the returned reference something to refer to when the member is
    // absent. To the callers a missing member and an explicit null therefore look the same.
    static const json none;
    auto it = request.find(name);
    return it == request.end() ? none : *it;
}

}  // namespace

// Indent -1 keeps the answer on one line, which the transport needs because a newline ends an
// answer. With the replace handler, bytes that are not UTF-8 become a replacement character; the
// library's default would throw on them.
std::string dumpAnswer(const json& answer)
{
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

RequestHandler::RequestHandler(const Services& services, StatusProvider status)
    : services_(services), status_(std::move(status))
{}

// Also called by the transport with a null id, for refusals that belong to no parsed request.
std::string RequestHandler::errorAnswer(const json& id, std::string_view message)
{
    return dumpAnswer({{"id", id}, {"ok", false}, {"error", message}});
}

std::string RequestHandler::handle(std::string_view line, std::uint32_t session, const Peer& peer) const
{
    // Declared outside the try block so that the catch handlers can still echo it. It is null
    // until the request has been parsed.
    json id;
    try {
        // Must come before the parse, which would already build the nested values.
        if (nestedTooDeeply(line))
            return errorAnswer(nullptr, "request nested too deeply");
        // With exceptions off, a syntax error gives a discarded value, tested next, instead of a
        // throw.
        json request = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
        if (request.is_discarded())
            return errorAnswer(nullptr, "malformed JSON");
        if (!request.is_object())
            return errorAnswer(nullptr, "request is not a JSON object");
        // A copy, since request is gone by the time a catch handler runs. It is taken before the
        // ready() check so that a "not ready" answer can be matched to its request.
        id = member(request, "id");
        if (!ready())
            return errorAnswer(id, "not ready");
        return dispatch(request, id, session, peer);
    } catch (const BadRequest& e) {
        return errorAnswer(id, e.message);
    } catch (const std::exception& e) {
        return errorAnswer(id, std::string("internal error: ") + e.what());
    }
}

std::string RequestHandler::dispatch(json& request, const json& id, std::uint32_t session,
                                     const Peer& peer) const
{
    const json& op = member(request, "op");
    if (!op.is_string())
        throw BadRequest{"missing op"};
    // Borrows the text inside request without copying it.
    const auto& name = op.get_ref<const std::string&>();
    // A read may carry thousands of items: its answer is written as text.
    if (name == "read")
        return read(request, id, session);
    json answer;
    if (name == "browse")
        answer = browse(request);
    else if (name == "write")
        answer = write(request, session, peer);
    else if (name == "status")
        answer = objectWith("status", status_ ? status_() : json::object());
    else
        throw BadRequest{"unknown op"};
    // Added after the operation has succeeded; one that throws leaves its partial answer behind
    // and gets an error answer instead.
    answer["id"] = id;
    answer["ok"] = true;
    return dumpAnswer(answer);
}

json RequestHandler::browse(const json& request) const
{
    const json& path = member(request, "path");
    if (!path.is_null() && !path.is_string())
        throw BadRequest{"path must be a text"};
    // A missing or null path becomes the empty text, which Services::browse takes as the root.
    auto entries = services_.browse(path.is_string() ? path.get<std::string>() : std::string());
    if (!entries)
        throw BadRequest{"unknown folder"};
    json children = json::array();
    for (const auto& e : *entries)
        children.push_back({{"name", sanitizeUtf8(e.name)},
                            {"itemId", sanitizeUtf8(e.itemId)},
                            {"folder", e.folder},
                            {"type", varTypeName(e.datatype)},
                            {"access", e.accessRights}});
    return objectWith("children", std::move(children));
}

std::string RequestHandler::read(json& request, const json& id, std::uint32_t session) const
{
    auto itemsIt = request.find("items");
    if (itemsIt == request.end() || !itemsIt->is_array())
        throw BadRequest{"items must be a list"};
    // All ids are checked before Services is called, so one item that is not a text refuses the
    // whole read.
    std::vector<std::string> ids;
    ids.reserve(itemsIt->size());
    for (auto& item : *itemsIt) {
        if (!item.is_string())
            throw BadRequest{"items must be item ids"};
        ids.push_back(std::move(item.get_ref<std::string&>()));  // the request is not used again
    }
    // Absent or null means cache. A number or another value that is not a text equals neither word
    // and is refused as an unknown source.
    const json& source = member(request, "source");
    ReadSource from = ReadSource::Cache;
    if (source == "device")
        from = ReadSource::Device;
    else if (!source.is_null() && source != "cache")
        throw BadRequest{"unknown source"};
    return readAnswer(id, services_.read(std::move(ids), session, from));
}

json RequestHandler::write(const json& request, std::uint32_t session, const Peer& peer) const
{
    const json& items = member(request, "items");
    if (!items.is_array())
        throw BadRequest{"items must be a list"};
    // The whole list is checked before services_.write() is called: an item without a text id
    // refuses the request with nothing written. A bad value, by contrast, fails just its own item.
    std::vector<WriteItem> writes;
    writes.reserve(items.size());
    for (const auto& item : items) {
        if (!item.is_object() || !member(item, "id").is_string())
            throw BadRequest{"write items need an id"};
        // A value that does not parse stays empty and is refused per item.
        auto value = variantFromJson(member(item, "value"));
        writes.push_back({item["id"].get<std::string>(), value ? *value : Variant()});
    }
    const auto results = services_.write(writes, session, peer);
    json out = json::array();
    // Results are matched to items by position, which works because Services::write returns one
    // result for each item in the same order.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        json item = objectWith("id", writes[i].itemId);
        item["result"] = resultCodeToWire(results[i].result);
        // A reason is added only when the item failed, so its absence goes with S_OK.
        if (results[i].result != S_OK)
            item["reason"] = reasonText(results[i].failure);
        out.push_back(std::move(item));
    }
    return objectWith("items", std::move(out));
}

}  // namespace opctk
