/*
 * Decides once, at construction, whether a category logs, from a comma-separated rule list in the
 * environment; write() then only tests the stored flag. Later changes to the environment have no
 * effect on an existing category.
 */
#include "platform/LogCategory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

LogCategory::LogCategory(const char* name, bool onByDefault) : name_(name)
{
    const char* rules = std::getenv("VORN_LOG");
    enabled_ = enabledByRules(rules ? rules : "", name, onByDefault);
}

// Rules apply from left to right and the last match wins: for "net", the list "*=off,net" first
// disables and then enables it, as a rule without '=' means "on". Names are compared with case,
// and an unknown value leaves the state as it was.
bool LogCategory::enabledByRules(const std::string& rules, const std::string& name, bool onByDefault)
{
    bool enabled = onByDefault;
    std::size_t start = 0;
    while (start <= rules.size()) {
        const std::size_t end = std::min(rules.find(',', start), rules.size());
        const std::string rule = rules.substr(start, end - start);
        // After the last rule this is size + 1, which ends the loop.
        start = end + 1;
        const auto equals = rule.find('=');
        const std::string who = trimmed(rule.substr(0, equals));
        const std::string value = equals == std::string::npos ? "on" : trimmed(rule.substr(equals + 1));
        if (who != name && who != "*")
            continue;
        if (value == "on" || value == "true" || value == "1")
            enabled = true;
        else if (value == "off" || value == "false" || value == "0")
            enabled = false;
    }
    return enabled;
}

void LogCategory::write(const std::string& text) const
{
    if (!enabled_)
        return;
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
