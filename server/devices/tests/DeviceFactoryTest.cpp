/*
 * Runs createDevice over a table of names, device classes and channel counts and compares the
 * concrete type it returns with the expected one. Each table row becomes its own test, in which
 * kindOf reduces the returned pointer to a Made value, with null counting as Nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "server/Crate_QCR.h"
#include "server/DeviceFactory.h"
#include "server/HVMod_QMA.h"
#include "server/HVMod_f24.h"
#include "server/ServerConfig.h"
#include "DeviceTestSupport.h"

namespace {

enum class Made { Crate, OlderSeries, NewerSeries, Nothing };

struct FactoryCase {
    const char* name;
    std::uint8_t deviceClass;
    std::uint8_t channels;
    Made expected;
};

// Probes the dynamic type, since createDevice is used through the base pointer. A device of some
// other type also gives Nothing, the same as null.
Made kindOf(OPCDevice* device)
{
    if (!device)
        return Made::Nothing;
    if (dynamic_cast<Crate_QCR*>(device))
        return Made::Crate;
    if (dynamic_cast<HVMod_QMA*>(device))
        return Made::OlderSeries;
    if (dynamic_cast<HVMod_f24*>(device))
        return Made::NewerSeries;
    return Made::Nothing;
}

class DeviceFactoryTest : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(DeviceFactoryTest, ChoosesTheNodeByNameAndClass)
{
    const FactoryCase& c = GetParam();
    bool iniRead = false;
    ServerConfig config(nullptr, &iniRead, std::filesystem::temp_directory_path() / "vorn-no-install");
    RecordingLine line;
    line.path = "can0";
    // Declared after config and line so that it is destroyed before them, as it was created with
    // pointers to both.
    std::unique_ptr<OPCDevice> device(
        createDevice(c.name, 0x0228, c.deviceClass, c.channels, &config, &line));
    // The cast to int makes the class print as a number; a uint8_t would print as a character.
    EXPECT_EQ(kindOf(device.get()), c.expected) << c.name << " class " << int(c.deviceClass);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceFactoryTest,
    ::testing::Values(FactoryCase{"crate01", 0, 0, Made::Crate},
                      FactoryCase{"crate01", 24, 8, Made::Crate},  // a crate whatever its class
                      FactoryCase{"ma05", 0, 8, Made::OlderSeries},
                      FactoryCase{"ma05", 8, 16, Made::OlderSeries},
                      FactoryCase{"ma05", 4, 17, Made::Nothing},  // older series: at most 16 channels
                      FactoryCase{"ma05", 24, 8, Made::NewerSeries},
                      FactoryCase{"ma05", 21, 32, Made::NewerSeries},
                      FactoryCase{"ma05", 90, 1, Made::NewerSeries},
                      FactoryCase{"ma05", 41, 33, Made::Nothing},  // newer series: at most 32 channels
                      FactoryCase{"ma05", 20, 8, Made::Nothing}, FactoryCase{"ma05", 30, 8, Made::Nothing},
                      FactoryCase{"ma05", 29, 8, Made::Nothing}, FactoryCase{"mp05", 24, 8, Made::Nothing}));

}  // namespace
