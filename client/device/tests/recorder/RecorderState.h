#pragma once
// The recorder's table and call list as its export libraries use them: every
// copy of the exports (complete or lacking one) shares the one table.
#include "OpcRecorder.h"

#include <cstddef>
#include <string>

namespace opcrecorder::detail {

struct Answer {
    bool found = false;  // the item has an answer
    bool ok = false;     // found and not failing
    double number = 0;   // the next of a read sequence first
    std::string text;
};

std::string itemText(const char* item);
void record(const Call& call);
Answer answer(const std::string& item);
void store(const std::string& item, double value);
std::string moduleList();
std::string channelList();
void copyText(const std::string& text, char* buffer, std::size_t size);

}  // namespace opcrecorder::detail
