#include "Binding.h"

#include "ReadAnswer.h"

#include <thread>

#include "opctk/ValueJson.h"

namespace opcbind {

using json = nlohmann::json;

namespace {

Deadline deadlineFromNow()
{
    return std::chrono::steady_clock::now() + Binding::kTimeout;
}

constexpr Deadline kNoDeadline = Deadline::max();

// The member of an object, null when there is no such member or no object.
const json& field(const json& object, const char* name)
{
    // Never destroyed, like the binding: a call may still run while the process exits.
    static const json* const none = new json();
    if (!object.is_object())
        return *none;
    auto it = object.find(name);
    return it == object.end() ? *none : *it;
}

}  // namespace

Binding& Binding::instance()
{
    // Never destroyed: a client thread may still call while the process exits.
    static Binding* binding = new Binding();
    return *binding;
}

void Binding::init()
{
    Lane::Turn mainTurn(main_, kNoDeadline);
    Lane::Turn bulkTurn(bulk_, kNoDeadline);
    initialised_ = true;
}

void Binding::quit()
{
    // Waits for the calls in flight on both connections (each bounded by its
    // time-out); the calls after it fail.
    Lane::Turn mainTurn(main_, kNoDeadline);
    Lane::Turn bulkTurn(bulk_, kNoDeadline);
    initialised_ = false;
    mainTurn.connection().close();
    bulkTurn.connection().close();
}

Binding::Exchange Binding::exchange(Lane& lane, json& request, Deadline deadline)
{
    Exchange out;
    Lane::Turn turn(lane, deadline);
    if (!turn.taken())
        return out;
    if (!initialised_) {
        out.closed = true;
        return out;
    }
    out.answer = turn.connection().callForLine(request, deadline);
    out.refused = !out.answer && turn.connection().refused();
    out.full = out.refused && turn.connection().refusedAsFull();
    // The second connection is not kept: other clients may need the place.
    if (&lane == &bulk_)
        turn.connection().close();
    return out;
}

Binding::Exchange Binding::call(Lane& lane, json& request, Deadline deadline)
{
    Lane& other = &lane == &main_ ? bulk_ : main_;
    for (;;) {
        auto done = exchange(lane, request, deadline);
        if (!done.refused)
            return done;
        const bool firstFull = done.full;
        done = exchange(other, request, deadline);
        if (!done.refused || !(firstFull || done.full) ||
            std::chrono::steady_clock::now() + kFullServerPause >= deadline)
            return done;
        std::this_thread::sleep_for(kFullServerPause);
    }
}

// Reads of many items keep off the lane of single calls, unless another
// many-item read holds theirs while the main lane is free: a short read of
// many items then does not wait for a long one.
Lane& Binding::manyItemLane()
{
    return bulk_.busy() && !main_.busy() ? main_ : bulk_;
}

Binding::Read Binding::read(const std::string& itemId)
{
    auto reads = readMany({itemId}, false);
    return reads ? reads->front() : Read{};
}

std::optional<std::vector<Binding::Read>> Binding::readMany(const std::vector<std::string>& itemIds,
                                                            bool fromDevice)
{
    const Deadline deadline = deadlineFromNow();
    if (itemIds.empty())
        return std::nullopt;
    // Built member by member: an initializer list would copy every value once more.
    json request(json::value_t::object);
    request["op"] = "read";
    if (fromDevice)
        request["source"] = "device";
    json& items = request["items"] = json::array();
    for (const auto& id : itemIds)
        items.push_back(id);
    // A read from the devices stays with the writes it serves (a read-modify-write).
    const auto done = call(itemIds.size() > 1 && !fromDevice ? manyItemLane() : main_, request, deadline);
    if (!done.answer)
        return std::nullopt;
    return parseReadAnswer(*done.answer, itemIds.size());
}

void Binding::write(const std::string& itemId, const opctk::Variant& value)
{
    json request = {{"op", "write"}, {"items", {{{"id", itemId}, {"value", opctk::variantToJson(value)}}}}};
    // The answer tells the caller nothing: it is not parsed.
    call(main_, request, deadlineFromNow());
}

std::optional<std::vector<Binding::Folder>> Binding::browse(const std::string& path, Walk& walk)
{
    json request = {{"op", "browse"}, {"path", path}};
    const auto done = call(main_, request, walk.deadline);
    walk.closed = walk.closed || done.closed;
    if (!done.answer)
        return std::nullopt;
    const auto answer = json::parse(*done.answer, nullptr, false);
    if (field(answer, "ok") != true || !field(answer, "children").is_array())
        return std::nullopt;
    std::vector<Folder> out;
    for (const auto& c : field(answer, "children")) {
        const json& itemId = field(c, "itemId");
        if (itemId.is_string())
            out.push_back({itemId.get<std::string>(), field(c, "folder") == true});
    }
    return out;
}

std::vector<std::string> Binding::devices(Walk& walk)
{
    std::vector<std::string> out;
    auto lines = browse("", walk);
    if (!lines)
        return out;
    for (const auto& line : *lines) {
        if (!line.folder || line.itemId == "Status")
            continue;
        auto devices = browse(line.itemId, walk);
        if (!devices)
            continue;
        for (const auto& d : *devices)
            if (d.folder)
                out.push_back(d.itemId);
    }
    return out;
}

std::vector<std::string> Binding::deviceFolders()
{
    Walk walk{deadlineFromNow()};
    auto out = devices(walk);
    if (walk.closed)
        return {};
    return out;
}

std::vector<std::string> Binding::channelFolders()
{
    Walk walk{deadlineFromNow()};
    std::vector<std::string> out;
    for (const auto& device : devices(walk)) {
        auto children = browse(device, walk);
        if (!children)
            continue;
        for (const auto& c : *children)
            if (c.folder)
                out.push_back(c.itemId);
    }
    if (walk.closed)
        return {};
    return out;
}

}  // namespace opcbind
