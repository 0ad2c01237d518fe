#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace opctk::test {

// A blocking test client of the socket transport (bounded waits of 10 s).
class LineClient {
public:
    LineClient() = default;
    explicit LineClient(const std::string& path) { connect(path); }
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connect(const std::string& path);
    bool connected() const { return fd_ >= 0; }
    bool sendRaw(const std::string& bytes);
    // The next answer line; nothing on end of stream or after 10 s.
    std::optional<std::string> readLine();
    // Sends the request and parses the answer (null when none came).
    nlohmann::json request(const nlohmann::json& request);
    // True when the server closed the connection (end of stream within 10 s).
    bool closedByServer();
    void close();

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace opctk::test
