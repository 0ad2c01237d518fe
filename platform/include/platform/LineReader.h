#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "platform/TextFile.h"

namespace platform {

// Reads a text file line by line with the rules of C's fgets on a text stream:
// CR LF and LF both end a line (the line end is not returned; a CR not followed
// by LF is an ordinary character); a line longer than maxChars is returned in
// pieces of maxChars characters. maxChars counts the characters returned, not
// the line end: a line of exactly maxChars characters comes back whole, with
// *endedLine true. The last line of a file needs no line end.
// The file is read whole when it is opened, within the bounds of readTextFile:
// a FIFO, a device or a file too large is not opened (see error()).
class LineReader {
public:
    LineReader() = default;
    explicit LineReader(const std::string& path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool open(const std::string& path, const TextFileLimits& limits = {});
    bool isOpen() const { return open_; }
    void close();
    // Why the last open failed ("No such file or directory", "is a FIFO, not a regular file", ...).
    const std::string& error() const { return error_; }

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
    int peek() const;
    void unget() { --pos_; }  // only after a get() that returned a character
    bool open_ = false;
    std::string text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace platform
