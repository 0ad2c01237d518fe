#pragma once
// Clients that each send a write request, wait for its answer, and send the
// next, until stopped: a flood of writes through the server's socket.
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LineClient.h"

namespace vorntest {

class Flood {
public:
    // requestOf(i) is the write request client i sends over and over.
    Flood(const std::filesystem::path& socket, int clients,
          const std::function<nlohmann::json(int)>& requestOf)
    {
        for (int i = 0; i < clients; ++i)
            threads_.emplace_back([this, socket, request = requestOf(i)] { run(socket, request); });
    }
    ~Flood() { stop(); }
    void stop()
    {
        stopping_.store(true);
        for (auto& t : threads_)
            if (t.joinable())
                t.join();
    }
    long taken() const { return taken_.load(); }
    long refused() const { return refused_.load(); }
    long broken() const { return broken_.load(); }

private:
    void run(const std::filesystem::path& socket, const nlohmann::json& request)
    {
        opctk::test::LineClient client(socket.string());
        while (!stopping_.load()) {
            const nlohmann::json answer = client.request(request);
            if (!answer.is_object() || !answer.value("ok", false)) {
                broken_.fetch_add(1);
                return;
            }
            for (const nlohmann::json& item : answer["items"])
                (item["result"] == 0 ? taken_ : refused_).fetch_add(1);
        }
    }

    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
    std::atomic<long> taken_{0}, refused_{0}, broken_{0};
};

}  // namespace vorntest
