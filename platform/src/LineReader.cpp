#include "platform/LineReader.h"

#include <cctype>

namespace platform {

LineReader::LineReader(const std::string& path)
{
    open(path);
}

LineReader::~LineReader()
{
    close();
}

bool LineReader::open(const std::string& path)
{
    close();
    // Binary mode: the line ends are handled here, so that CR LF and LF read alike.
    file_ = std::fopen(path.c_str(), "rb");
    return file_ != nullptr;
}

void LineReader::close()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    pendingCr_ = false;
}

int LineReader::get()
{
    if (pendingCr_) {
        pendingCr_ = false;
        return '\r';
    }
    return std::getc(file_);
}

std::optional<std::string> LineReader::readPiece(std::size_t maxChars, bool* endedLine)
{
    bool ended = false;
    if (endedLine)
        *endedLine = false;
    if (!file_ || atEnd())
        return std::nullopt;

    std::string piece;
    while (!ended && piece.size() < maxChars) {
        const int c = get();
        if (c == EOF || c == '\n') {
            ended = true;  // the last line of a file may lack its line end
        } else if (c == '\r') {
            const int next = std::getc(file_);
            if (next == '\n')
                ended = true;
            else {
                if (next != EOF)
                    std::ungetc(next, file_);
                piece.push_back('\r');
            }
        } else {
            piece.push_back(static_cast<char>(c));
        }
    }
    if (ended) {
        if (endedLine)
            *endedLine = true;
        return piece;
    }

    // The piece is full: a line end (or the end of the file) right here still ends the line.
    const int c = get();
    if (c == '\n' || c == EOF) {
        ended = true;
    } else if (c == '\r') {
        const int next = std::getc(file_);
        if (next == '\n') {
            ended = true;
        } else {
            if (next != EOF)
                std::ungetc(next, file_);
            pendingCr_ = true;
        }
    } else {
        std::ungetc(c, file_);
    }
    if (endedLine)
        *endedLine = ended;
    return piece;
}

std::optional<std::string> LineReader::readLine(std::size_t maxChars)
{
    bool ended = false;
    auto piece = readPiece(maxChars, &ended);
    if (piece && !ended)
        skipRestOfLine();
    return piece;
}

std::optional<std::string> LineReader::readWord()
{
    if (!file_)
        return std::nullopt;
    int c = get();
    while (c != EOF && std::isspace(static_cast<unsigned char>(c)))
        c = get();
    if (c == EOF)
        return std::nullopt;
    std::string word;
    while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
        word.push_back(static_cast<char>(c));
        c = get();
    }
    // Leave the blank after the word unread, so that line reading resumes right after it.
    if (c == '\r')
        pendingCr_ = true;
    else if (c != EOF)
        std::ungetc(c, file_);
    return word;
}

void LineReader::skipRestOfLine()
{
    if (!file_)
        return;
    for (;;) {
        const int c = get();
        if (c == EOF || c == '\n')
            return;
    }
}

bool LineReader::atEnd()
{
    if (!file_)
        return true;
    if (pendingCr_)
        return false;
    const int c = std::getc(file_);
    if (c == EOF)
        return true;
    std::ungetc(c, file_);
    return false;
}

}  // namespace platform
