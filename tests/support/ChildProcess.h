#pragma once
// A program run as a child process: standard input a pipe, standard output
// collected by a reader thread, standard error to a file.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorntest {

class ChildProcess {
public:
    struct Options {
        std::string program;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;  // set or replaced
        std::vector<std::string> unsetEnv;
        std::string workDir;
        std::string stderrFile;  // empty: inherit
    };

    explicit ChildProcess(const Options& options);
    // The program with its arguments, in this process's environment.
    ChildProcess(const std::string& program, const std::vector<std::string>& args)
        : ChildProcess(Options{program, args, {}, {}, {}, {}})
    {}
    ~ChildProcess();  // kills the child when it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool send(const std::string& text);
    bool sendLine(const std::string& line) { return send(line + "\n"); }
    void closeInput();

    // The next whole line of standard output after those already taken.
    std::optional<std::string> nextLine(std::chrono::milliseconds limit);
    // Waits until standard output holds the text anywhere.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    std::string output();

    // Exit code, or -1 when the child did not end within the limit or died by a
    // signal. Once it has ended, output() holds all it wrote (unless another
    // process still holds its standard output open past the limit).
    int wait(std::chrono::milliseconds limit);
    // Closes its standard input, then waits as wait() does.
    int finish(std::chrono::milliseconds limit);
    bool running();
    void kill();
    // Sends the signal while the child runs; false when it does not.
    bool sendSignal(int number);
    pid_t pid() const { return pid_; }

private:
    void readLoop(int fd);

    pid_t pid_ = -1;
    int stdin_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string output_;
    std::size_t taken_ = 0;
    bool closed_ = false;
    std::optional<int> exitCode_;
};

}  // namespace vorntest
