// The device tables and the OPC configuration file the selection becomes.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "configtool/DeviceTable.h"
#include "configtool/OpcConfigFile.h"

using configtool::opcConfigText;

namespace {

// Reads the name column from top to bottom, so a comparison with a list checks the sorting as well
// as the content.
QStringList names(const DeviceTable& table)
{
    QStringList list;
    for (int row = 0; row < table.rowCount(); ++row)
        list << table.item(row, 3)->text();
    return list;
}

// QTableWidget takes no item outside its columns, so this has to run before the first device is
// added. The cell checks reach up to column 3.
DeviceTable& withColumns(DeviceTable& table)
{
    table.setColumnCount(4);
    return table;
}

}  // namespace

TEST(DeviceTable, KeepsOneRowPerNameModulesFirst)
{
    DeviceTable table;
    withColumns(table);
    // The devices go in out of order: modules have to come up first, then crates, and the name
    // with neither word last.
    table.addDevice(1536, 0, 0, "can0 crate00");
    table.addDevice(560, 21, 4, "can0 ma06");
    table.addDevice(552, 24, 8, "can0 ma05");
    table.addDevice(600, 24, 8, "can0 ma05");  // the same name with another id: not added
    table.addDevice(1544, 0, 0, "can1 crate01");
    table.addDevice(40, 5, 12, "can1 mp05");
    EXPECT_EQ(names(table),
              QStringList({"can0 ma05", "can0 ma06", "can0 crate00", "can1 crate01", "can1 mp05"}));
    // The first entry of a name wins, so identifier 552 stays and 600 leaves no trace.
    EXPECT_EQ(table.item(0, 0)->text(), "552");

    quint16 modules = 0, crates = 0;
    table.countDevices(modules, crates);
    EXPECT_EQ(modules, 2);  // "mp" counts as neither
    EXPECT_EQ(crates, 2);
    table.countDevices(modules, crates);  // adds up: the caller resets
    EXPECT_EQ(modules, 4);
}

