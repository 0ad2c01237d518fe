/*
 * Forks and execs a program with pipes on its standard input and output, and lets a test talk to
 * it with time limits. A reader thread appends what the child writes to output_ and signals
 * changed_, on which nextLine(), waitForOutput() and wait() sleep. The mutex guards output_,
 * taken_ and closed_ only; the process id, exit code and input descriptor have no lock, so calls
 * that use them belong on one thread.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vorntest {

ChildProcess::ChildProcess(const Options& options)
{
    // Everything exec needs is prepared before the fork.
    std::vector<std::string> envText;
    // An inherited variable that env also sets is left out here, so that no name stands twice in
    // the child's environment.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool dropped =
            options.env.count(name) ||
            std::find(options.unsetEnv.begin(), options.unsetEnv.end(), name) != options.unsetEnv.end();
        if (!dropped)
            envText.push_back(entry);
    }
    for (const auto& [name, value] : options.env)
        envText.push_back(name + "=" + value);
    std::vector<std::string> argText = {options.program};
    argText.insert(argText.end(), options.args.begin(), options.args.end());
    // These pointers lead into the strings of envText and argText, which must not change or grow
    // from here until the exec.
    std::vector<char*> envp, argv;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Close-on-exec keeps the pipe ends out of every program started from here. Another child
    // holding a copy of in[1] would keep this one from seeing the end of its input. The dup2
    // copies on 0, 1 and 2 don't carry the flag.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe");
    }
    // A child that has ended must not take the test with it on the next write.
    signal(SIGPIPE, SIG_IGN);
    int err = -1;
    if (!options.stderrFile.empty())
        err = ::open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    pid_ = fork();
    if (pid_ == 0) {
        // An ignored signal stays ignored across exec, so the child gets the default action back.
        signal(SIGPIPE, SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (err >= 0)
            dup2(err, 2);
        // A failure after the fork shows only as an exit code, 126 here and 127 for a failed exec,
        // while started() is still true. _exit skips the exit handlers and stream buffers copied
        // from the parent.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0)
            _exit(126);
        // execve does not search PATH, and a relative program path is resolved against workDir,
        // since chdir came first.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (err >= 0)
        ::close(err);
    if (pid_ < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    stdin_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { readLoop(fd); });
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && running())
        kill();
    closeInput();
    // The reader ends only at end of file, so the child has to be gone before this join.
    if (reader_.joinable())
        reader_.join();
}

void ChildProcess::readLoop(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Locked only after the blocking read, so that callers can get at the output while the
        // child is silent.
        std::lock_guard<std::mutex> g(lock_);
        if (n <= 0) {
            closed_ = true;
            changed_.notify_all();
            break;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
    ::close(fd);
}

bool ChildProcess::send(const std::string& text)
{
    if (stdin_ < 0)
        return false;
    std::size_t done = 0;
    // A pipe may take only part of the text, so the rest is offered again from done on. With
    // SIGPIPE ignored, a child that is gone gives an error and thus false.
    while (done < text.size()) {
        const ssize_t n = ::write(stdin_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void ChildProcess::closeInput()
{
    if (stdin_ >= 0)
        ::close(stdin_);
    stdin_ = -1;
}

std::optional<std::string> ChildProcess::nextLine(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> g(lock_);
    std::size_t end = std::string::npos;
    // With output "a\nbc" the first call finds end 1, returns "a" and sets taken_ to 2. The next
    // finds no newline and gives nothing, leaving "bc" for a later call.
    changed_.wait_for(g, limit, [&] {
        end = output_.find('\n', taken_);
        return end != std::string::npos || closed_;
    });
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = output_.substr(taken_, end - taken_);
    taken_ = end + 1;
    return line;
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> g(lock_);
    // The wait also ends when the output closes, so the second search decides whether the text
    // really came. It covers lines nextLine() has already taken.
    return changed_.wait_for(g, limit, [&] { return output_.find(text) != std::string::npos || closed_; }) &&
           output_.find(text) != std::string::npos;
}

std::string ChildProcess::output()
{
    std::lock_guard<std::mutex> g(lock_);
    return output_;
}

bool ChildProcess::running()
{
    if (pid_ <= 0 || exitCode_)
        return false;
    int status = 0;
    // Returns 0 while the child runs. Once it has ended this call reaps it, so the code is kept: a
    // second waitpid would not deliver it again.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return r == 0;
}

int ChildProcess::wait(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::unique_lock<std::mutex> g(lock_);
    // The child may be gone before the reader has emptied the pipe. This waits for the rest,
    // within the same deadline.
    changed_.wait_until(g, end, [&] { return closed_; });
    return exitCode_.value_or(-1);
}

int ChildProcess::finish(std::chrono::milliseconds limit)
{
    closeInput();
    return wait(limit);
}

bool ChildProcess::sendSignal(int number)
{
    // Asking running() first avoids signalling a process id that has been reaped and may belong to
    // another process.
    return running() && ::kill(pid_, number) == 0;
}

void ChildProcess::kill()
{
    if (pid_ <= 0 || !running())
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exitCode_ = -1;
}

}  // namespace vorntest
