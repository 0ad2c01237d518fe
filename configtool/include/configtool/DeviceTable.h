#pragma once
// A device row and the table that keeps such rows sorted: the scan table and
// the selection of devices the server shall publish.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTableWidget>

struct DeviceEntry {
    quint16 canId = 0;  // CAN identifier without the line bits
    quint8 deviceClass = 0;
    quint8 channels = 0;
    QString name;  // "can0 ma05", "can0 crate00"
};

// Modules ("ma") before crates, otherwise by name.
bool deviceLessThan(const DeviceEntry& a, const DeviceEntry& b);

// Its cells are read-only. Adding takes time in proportion to the rows added
// (a name set and a binary search for the place), so a file of thousands of
// devices opens at once.
class DeviceTable : public QTableWidget {
    Q_OBJECT
public:
    explicit DeviceTable(QWidget* parent = nullptr);

    // Nothing happens when an entry of that name is there already. One row is
    // inserted; the second last row becomes current, as after a refresh.
    void addDevice(quint16 canId, quint8 deviceClass, quint8 channels, const QString& name);
    // Many at once, with a single refresh.
    void addDevices(const QList<DeviceEntry>& entries);
    void removeDevice(int row);
    void clearDevices();
    // Rows from the list. Leaves row count - 2 current (none for a single row).
    void refresh();
    // From the list, not the cells; false for a row that is not there or has no name.
    bool entryAt(int row, quint16& canId, quint8& deviceClass, quint8& channels, QString& name) const;
    // The rows' entries, in row order.
    const QList<DeviceEntry>& entries() const { return devices_; }
    // One OPC configuration file line per row, from the list.
    QStringList configLines() const;
    // Adds the rows naming a module ("ma") and a crate ("crate"), from the list; does not reset.
    void countDevices(quint16& modules, quint16& crates) const;

private:
    void fillRow(int row);

    QList<DeviceEntry> devices_;
    QSet<QString> names_;
};