TEST(DeviceTable, RebuildLeavesTheSecondLastRowCurrent)
{
    DeviceTable table;
    withColumns(table);
    table.addDevice(552, 24, 8, "can0 ma05");
    // A rebuild makes row rowCount - 2 current. One row gives -1, which is no row at all, and the
    // three rows below give 3 - 2 = 1.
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

TEST(DeviceTable, EntryAtReadsTheListNotTheCells)
{
    DeviceTable table;
    withColumns(table);
    table.addDevice(552, 24, 8, "can0 ma05");
    table.addDevice(1536, 0, 0, "");  // sorts first
    // Changes only the cell of the channel count; entryAt must still give the 8 that was added.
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
    // Rows 2 and -1 lie just outside the two rows on either side.
    EXPECT_FALSE(table.entryAt(2, canId, deviceClass, channels, name));
    EXPECT_FALSE(table.entryAt(-1, canId, deviceClass, channels, name));
}

TEST(DeviceTable, SortsNamesWithNeitherWordOnSeveralLinesWithoutHarm)
{
    // Here the order contradicts itself; every row must still be there once.
    DeviceTable table;
    withColumns(table);
    const QStringList added = {"can1 ma03", "can0 crate00", "can0 mp07", "can2 mp01", "can1 crate05",
                               "can0 ma01", "can1 mp02",    "can3 ma09", "can0 mp00"};
    // The index doubles as the identifier, so the nine entries differ in more than their names.
    for (int i = 0; i < added.size(); ++i)
        table.addDevice(i, 1, 1, added[i]);
    // Both lists are sorted before they are compared, since only the set of rows is fixed here and
    // not their order. A lost or doubled row still shows.
    QStringList shown = names(table);
    shown.sort();
    QStringList expected = added;
    expected.sort();
    EXPECT_EQ(shown, expected);
}

TEST(DeviceTable, CellsCannotBeEditedAndTheFileIsWrittenFromTheList)
{
    DeviceTable table;
    withColumns(table);
    table.addDevice(552, 24, 8, "can0 ma05");
    table.addDevice(1536, 0, 0, "can0 crate00");
    table.addDevice(8, 5, 12, "can1 ma01");
    table.addDevice(2047, 123, 32, "can15 ma63");
    EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_FALSE(table.item(row, column)->flags() & Qt::ItemIsEditable) << row << " " << column;
    // editItem opens an editor whatever the edit triggers say, so here only the missing editable
    // flag of the cell holds it back.
    table.editItem(table.item(0, 1));
    // The editor of a text cell would be a QLineEdit somewhere below the table, and findChild
    // searches through all levels.
    EXPECT_EQ(table.findChild<QLineEdit*>(), nullptr) << "no editor opens";

    table.item(0, 1)->setText("2");  // even a cell changed behind the table's back is not written
    EXPECT_EQ(table.configLines(), QStringList({"can0 ma05 0552 24 08", "can1 ma01 08 05 12",
                                                "can15 ma63 2047 123 32", "can0 crate00 1536 00 00"}));
    // CR LF stands between the lines and not after the last one, so the text ends with the last
    // field.
    EXPECT_EQ(opcConfigText({"can0 ma05 0552 24 08", "can0 crate00 1536 00 00"}),
              "can0 ma05 0552 24 08\r\ncan0 crate00 1536 00 00");
    EXPECT_EQ(opcConfigText({}), "");
}

TEST(DeviceTable, ManyDevicesAtOnceAreSortedAndKeptOncePerName)
{
    DeviceTable table;
    withColumns(table);
    table.addDevices({{1536, 0, 0, "can0 crate00"},
                      {560, 21, 4, "can0 ma06"},
                      {552, 24, 8, "can0 ma05"},
                      {600, 24, 8, "can0 ma05"}});
    // ma05 repeats a name of the earlier batch, so the check for doubles has to look at the rows
    // already there and not just within one call.
    table.addDevices({{552, 24, 8, "can0 ma05"}, {1544, 0, 0, "can1 crate01"}});
    EXPECT_EQ(names(table), QStringList({"can0 ma05", "can0 ma06", "can0 crate00", "can1 crate01"}));
    EXPECT_EQ(table.item(0, 0)->text(), "552");
    // Four rows give 4 - 2 = 2, the same rule as for devices added singly.
    EXPECT_EQ(table.currentRow(), 2);
    table.removeDevice(0);
    table.addDevice(552, 24, 8, "can0 ma05");  // a removed name can come back
    EXPECT_EQ(table.rowCount(), 4);
}

TEST(OpcConfigFile, ReadsWhatTheServerServesAndReportsWhatItDrops)
{
    struct Line {
        const char* text;
        const char* droppedBecause;  // null: served
    };
    // The place in this array is the line number the report must give, counted from 1, and the
    // last entry repeats the name of the first. Class 280 wraps to 24 and is served, while 264
    // channels are dropped although 264 - 256 would leave a usable 8.
    const Line lines[] = {
        {"can0 ma05 0552 24 08", nullptr},
        {"  can1\t crate00  1536 00 00 extra", nullptr},  // any blanks; fields after the fifth unused
        {"can0 ma07 0568 280 8", nullptr},                // the class is served modulo 256: 24
        {"can0 ma08 0576 5 16", nullptr},
        {"can0 ma06 0560", "of the five fields"},
        {"can0 ma09 0x230 24 8", "identifier \"0x230\""},
        {"can0 ma09 0552 24x 8", "class \"24x\""},
        {"can0 ma09 0552 24 8;", "channel count \"8;\""},
        {"can0 ma09 0552 24 264", "channel count \"264\""},
        {"can0 ma09 \xef\xbc\x90\xef\xbc\x95\xef\xbc\x95\xef\xbc\x92 24 8",
         "identifier"},  // full-width digits
        {"can0 ma09 -552 24 8", "identifier"},
        {"can0 ma09 2048 24 8", "identifier"},
        {"can16 ma09 0552 24 8", "not a CAN line"},
        {"can0 mp09 0072 5 8", "names neither"},
        {"can0 ma09 0552 5 17", "at most 16 channels"},
        {"can0 ma09 0552 30 8", "not served"},
        {"can0 ma09 0618 24 8", "no module's base identifier"},  // between two modules' pages
        {"can0 ma09 0504 24 8", "no module's base identifier"},
        {"can0 crate01 1540 0 0", "no crate's base identifier"},
        {"can0 ma05 0600 24 08", "repeats line 1"},
    };
    QByteArray text;
    for (const Line& line : lines)
        text += QByteArray(line.text) + "\r\n";
    text += "\r\n";
    const configtool::OpcConfigReading reading = configtool::readOpcConfig(text);

    QStringList served;
    // The numbers are printed without padding, so the 0552 of the file is expected as 552.
    for (const DeviceEntry& e : reading.devices)
        served << QString("%1 %2 %3 %4").arg(e.name).arg(e.canId).arg(e.deviceClass).arg(e.channels);
    EXPECT_EQ(served, QStringList({"can0 ma05 552 24 8", "can1 crate00 1536 0 0", "can0 ma07 568 24 8",
                                   "can0 ma08 576 5 16"}));
    // number runs over every input line and dropped over the reports alone, so the loop also
    // checks that the reports come in the order of the input.
    int number = 0;
    int dropped = 0;
    for (const Line& line : lines) {
        ++number;
        if (!line.droppedBecause)
            continue;
        // Stops the test before the index runs past the end of a list that is too short.
        ASSERT_LT(dropped, reading.dropped.size()) << line.text;
        const QString report = reading.dropped[dropped++];
        EXPECT_TRUE(report.startsWith(QString("line %1: \"").arg(number))) << report.toStdString();
        EXPECT_TRUE(report.contains(line.droppedBecause)) << report.toStdString();
    }
    EXPECT_EQ(dropped, reading.dropped.size()) << "blank lines are not reported";
}

// Writing, reading and writing again must give the same bytes, so padding, line ends and row order
// all have to survive. If a change to the writer is not matched in the reader, this test shows it.
TEST(OpcConfigFile, RoundTripsByteForByte)
{
    DeviceTable first;
    withColumns(first);
    first.addDevice(1536, 0, 0, "can0 crate00");
    first.addDevice(552, 24, 8, "can0 ma05");
    first.addDevice(560, 21, 4, "can0 ma06");
    first.addDevice(520, 5, 12, "can1 ma01");
    first.addDevice(1544, 0, 0, "can1 crate01");
    const QByteArray written = opcConfigText(first.configLines());

    DeviceTable second;
    withColumns(second);
    const configtool::OpcConfigReading reading = configtool::readOpcConfig(written);
    EXPECT_TRUE(reading.dropped.isEmpty());
    second.addDevices(reading.devices);
    second.addDevice(552, 24, 8, "can0 ma05");  // a device already there is not doubled
    EXPECT_EQ(opcConfigText(second.configLines()), written);
}
