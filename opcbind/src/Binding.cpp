#include "Binding.h"

#include "ReadAnswer.h"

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

bool isOk(const std::optional<json>& answer)
{
    return answer && field(*answer, "ok") == true;
}

}  // namespace

class Binding::Turn {
public:
    Turn(Binding& b, Deadline deadline) : b_(b), taken_(b.takeTurn(deadline)) {}
    ~Turn()
    {
        if (taken_)
            b_.endTurn();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    bool taken() const { return taken_; }

private:
    Binding& b_;
    bool taken_;
};

bool Binding::takeTurn(Deadline deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (deadline == kNoDeadline)
        turnFree_.wait(lock, [this] { return !busy_; });
    else if (!turnFree_.wait_until(lock, deadline, [this] { return !busy_; }))
        return false;
    busy_ = true;
    return true;
}

void Binding::endTurn()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
    }
    turnFree_.notify_one();
}

Binding& Binding::instance()
{
    // Never destroyed: a client thread may still call while the process exits.
    static Binding* binding = new Binding();
    return *binding;
}

void Binding::init()
{
    Turn turn(*this, kNoDeadline);
    initialised_ = true;
}

void Binding::quit()
{
    Turn turn(*this, kNoDeadline);
    initialised_ = false;
    connection_.close();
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
    Turn turn(*this, deadline);
    if (!turn.taken() || !initialised_ || itemIds.empty())
        return std::nullopt;
    // Built member by member: an initializer list would copy every value once more.
    json request(json::value_t::object);
    request["op"] = "read";
    if (fromDevice)
        request["source"] = "device";
    json& items = request["items"] = json::array();
    for (const auto& id : itemIds)
        items.push_back(id);
    const auto answer = connection_.callForLine(std::move(request), deadline);
    if (!answer)
        return std::nullopt;
    return parseReadAnswer(*answer, itemIds.size());
}

void Binding::write(const std::string& itemId, const opctk::Variant& value)
{
    const Deadline deadline = deadlineFromNow();
    Turn turn(*this, deadline);
    if (!turn.taken() || !initialised_)
        return;
    connection_.call({{"op", "write"}, {"items", {{{"id", itemId}, {"value", opctk::variantToJson(value)}}}}},
                     deadline);
}

std::optional<std::vector<Binding::Folder>> Binding::browse(const std::string& path, Deadline deadline)
{
    auto answer = connection_.call({{"op", "browse"}, {"path", path}}, deadline);
    if (!isOk(answer) || !(*answer)["children"].is_array())
        return std::nullopt;
    std::vector<Folder> out;
    for (const auto& c : (*answer)["children"]) {
        const json& itemId = field(c, "itemId");
        if (itemId.is_string())
            out.push_back({itemId.get<std::string>(), field(c, "folder") == true});
    }
    return out;
}

std::vector<std::string> Binding::devices(Deadline deadline)
{
    std::vector<std::string> out;
    auto lines = browse("", deadline);
    if (!lines)
        return out;
    for (const auto& line : *lines) {
        if (!line.folder || line.itemId == "Status")
            continue;
        auto devices = browse(line.itemId, deadline);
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
    const Deadline deadline = deadlineFromNow();
    Turn turn(*this, deadline);
    if (!turn.taken() || !initialised_)
        return {};
    return devices(deadline);
}

std::vector<std::string> Binding::channelFolders()
{
    const Deadline deadline = deadlineFromNow();
    Turn turn(*this, deadline);
    if (!turn.taken() || !initialised_)
        return {};
    std::vector<std::string> out;
    for (const auto& device : devices(deadline)) {
        auto children = browse(device, deadline);
        if (!children)
            continue;
        for (const auto& c : *children)
            if (c.folder)
                out.push_back(c.itemId);
    }
    return out;
}

}  // namespace opcbind
