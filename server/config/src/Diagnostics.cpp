#include "server/Diagnostics.h"

#include "platform/TextFile.h"

void Diagnostics::report(const std::string& file, int line, const std::string& why)
{
    std::string text = file;
    if (line > 0)
        text += ":" + std::to_string(line);
    text += ": " + why;
    // A NUL (from a registry value or a file name) would end the printed line
    // early and hide the reason: it shows as '?', as in quoted texts.
    for (char& c : text)
        if (c == '\0')
            c = '?';
    if (out_) {
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
    }
    lines_.push_back(std::move(text));
}

std::optional<std::string> whyUnreadable(const std::string& path, std::size_t maxPath)
{
    if (path.size() > maxPath)
        return "path longer than " + std::to_string(maxPath) + " characters";
    if (path.empty())
        return std::string("empty path");
    // The system would open the path cut at the NUL: another file.
    if (path.find('\0') != std::string::npos)
        return std::string("the path holds a NUL character");
    // Opened without blocking: a FIFO or a device is named, never waited on or read without end.
    const platform::TextFile file = platform::readTextFile(path);
    if (!file.ok)
        return file.why;
    return std::nullopt;
}

std::string quotedText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return out + "\"";
}
