#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "opctk/Services.h"

namespace opctk {

// Turns one request line of the socket protocol (see PROTOCOL.md) into one
// answer line; knows nothing of sockets. Thread-safe: the services it calls
// are, and the ready flag is atomic.
class RequestHandler {
public:
    // Gives the "status" object of a status answer.
    using StatusProvider = std::function<nlohmann::json()>;

    RequestHandler(const Services& services, StatusProvider status);

    // Until ready, every request is answered with the error "not ready".
    void setReady(bool ready) { ready_.store(ready); }
    bool ready() const { return ready_.load(); }

    // The answer to one request line (without its line end) of the given
    // peer's session; never throws.
    std::string handle(std::string_view line, std::uint32_t session, const Peer& peer = Peer::self()) const;

    // {"id":<id>,"ok":false,"error":"<message>"}
    static std::string errorAnswer(const nlohmann::json& id, std::string_view message);

private:
    // The answer line of a well-formed request (a read takes its ids out of the request).
    std::string dispatch(nlohmann::json& request, const nlohmann::json& id, std::uint32_t session,
                         const Peer& peer) const;
    nlohmann::json browse(const nlohmann::json& request) const;
    std::string read(nlohmann::json& request, const nlohmann::json& id, std::uint32_t session) const;
    nlohmann::json write(const nlohmann::json& request, std::uint32_t session, const Peer& peer) const;

    const Services& services_;
    StatusProvider status_;
    std::atomic<bool> ready_{false};
};

// Serialises an answer; texts that are not valid UTF-8 never make it throw.
std::string dumpAnswer(const nlohmann::json& answer);

}  // namespace opctk
