/*
 * Steps upwards from 0 in the class's step, so an entry's index times that step is its address.
 */
#include "client/procedures/BaseAddressChoices.h"

namespace {
constexpr int kWideStepClass = 29;
constexpr int kAddressLimit = 0xFFFF;
}  // namespace

int baseAddressStep(int deviceClass)
{
    return deviceClass == kWideStepClass ? 2048 : 1024;
}

QStringList baseAddressChoices(int deviceClass)
{
    QStringList choices;
    const int step = baseAddressStep(deviceClass);
    // The last entry is 0xFC00 with step 1024 (64 entries) and 0xF800 with step 2048 (32 entries).
    for (int address = 0; address < kAddressLimit; address += step)
        choices << QString::asprintf("0x%04X", address);
    return choices;
}
