#pragma once
// CPU time and memory of a running process, from /proc.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace benchline {

struct ProcessSample {
    double cpuSeconds = 0;     // user + system time of all its threads
    std::uint64_t rssKiB = 0;  // VmRSS
    std::uint64_t hwmKiB = 0;  // VmHWM, the peak RSS
    unsigned threads = 0;
};

// Nothing when the process is gone or /proc cannot be read.
std::optional<ProcessSample> sampleProcess(pid_t pid);

struct ThreadSample {
    std::string name;  // comm
    double cpuSeconds = 0;
};

// Every thread of the process under its thread id.
std::map<pid_t, ThreadSample> sampleThreads(pid_t pid);

// The time its live threads have run on a CPU, in nanoseconds
// (/proc/<pid>/task/*/schedstat): finer than the clock ticks of the CPU times
// above, for a process that is nearly idle. Nothing when the process is gone.
std::optional<double> runSeconds(pid_t pid);

}  // namespace benchline
