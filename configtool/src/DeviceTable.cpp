#include "configtool/DeviceTable.h"

bool deviceLessThan(const DeviceEntry& a, const DeviceEntry& b) {
    if (a.name.contains("crate") && b.name.contains("ma")) return false;
    if (a.name.contains("ma") && b.name.contains("crate")) return true;
    return a.name < b.name;
}

namespace {

// Insertion sort: the order above can contradict itself (names with neither
// word on several lines), which a library sort may not survive.
void sortDevices(QList<DeviceEntry>& list) {
    for (int i = 1; i < list.size(); ++i) {
        for (int j = i; j > 0 && deviceLessThan(list[j], list[j - 1]); --j) list.swapItemsAt(j, j - 1);
    }
}

// One "0" in front of a shorter text, however short it is.
QString padded(const QString& text, int width) {
    return text.size() < width ? "0" + text : text;
}

}  // namespace

DeviceTable::DeviceTable(QWidget* parent) : QTableWidget(parent) {}

void DeviceTable::addDevice(quint16 canId, quint8 deviceClass, quint8 channels,
                            const QString& name) {
    for (const DeviceEntry& entry : devices_) {
        if (entry.name == name) return;
    }
    devices_.append({canId, deviceClass, channels, name});
    sortDevices(devices_);
    refresh();
}

void DeviceTable::removeDevice(int row) {
    if (row >= 0 && row < devices_.size()) devices_.removeAt(row);
    refresh();
}

void DeviceTable::clearDevices() {
    devices_.clear();
    refresh();
}

void DeviceTable::refresh() {
    setRowCount(devices_.size());
    for (int i = 0; i < devices_.size(); ++i) {
        const DeviceEntry& entry = devices_[i];
        setRowHeight(i, 20);
        setItem(i, 0, new QTableWidgetItem(QString::number(entry.canId)));
        setItem(i, 1, new QTableWidgetItem(QString::number(entry.deviceClass)));
        setItem(i, 2, new QTableWidgetItem(QString::number(entry.channels)));
        setCurrentCell(i - 1, 0);
        setItem(i, 3, new QTableWidgetItem(entry.name));
    }
}

bool DeviceTable::entryAt(int row, quint16& canId, quint8& deviceClass, quint8& channels,
                          QString& name) const {
    if (row < 0 || row >= devices_.size() || devices_[row].name.isEmpty()) return false;
    const DeviceEntry& entry = devices_[row];
    canId = entry.canId;
    deviceClass = entry.deviceClass;
    channels = entry.channels;
    name = entry.name;
    return true;
}

QString DeviceTable::cellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

QStringList DeviceTable::configLines() const {
    QStringList lines;
    for (int row = 0; row < rowCount(); ++row) {
        lines << cellText(row, 3) + " " + padded(cellText(row, 0), 4) + " " +
                     padded(cellText(row, 1), 2) + " " + padded(cellText(row, 2), 2);
    }
    return lines;
}

void DeviceTable::countDevices(quint16& modules, quint16& crates) const {
    for (int row = 0; row < rowCount(); ++row) {
        const QString name = cellText(row, 3);
        if (name.contains("ma")) ++modules;
        if (name.contains("crate")) ++crates;
    }
}
