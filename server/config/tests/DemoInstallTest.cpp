/*
 * Runs the demo's install script into a subdirectory of the test's temporary directory and reads
 * the result. The configuration is built directly, because the fixture's load() would read the
 * temporary directory itself. The values checked afterwards tie the script's output to the reader,
 * so a change to either one shows here.
 */
#include "ConfigFixture.h"

#include <cstdlib>

// The demo installation as make-install.sh lays it out reads without a complaint.
class DemoInstallTest : public ConfigFixture {};

TEST_F(DemoInstallTest, MadeInstallationReadsCleanly)
{
    const std::string target = (dir / "demo install").string();
    // The target path holds a blank, so it stands in single quotes; unquoted, the shell would pass
    // it as two arguments. Standard output is dropped, while standard error stays visible when the
    // script fails.
    const std::string command =
        std::string("bash '") + VORN_DEMO_DIR + "/make-install.sh' '" + target + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    bool read = false;
    ServerConfig config(&sink, &read, target, nullptr);
    EXPECT_TRUE(read);
    EXPECT_EQ(sink.lines[1], "Using user defined namespace");
    EXPECT_EQ(sink.lines.count(3), 0u);
    EXPECT_EQ(sink.beeps, 0);
    EXPECT_EQ(config.diagnostics().lines(), std::vector<std::string>{});
    EXPECT_EQ(config.hardwareType, 3);
    EXPECT_EQ(config.lineCount, 1);
    EXPECT_EQ(config.canChannel(0), 0);
    EXPECT_FALSE(config.reInitCan);
    EXPECT_EQ(config.bitRate, 125);
    EXPECT_EQ(config.opcConfigFilePath, target + "/Cfg/OpcConfig.txt");
    EXPECT_TRUE(std::filesystem::exists(config.opcConfigFilePath));
    EXPECT_EQ(config.logPath, target + "/log");
    EXPECT_TRUE(std::filesystem::is_directory(config.logPath));
    EXPECT_TRUE(config.force);
    EXPECT_EQ(config.cycleTime, 1000);
    EXPECT_EQ(config.voltageUnit(24), "kV");
    EXPECT_EQ(config.currentUnit(26), "nA");
    EXPECT_EQ(config.itemName("can0.ma05"), "ma05");

    const std::string registry = (std::filesystem::path(target) / "registry.ini").string();
    std::ifstream in(registry);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]");
    EXPECT_EQ(second, "initQMA_QMB_QCR_Svr_DA30=" + target);
}
