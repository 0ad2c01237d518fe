// The device tables and the OPC configuration file the selection becomes.
#include <gtest/gtest.h>

#include "configtool/DeviceTable.h"
#include "configtool/OpcConfigFile.h"

using configtool::opcConfigText;
using configtool::parseOpcConfig;

namespace {

QStringList names(const DeviceTable& table) {
    QStringList list;
    for (int row = 0; row < table.rowCount(); ++row) list << table.item(row, 3)->text();
    return list;
}

DeviceTable& withColumns(DeviceTable& table) {
    table.setColumnCount(4);
    return table;
}

}  // namespace

TEST(DeviceTable, KeepsOneRowPerNameModulesFirst) {
    DeviceTable table;
    withColumns(table);
    table.addDevice(1536, 0, 0, "can0 crate00");
    table.addDevice(560, 21, 4, "can0 ma06");
    table.addDevice(552, 24, 8, "can0 ma05");
    table.addDevice(600, 24, 8, "can0 ma05");  // the same name with another id: not added
    table.addDevice(1544, 0, 0, "can1 crate01");
    table.addDevice(40, 5, 12, "can1 mp05");
    EXPECT_EQ(names(table),
              QStringList({"can0 ma05", "can0 ma06", "can0 crate00", "can1 crate01", "can1 mp05"}));
    EXPECT_EQ(table.item(0, 0)->text(), "552");

    quint16 modules = 0, crates = 0;
    table.countDevices(modules, crates);
    EXPECT_EQ(modules, 2);  // "mp" counts as neither
    EXPECT_EQ(crates, 2);
    table.countDevices(modules, crates);  // adds up: the caller resets
    EXPECT_EQ(modules, 4);
}

TEST(DeviceTable, RebuildLeavesTheSecondLastRowCurrent) {
    DeviceTable table;
    withColumns(table);
    table.addDevice(552, 24, 8, "can0 ma05");
    EXPECT_EQ(table.currentRow(), -1);
    table.addDevice(560, 24, 8, "can0 ma06");
    table.addDevice(568, 24, 8, "can0 ma07");
    EXPECT_EQ(table.currentRow(), 1);
    table.removeDevice(table.currentRow());
    EXPECT_EQ(names(table), QStringList({"can0 ma05", "can0 ma07"}));
    table.removeDevice(5);  // not there: nothing goes
    table.removeDevice(-1);
    EXPECT_EQ(table.rowCount(), 2);
    table.clearDevices();
    EXPECT_EQ(table.rowCount(), 0);
}

TEST(DeviceTable, EntryAtReadsTheListNotTheCells) {
    DeviceTable table;
    withColumns(table);
    table.addDevice(552, 24, 8, "can0 ma05");
    table.addDevice(1536, 0, 0, "");  // sorts first
    table.item(1, 2)->setText("16");

    quint16 canId = 0;
    quint8 deviceClass = 0, channels = 0;
    QString name;
    ASSERT_TRUE(table.entryAt(1, canId, deviceClass, channels, name));
    EXPECT_EQ(canId, 552);
    EXPECT_EQ(deviceClass, 24);
    EXPECT_EQ(channels, 8);
    EXPECT_EQ(name, "can0 ma05");
    EXPECT_FALSE(table.entryAt(0, canId, deviceClass, channels, name));  // no name
    EXPECT_FALSE(table.entryAt(2, canId, deviceClass, channels, name));
    EXPECT_FALSE(table.entryAt(-1, canId, deviceClass, channels, name));
}

TEST(DeviceTable, SortsNamesWithNeitherWordOnSeveralLinesWithoutHarm) {
    // Here the order contradicts itself; every row must still be there once.
    DeviceTable table;
    withColumns(table);
    const QStringList added = {"can1 ma03", "can0 crate00", "can0 mp07", "can2 mp01", "can1 crate05",
                               "can0 ma01", "can1 mp02",    "can3 ma09", "can0 mp00"};
    for (int i = 0; i < added.size(); ++i) table.addDevice(i, 1, 1, added[i]);
    QStringList shown = names(table);
    shown.sort();
    QStringList expected = added;
    expected.sort();
    EXPECT_EQ(shown, expected);
}

TEST(OpcConfigFile, WritesWhatTheCellsShow) {
    DeviceTable table;
    withColumns(table);
    table.addDevice(552, 24, 8, "can0 ma05");
    table.addDevice(1536, 0, 0, "can0 crate00");
    table.addDevice(8, 5, 12, "can1 ma01");
    table.addDevice(4660, 123, 255, "can15 ma63");
    EXPECT_EQ(table.configLines(),
              QStringList({"can0 ma05 0552 24 08", "can1 ma01 08 05 12",
                           "can15 ma63 4660 123 255", "can0 crate00 1536 00 00"}));

    table.item(0, 2)->setText("16");  // an edited cell is written as shown
    EXPECT_EQ(table.configLines().first(), "can0 ma05 0552 24 16");

    EXPECT_EQ(opcConfigText({"can0 ma05 0552 24 08", "can0 crate00 1536 00 00"}),
              "can0 ma05 0552 24 08\r\ncan0 crate00 1536 00 00");
    EXPECT_EQ(opcConfigText({}), "");
}

TEST(OpcConfigFile, ReadsDevicesAndSkipsShortLines) {
    const auto entries = parseOpcConfig(
        "can0 ma05 0552 24 08\r\n"
        "\r\n"
        "can0 ma06 0560\r\n"              // too short: skipped
        "  can1\t crate00  1536 00 00 \n"  // any whitespace
        "can2 ma07 x 70000 -1\n"           // no number gives 0; numbers cut to their field
        "can0 ma05 0552 24 08");
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].name, "can0 ma05");
    EXPECT_EQ(entries[0].canId, 552);
    EXPECT_EQ(entries[0].deviceClass, 24);
    EXPECT_EQ(entries[0].channels, 8);
    EXPECT_EQ(entries[1].name, "can1 crate00");
    EXPECT_EQ(entries[1].canId, 1536);
    EXPECT_EQ(entries[2].canId, 0);
    EXPECT_EQ(entries[2].deviceClass, 70000 & 0xFF);
    EXPECT_EQ(entries[2].channels, 255);
}

TEST(OpcConfigFile, RoundTripsByteForByte) {
    DeviceTable first;
    withColumns(first);
    first.addDevice(1536, 0, 0, "can0 crate00");
    first.addDevice(552, 24, 8, "can0 ma05");
    first.addDevice(560, 21, 4, "can0 ma06");
    first.addDevice(8, 5, 12, "can1 mp01");
    first.addDevice(1544, 0, 0, "can1 crate01");
    const QByteArray written = opcConfigText(first.configLines());

    DeviceTable second;
    withColumns(second);
    for (const DeviceEntry& e : parseOpcConfig(written))
        second.addDevice(e.canId, e.deviceClass, e.channels, e.name);
    second.addDevice(552, 24, 8, "can0 ma05");  // a device already there is not doubled
    EXPECT_EQ(opcConfigText(second.configLines()), written);
}
