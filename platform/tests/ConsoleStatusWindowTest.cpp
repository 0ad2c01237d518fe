/*
 * Runs the console status window mainly as a separate program, since its end, its output and its
 * reaction to signals can only be judged from outside. ConsoleChild starts the program on two
 * pipes; a test waits for the opening lines, then types, signals or closes the input, and checks
 * the exit status and the closing line. Waiting for the opening lines first matters: a signal sent
 * earlier could reach a child that is not ready for it. One test drives the window inside its own
 * process.
 */
#include "platform/StatusWindow.h"

#include "ConsoleStatusWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr const char* kRunningLines = "1: Using user defined namespace\n7: The OPC server is running!\n";

// The console status window in a child process, with its standard input and
// output connected to pipes.
class ConsoleChild {
public:
    explicit ConsoleChild(const char* argument = nullptr)
    {
        int in[2], out[2];
        // The copies made by dup2() lose the close-on-exec flag while the originals keep it. The
        // new program thus holds no spare write end of its own input, and closeInput() really
        // gives it an end of file.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        // If the program cannot be started, the child leaves with 127, which exitStatus() reports
        // like an ordinary exit code.
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, STDERR_FILENO);  // not a terminal: no bell
            ::execl(CONSOLE_STATUS_PROBE, CONSOLE_STATUS_PROBE, argument, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }

    ~ConsoleChild()
    {
        closeInput();
        // A child already collected by exitStatus() must not be signalled, as its process number
        // may by then belong to another process.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            ::close(output_);
    }

    // Reads the output until it holds text (bounded, generous).
    bool waitForOutput(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (output.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pollfd fd{output_, POLLIN, 0};
            // Waits in short slices of 100 ms so that the deadline is checked even when the child
            // stays silent.
            if (::poll(&fd, 1, 100) > 0) {
                char buffer[256];
                const ssize_t n = ::read(output_, buffer, sizeof buffer);
                // The child has closed its output, so nothing more can come.
                if (n <= 0)
                    return output.find(text) != std::string::npos;
                output.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return true;
    }

    void type(const std::string& text)
    {
        ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void closeInput()
    {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }
    void signal(int number) { ::kill(pid_, number); }

    // The exit status once the child has ended within a generous bound; -1 while it runs.
    int exitStatus(std::chrono::milliseconds bound = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // Death by a signal is moved out of the range of exit codes: SIGKILL, number 9,
                // gives 1009.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(10ms);
        }
    }

    std::string output;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool exited_ = false;
};

TEST(ConsoleStatusWindow, PrintsEveryLineAndEndsOnQ)
{
    // The last case has no line end and other letters before the Q.
    for (const char* keys : {"q\n", "Q\n", "xyzQ"}) {
        ConsoleChild child;
        ASSERT_TRUE(child.waitForOutput(kRunningLines)) << child.output;
        child.type(keys);
        EXPECT_EQ(child.exitStatus(), 0) << keys;
        // Output written before the exit stays in the pipe, so it can still be read after the
        // child is gone.
        EXPECT_TRUE(child.waitForOutput("8: Terminate OPC server!\n")) << child.output;
        EXPECT_EQ(child.output, std::string(kRunningLines) + "8: Terminate OPC server!\n");
    }
}

TEST(ConsoleStatusWindow, OtherKeysDoNotEndTheLoop)
{
    ConsoleChild child;
    ASSERT_TRUE(child.waitForOutput(kRunningLines));
    child.type("hello world\n");
    // -1 means the child was still running after 300 ms, which is the wanted result here.
    EXPECT_EQ(child.exitStatus(300ms), -1);
    child.type("q\n");
    EXPECT_EQ(child.exitStatus(), 0);
}

TEST(ConsoleStatusWindow, SigtermSigintAndSighupActAsTheWindowsClose)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        ConsoleChild child;
        ASSERT_TRUE(child.waitForOutput(kRunningLines));
        child.signal(number);
        EXPECT_EQ(child.exitStatus(), 0) << "signal " << number;
        EXPECT_TRUE(child.waitForOutput("8: Terminate OPC server!\n"));
    }
}

TEST(ConsoleStatusWindow, EndOfInputDoesNotEndTheLoop)
{
    ConsoleChild child;
    ASSERT_TRUE(child.waitForOutput(kRunningLines));
    child.closeInput();
    EXPECT_EQ(child.exitStatus(300ms), -1);
    // With its input at an end, the child must still react to a stop signal.
    child.signal(SIGTERM);
    EXPECT_EQ(child.exitStatus(), 0);
}

TEST(ConsoleStatusWindow, CloseRequestedSeesAStopSignalOrACloseWithoutWaiting)
{
    {
        // The inner block destroys this window before the next is made. The second one must start
        // with no close asked, so the SIGHUP seen here may not carry over.
        platform::detail::ConsoleStatusWindow window;
        EXPECT_FALSE(window.closeRequested());
        ::raise(SIGHUP);  // blocked since the window was made: pending, not acted on
        EXPECT_TRUE(window.closeRequested());
        EXPECT_TRUE(window.closeRequested()) << "it stays asked";
        window.runMessageLoop();  // returns at once
    }
    platform::detail::ConsoleStatusWindow window;
    EXPECT_FALSE(window.closeRequested());
    window.close();
    EXPECT_TRUE(window.closeRequested());
    window.runMessageLoop();
}

TEST(ConsoleStatusWindow, CloseFromAnotherThreadEndsTheLoop)
{
    // The test sends neither keys nor a signal, so the end has to come from within the child.
    ConsoleChild child("close-from-thread");
    EXPECT_EQ(child.exitStatus(), 0);
    EXPECT_TRUE(child.waitForOutput("8: Terminate OPC server!\n"));
}

}  // namespace
