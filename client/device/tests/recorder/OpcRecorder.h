#pragma once
// A stand-in for the OPC client access library for unit tests: the fifteen
// functions and GetValues under their export names, each call recorded with
// its arguments (GetValues once per item, with the source as its value),
// every answer taken from a table that the test fills. Writes go into the
// table too, so a value written can be read back.
//
// The test links this library and hands its file (OPC_RECORDER_FILE) to
// OpcController; the loader then gives the controller the same copy. The
// copies that lack an export (OPC_INCOMPLETE_FILE, OPC_ITEM_BY_ITEM_FILE)
// answer from the same table.
#include <string>
#include <utility>
#include <vector>

namespace opcrecorder {

struct Call {
    Call(std::string function_, std::string item_ = {}, double value_ = 0)
        : function(std::move(function_)), item(std::move(item_)), value(value_)
    {}
    std::string function;  // export name, "GetFloatValue"
    std::string item;      // item id as passed; empty for Init, Quit and the lists
    double value = 0;      // written value (bool 0/1); 0 for reads
    bool operator==(const Call&) const = default;
};

// Forgets calls and answers; the lists become empty texts.
void reset();
std::vector<Call> calls();
void clearCalls();

// Answers. An item without an answer fails: ok = false, 0, empty text.
void setNumber(const std::string& item, double value);
void setText(const std::string& item, const std::string& text);
// The item answers its value but with ok = false.
void setFailing(const std::string& item, bool failing = true);
// The next reads of the item answer these values, one each, before its value
// again (a server whose word lags behind a write).
void setReadSequence(const std::string& item, const std::vector<double>& values);
double number(const std::string& item);  // the table's value (0 when none)
void setModuleList(const std::string& text);
void setChannelList(const std::string& text);
// While blocked, every call waits (a server that accepts calls and answers
// none); unblocking lets the waiting calls go on.
void setBlocked(bool blocked);

}  // namespace opcrecorder
