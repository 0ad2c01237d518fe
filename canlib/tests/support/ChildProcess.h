#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorncantest {

// A helper program run with its standard input and output on pipes; its
// standard error goes to the test's. Ended (and reaped) on destruction.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void writeLine(const std::string& line);
    // The next line of output, or nothing once timeoutMs have passed.
    std::optional<std::string> readLine(int timeoutMs);
    // Reads lines until one starts with the prefix.
    std::optional<std::string> readLineStartingWith(const std::string& prefix, int timeoutMs);
    // Everything printed so far, without waiting.
    std::string drainOutput();
    // Closes its input and waits (bounded) for it to end; the exit status or -1.
    int finish(int timeoutMs = 5000);

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

} // namespace vorncantest
