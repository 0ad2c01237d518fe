/*
 * Keeps a sorted list of devices and mirrors it into the table's cells. Changes go to the list and
 * the name set first and reach the cells afterwards, through a single inserted row or a full
 * refresh. Row i therefore shows list entry i, and lookups, counts and file lines can come from
 * the list alone.
 */
#include "configtool/DeviceTable.h"

#include "configtool/OpcConfigFile.h"

bool deviceLessThan(const DeviceEntry& a, const DeviceEntry& b)
{
    // The kind is compared before the text: "can0 ma05" sorts before "can0 crate00", although
    // plain text order would put the crate first.
    if (a.name.contains("crate") && b.name.contains("ma"))
        return false;
    if (a.name.contains("ma") && b.name.contains("crate"))
        return true;
    return a.name < b.name;
}

namespace {

// The place of a new entry: after every entry it does not sort before. Safe
// where the order contradicts itself (names with neither word on several lines).
int insertPosition(const QList<DeviceEntry>& list, const DeviceEntry& entry)
{
    int low = 0;
    int high = list.size();
    // Entries before low stay ahead of the new one, those from high on come after it. With ma01,
    // ma05, crate00 on can0, a new ma03 is tested against ma05 (high = 1), then ma01 (low = 1),
    // and goes to place 1.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (deviceLessThan(entry, list[middle]))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

QTableWidgetItem* readOnlyCell(const QString& text)
{
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    return cell;
}

}  // namespace

DeviceTable::DeviceTable(QWidget* parent) : QTableWidget(parent)
{
    // The rows show what was scanned or read; Finish writes the list, not typed text.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void DeviceTable::addDevice(quint16 canId, quint8 deviceClass, quint8 channels, const QString& name)
{
    addDevices({{canId, deviceClass, channels, name}});
}

void DeviceTable::addDevices(const QList<DeviceEntry>& entries)
{
    int added = 0;
    int lastRow = -1;
    for (const DeviceEntry& entry : entries) {
        if (names_.contains(entry.name))
            continue;
        names_.insert(entry.name);
        lastRow = insertPosition(devices_, entry);
        devices_.insert(lastRow, entry);
        ++added;
    }
    if (added == 0)
        return;
    // After several insertions lastRow is the place of the last one only, and earlier rows may
    // have moved, so all cells are filled again.
    if (added > 1) {
        refresh();
        return;
    }
    // One row more: the others stay as they are.
    insertRow(lastRow);
    fillRow(lastRow);
    setCurrentCell(rowCount() - 2, 0);
}

void DeviceTable::removeDevice(int row)
{
    // The name leaves the set together with the entry; otherwise the device could not be added
    // again.
    if (row >= 0 && row < devices_.size())
        names_.remove(devices_.takeAt(row).name);
    refresh();
}

void DeviceTable::clearDevices()
{
    devices_.clear();
    names_.clear();
    refresh();
}

void DeviceTable::refresh()
{
    setRowCount(devices_.size());
    for (int i = 0; i < devices_.size(); ++i)
        fillRow(i);
    if (!devices_.isEmpty())
        setCurrentCell(devices_.size() - 2, 0);
}

void DeviceTable::fillRow(int row)
{
    const DeviceEntry& entry = devices_[row];
    setRowHeight(row, 20);
    setItem(row, 0, readOnlyCell(QString::number(entry.canId)));
    setItem(row, 1, readOnlyCell(QString::number(entry.deviceClass)));
    setItem(row, 2, readOnlyCell(QString::number(entry.channels)));
    setItem(row, 3, readOnlyCell(entry.name));
}

bool DeviceTable::entryAt(int row, quint16& canId, quint8& deviceClass, quint8& channels, QString& name) const
{
    // The outputs are written only past this check, so on false the caller's variables keep what
    // they held.
    if (row < 0 || row >= devices_.size() || devices_[row].name.isEmpty())
        return false;
    const DeviceEntry& entry = devices_[row];
    canId = entry.canId;
    deviceClass = entry.deviceClass;
    channels = entry.channels;
    name = entry.name;
    return true;
}

QStringList DeviceTable::configLines() const
{
    return configtool::opcConfigLines(devices_);
}

void DeviceTable::countDevices(quint16& modules, quint16& crates) const
{
    for (const DeviceEntry& entry : devices_) {
        if (entry.name.contains("ma"))
            ++modules;
        if (entry.name.contains("crate"))
            ++crates;
    }
}
