/*
 * Writes a small namespace file, loads it through ServerConfig and builds a module's address space
 * beneath a recording line, then looks items up by their full ids. The line's folder name is
 * fetched by the test itself, while the module finds the names for itself and its channels through
 * the config it is given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "TempDir.h"
#include "server/HVMod_f24.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"
#include "DeviceTestSupport.h"

namespace fs = std::filesystem;

// Display names from the namespace file rename the folders, and with them the
// ids of everything below; item names never change.
TEST(NamespaceNames, RenamedFoldersChangeTheItemIds)
{
    vorntest::TempDir temp("vorn-nsp");
    const fs::path dir = temp.path();
    {
        std::ofstream nsp(dir / "vornOPCServer.nsp");
        // The entries are nested: a name applies below the folders still open, and a line with a
        // slash closes one.
        nsp << "can0=Line A\r\nma05=HV module\r\nch00=Channel zero\r\n/ma05\r\n/can0\r\n";
    }
    bool iniRead = false;
    ServerConfig config(nullptr, &iniRead, dir.string());
    ASSERT_FALSE(config.namespaceError);

    RecordingLine line;
    line.path = "can0";
    line.displayName = config.itemName(line.path);
    vornCreator creator;
    std::unique_ptr<opctk::DaAddressSpaceRoot> root(creator.createDaAddressSpaceRoot());
    HVMod_f24 module("ma05", 0x0228, 24, 2, &config, &line);
    module.buildAddressSpace(&creator, creator.addFolder(root.get(), line.displayName));

    // ch01 has no entry in the file and so keeps its own name.
    for (const char* id :
         {"Line A.HV module.Channel zero.VSet", "Line A.HV module.ch01.VSet", "Line A.HV module.Status"}) {
        const opctk::DaAddressSpaceElement* element = root->find(id);
        ASSERT_NE(element, nullptr) << id;
        EXPECT_EQ(element->itemId(), id);
    }
    EXPECT_EQ(root->find("can0.ma05.ch00.VSet"), nullptr);
}
