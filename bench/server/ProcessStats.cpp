/*
 * Reads CPU time, memory and thread figures of a process from the text files under /proc. The CPU
 * times are running totals, so a caller samples twice and takes the difference. cpuSeconds()
 * serves the process and its threads alike, since their stat files share one layout, while
 * runSeconds() adds up the schedstat figures of the threads.
 */
#include "ProcessStats.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace benchline {

namespace {

// utime and stime (fields 14 and 15) in clock ticks; the command name in
// field 2 may hold spaces, so counting starts after its closing parenthesis.
std::optional<double> cpuSeconds(const std::string& statFile)
{
    std::ifstream in(statFile);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Skips the parenthesis and the space after it, so the first field read is number 3. With 100
    // ticks a second, utime 230 and stime 20 give 2.5 s.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14)
            utime = std::stoull(field);
        if (n == 15) {
            stime = std::stoull(field);
            return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ProcessSample> sampleProcess(pid_t pid)
{
    const std::optional<double> cpu = cpuSeconds("/proc/" + std::to_string(pid) + "/stat");
    if (!cpu)
        return std::nullopt;
    ProcessSample sample;
    sample.cpuSeconds = *cpu;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    // Takes the number after a wanted key and skips the rest of the line; a key that is absent
    // leaves its field at 0.
    while (in >> key) {
        if (key == "VmRSS:")
            in >> sample.rssKiB;
        else if (key == "VmHWM:")
            in >> sample.hwmKiB;
        else if (key == "Threads:")
            in >> sample.threads;
        in.ignore(4096, '\n');
    }
    return sample;
}

std::map<pid_t, ThreadSample> sampleThreads(pid_t pid)
{
    std::map<pid_t, ThreadSample> threads;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string dir = entry.path().string();
        const std::optional<double> cpu = cpuSeconds(dir + "/stat");
        // A thread can end between the listing and this read; it is left out.
        if (!cpu)
            continue;
        ThreadSample sample;
        sample.cpuSeconds = *cpu;
        std::ifstream comm(dir + "/comm");
        std::getline(comm, sample.name);
        threads[static_cast<pid_t>(std::stol(entry.path().filename().string()))] = sample;
    }
    return threads;
}

std::optional<double> runSeconds(pid_t pid)
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return std::nullopt;
    unsigned long long totalNs = 0;
    for (const auto& entry : tasks) {
        std::ifstream in(entry.path() / "schedstat");
        unsigned long long ns = 0;
        // The first number is the time on a CPU. A thread that ends takes its share out of the
        // next sum.
        if (in >> ns)
            totalNs += ns;
    }
    return static_cast<double>(totalNs) / 1e9;
}

}  // namespace benchline
