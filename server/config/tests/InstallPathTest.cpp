/*
 * Checks from which directory, and under which spellings, a ServerConfig picks up its ini,
 * namespace and unit table files. The constructor does the reading, so files and environment must
 * be in place before it runs; the tests then look at the getters and the recorded messages. A file
 * that was found shows in a value that differs from its default, such as the unit kV instead of V.
 */
#include "ConfigFixture.h"

#include <cstdlib>

class InstallPathTest : public ConfigFixture {};

TEST_F(InstallPathTest, FileNamesAreMatchedWithoutRegardToCase)
{
    write("VORNOPCSERVER.INI", "[CAN]\nHardware PEAK_USB\nChannel 4\nReInitCAN true\n");
    write("VornOpcServer.NSP", "can0=First\n");
    write("Cfg/RES.cfg", "[voltage]\nclass 3 digits 4 kV\n[current]\n[end]\n");
    auto config = load();
    EXPECT_TRUE(iniRead);
    EXPECT_EQ(config->canChannel(0), 4);
    EXPECT_EQ(config->itemName("can0"), "First");
    EXPECT_EQ(config->voltageUnit(3), "kV");
}

TEST_F(InstallPathTest, OverlongPathsCountAsMissingAndAreShownInFull)
{
    // The files exist, but below a directory whose composed paths pass 127 characters.
    const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
    // The directory has 60 + 1 + 60 = 121 characters and "/cfg/res.cfg" adds 12: even the shortest
    // of the three paths has 133 before the fixture's own directory is counted.
    write(deep + "/vornOPCServer.ini", "[CAN]\nHardware PEAK_USB\n");
    write(deep + "/vornOPCServer.nsp", "can0=First\n");
    write(deep + "/cfg/res.cfg", "[voltage]\nclass 3 digits 4 kV\n[current]\n[end]\n");
    // Starts as true so that the false expected below can only come from the constructor.
    bool read = true;
    ServerConfig config(&sink, &read, (dir / deep).string(), nullptr);
    const std::string iniPath = (dir / deep / "vornOPCServer.ini").string();
    ASSERT_GT(iniPath.size(), ServerConfig::kMaxPath);
    EXPECT_FALSE(read);
    EXPECT_EQ(config.iniPath(), iniPath);
    EXPECT_EQ(sink.lines[3], "File not found: " + iniPath + "! ");
    EXPECT_EQ(sink.lines[1], "Using namespace predefined by the Vorn Instruments");
    EXPECT_EQ(config.voltageUnit(3), "V");
    EXPECT_EQ(config.diagnostics().lines().back(),
              iniPath +
                  ": ini file cannot be read (path longer than 127 characters): the server does not start");
}

TEST_F(InstallPathTest, DirectoryComesFromTheRegistryStore)
{
    write("vornOPCServer.ini", "[CAN]\nHardware PEAK_PCI\nChannel 9\nReInitCAN true\n");
    write("registry.ini",
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\ninitQMA_QMB_QCR_Svr_DA30=" + dir.string() + "\n");
    const char* old = std::getenv("VORN_REGISTRY_FILE");
    // Copied because setenv may invalidate the text getenv returned. The pointer itself still
    // tells an unset variable from an empty one when the environment is restored.
    const std::string saved = old ? old : "";
    setenv("VORN_REGISTRY_FILE", (dir / "registry.ini").c_str(), 1);
    bool read = false;
    // With a null directory the constructor takes it from the store, so the variable is needed
    // only until this line is done.
    ServerConfig config(&sink, &read, nullptr);
    if (old)
        setenv("VORN_REGISTRY_FILE", saved.c_str(), 1);
    else
        unsetenv("VORN_REGISTRY_FILE");
    EXPECT_TRUE(read);
    EXPECT_EQ(config.installDirectory(), dir.string());
    EXPECT_EQ(config.hardwareType, 4);
    EXPECT_EQ(config.canChannel(0), 9);
}

TEST_F(InstallPathTest, ApplicationNameIsKept)
{
    auto config = load();
    EXPECT_EQ(config->applicationName(), "");
    config->setApplicationName("vorn OPC Server");
    EXPECT_EQ(config->applicationName(), "vorn OPC Server");
}
