#pragma once
#include <string>

namespace platform {

// A kind of diagnostic line that a library writes to standard error, named
// like "vorn.canlib" or "vorn.transport". The environment variable VORN_LOG
// turns categories on and off: a comma-separated list of rules "<name>=on" or
// "<name>=off" ("*" names every category; a later rule wins), read when the
// category is made. Without a rule a category keeps its default.
class LogCategory {
public:
    LogCategory(const char* name, bool onByDefault);

    const char* name() const { return name_; }
    bool enabled() const { return enabled_; }
    // Writes the text as one line when the category is on.
    void write(const std::string& text) const;

    // Whether the rules turn the category on, starting from onByDefault.
    static bool enabledByRules(const std::string& rules, const std::string& name, bool onByDefault);

private:
    const char* name_;
    bool enabled_;
};

}  // namespace platform
