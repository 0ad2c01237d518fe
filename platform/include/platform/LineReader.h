#pragma once
#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// Reads a text file line by line with the rules of C's fgets on a text stream:
// CR LF and LF both end a line (the line end is not returned; a CR not followed
// by LF is an ordinary character); a line longer than maxChars is returned in
// pieces of maxChars characters. maxChars counts the characters returned, not
// the line end: a line of exactly maxChars characters comes back whole, with
// *endedLine true. The last line of a file needs no line end.
class LineReader {
public:
    LineReader() = default;
    explicit LineReader(const std::string& path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    void close();

    // Next piece of at most maxChars characters, stopping after a line end.
    // Sets *endedLine to whether the piece reached the end of its line.
    std::optional<std::string> readPiece(std::size_t maxChars, bool* endedLine = nullptr);
    // Next line cut to maxChars characters; the rest of a longer line is dropped.
    std::optional<std::string> readLine(std::size_t maxChars);
    // Next blank-separated word (the ini reader's first phase), or nothing at the end.
    std::optional<std::string> readWord();
    // Rest of the current line, dropped.
    void skipRestOfLine();
    bool atEnd();

private:
    int get();
    std::FILE* file_ = nullptr;
    bool pendingCr_ = false;  // a CR read ahead that turned out not to end the line
};

}  // namespace platform
