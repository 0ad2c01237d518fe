/*
 * Formats one frame as text: identifier, byte count, then the data bytes, or rtr in their place
 * for a remote request.
 */
#include "SimFrame.h"

#include <cstdio>

namespace vornsim {

std::string frameText(const SimFrame& frame)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%03x [%zu]", unsigned(frame.id), frame.data.size());
    std::string text = buf;
    if (frame.remote)
        return text + " rtr";
    for (uint8_t b : frame.data) {
        std::snprintf(buf, sizeof buf, " %02x", unsigned(b));
        text += buf;
    }
    return text;
}

}  // namespace vornsim
