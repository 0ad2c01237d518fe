#pragma once
#include <string>

// Where the configuration, the CAN library binding and the start-up code write
// their numbered status lines; the server root forwards to the status window.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    // Replaces the text of that line and repaints at once.
    virtual void setStatusLine(int number, const std::string& text) = 0;
    // The default message beep.
    virtual void beep() = 0;
};
