/*
 * Reads a text file into memory at open() and then hands it out by character, piece, line or word.
 * All readers share one position, so they can be mixed and each goes on where the last one
 * stopped. close() empties the text, which makes get() and peek() return EOF on a closed reader.
 */
#include "platform/LineReader.h"

#include <cctype>
#include <cstdio>

namespace platform {

LineReader::LineReader(const std::string& path)
{
    open(path);
}

LineReader::~LineReader()
{
    close();
}

bool LineReader::open(const std::string& path, const TextFileLimits& limits)
{
    // Closing first means a failed open leaves no old text behind, only the error.
    close();
    TextFile file = readTextFile(path, limits);
    if (!file.ok) {
        error_ = file.why;
        return false;
    }
    error_.clear();
    text_ = std::move(file.text);
    open_ = true;
    return true;
}

void LineReader::close()
{
    open_ = false;
    text_.clear();
    pos_ = 0;
}

int LineReader::get()
{
    // Going through unsigned char keeps byte 0xFF at 255, distinct from EOF, and within the range
    // std::isspace() accepts.
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : EOF;
}

int LineReader::peek() const
{
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : EOF;
}

// Returns at most maxChars characters without the line end. With "abc\r\nx" and a limit of 3, the
// first piece is "abc" with endedLine true, and the next is "x"; without the check after the loop
// an empty piece would come between them. A '\r' not followed by '\n' is kept as text.
std::optional<std::string> LineReader::readPiece(std::size_t maxChars, bool* endedLine)
{
    bool ended = false;
    if (endedLine)
        *endedLine = false;
    if (!open_ || atEnd())
        return std::nullopt;

    std::string piece;
    while (!ended && piece.size() < maxChars) {
        const int c = get();
        if (c == EOF || c == '\n') {
            ended = true;  // the last line of a file may lack its line end
        } else if (c == '\r' && peek() == '\n') {
            get();
            ended = true;
        } else {
            piece.push_back(static_cast<char>(c));
        }
    }
    if (!ended) {
        // The piece is full: a line end (or the end of the file) right here still ends the line.
        const int c = peek();
        if (c == EOF) {
            ended = true;
        } else if (c == '\n') {
            get();
            ended = true;
        } else if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
            pos_ += 2;
            ended = true;
        }
    }
    if (endedLine)
        *endedLine = ended;
    return piece;
}

std::optional<std::string> LineReader::readLine(std::size_t maxChars)
{
    bool ended = false;
    auto piece = readPiece(maxChars, &ended);
    // The part beyond maxChars is dropped, so the next call starts on a new line.
    if (piece && !ended)
        skipRestOfLine();
    return piece;
}

// Line ends count as blanks here, so the search for a word runs on across lines. From "12 abc",
// readWord() gives "12" and a following readLine() gives " abc".
std::optional<std::string> LineReader::readWord()
{
    if (!open_)
        return std::nullopt;
    int c = get();
    while (c != EOF && std::isspace(c))
        c = get();
    if (c == EOF)
        return std::nullopt;
    std::string word;
    while (c != EOF && !std::isspace(c)) {
        word.push_back(static_cast<char>(c));
        c = get();
    }
    // Leave the blank after the word unread, so that line reading resumes right after it.
    if (c != EOF)
        unget();
    return word;
}

void LineReader::skipRestOfLine()
{
    if (!open_)
        return;
    for (;;) {
        const int c = get();
        if (c == EOF || c == '\n')
            return;
    }
}

bool LineReader::atEnd()
{
    return !open_ || pos_ >= text_.size();
}

}  // namespace platform
