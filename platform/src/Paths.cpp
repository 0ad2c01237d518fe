/*
 * Finds files whose names were written for a case-insensitive file system, and the directories
 * they are looked up from. resolveInstallPath() walks a name one component at a time and takes the
 * spelling found on disk. The two directory functions return an empty string when their source
 * gives no answer.
 */
#include "platform/Paths.h"

#include "platform/Registry.h"
#include "TextCase.h"

#include <filesystem>
#include <optional>
#include <vector>

#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Empty parts vanish, so "\a\\b/" gives "a" and "b"; a leading separator does not make the name
// absolute.
std::vector<std::string> components(const std::string& relativeName)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : relativeName) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// The entry of directory whose name equals name without regard to case: the
// exact spelling first, else the first such entry in directory order.
std::optional<std::string> findEntry(const fs::path& directory, const std::string& name)
{
    std::error_code ec;
    if (fs::exists(directory / name, ec))
        return name;
    fs::directory_iterator it(directory, ec);
    if (ec)
        return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        const std::string entry = it->path().filename().string();
        if (detail::equalsIgnoringCase(entry, name))
            return entry;
    }
    return std::nullopt;
}

}  // namespace

// With "config/main.ini" on disk below "/opt/x", the name "Config\MAIN.INI" gives
// "/opt/x/config/main.ini". Once a component is missing, the rest is appended as spelled, so a
// path is returned even for a file that does not exist yet.
std::string resolveInstallPath(const std::string& directory, const std::string& relativeName)
{
    const fs::path base = directory.empty() ? fs::path(".") : fs::path(directory);
    // searched is the path used for lookups, result the one returned: an empty directory is
    // searched as "." but adds no "./" to the result.
    fs::path searched = base;
    std::string result = directory;
    bool searching = true;
    for (const std::string& part : components(relativeName)) {
        std::string name = part;
        if (searching && part != "." && part != "..") {
            if (auto found = findEntry(searched, part))
                name = *found;
            else
                searching = false;  // nothing below a missing component to match against
        }
        searched /= name;
        if (!result.empty() && result.back() != '/')
            result += '/';
        result += name;
    }
    return result;
}

std::string installDirectory()
{
    return Registry()
        .readString("HKEY_LOCAL_MACHINE", "SOFTWARE\\vornOPCServer\\", "initQMA_QMB_QCR_Svr_DA30")
        .value_or(std::string());
}

std::string programDirectory()
{
    std::error_code ec;
    // The link names the running executable, whatever the current directory is.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return program.parent_path().string();
}

}  // namespace platform
