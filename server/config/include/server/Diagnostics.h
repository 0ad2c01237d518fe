#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// What the server says about its installation on standard error besides its
// status window: one line for every file, value or line that it cannot use or
// changes, naming the file, the line and why, as "<file>:<line>: <why>"
// ("<file>: <why>" for a file as a whole). Used on the main thread only.
class Diagnostics {
public:
    // Each line is written to out as it comes (nullptr: only kept).
    explicit Diagnostics(std::FILE* out = stderr) : out_(out) {}

    // line 0: the file as a whole.
    void report(const std::string& file, int line, const std::string& why);
    void report(const std::string& file, const std::string& why) { report(file, 0, why); }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::FILE* out_;
    std::vector<std::string> lines_;
};

// Why a configuration file cannot be read: its path is longer than maxPath,
// it is no regular file (a directory, a FIFO, a device), it is too large or
// holds too long a line (platform::readTextFile), or it cannot be opened (the
// system's reason); nothing when it can be read.
std::optional<std::string> whyUnreadable(const std::string& path, std::size_t maxPath);

// A text quoted in a diagnostic: in double quotes, with control characters
// shown as '?'.
std::string quotedText(const std::string& text);
