/*
 * Shows many modules side by side, with one column per module and one row per channel, in separate
 * tables for voltage, current and status. A serial number gets the next free column the first time
 * it turns up in a call, and the update slots find their cell through cellColumn. Set voltages are
 * not displayed; they are stored in setVoltages_ and decide the colour of the measured voltage.
 * The three tables share the column headings of the voltage table, so their widths have to stay
 * equal.
 */
#include "client/dialogs/service/DialogOverview.h"

#include <QDebug>
#include <QHeaderView>
#include <QTableWidgetItem>
#include <algorithm>
#include <cmath>

#include "ui_DialogOverview.h"

namespace {
constexpr int kHeaderWidth = 120;
constexpr int kColumnWidth = 80;
constexpr int kRowHeight = 20;
constexpr int kStatusTableHeight = 25;
// Compared with measured minus set voltage, in either direction.
constexpr float kVoltageTolerance = 0.5f;

// The cell's item, made the first time; later updates change it in place
// instead of replacing it (a new item per cell and pass costs the view a
// removal and an insertion each).
QTableWidgetItem* cellItem(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        // The table owns the item from here on.
        table->setItem(row, column, item);
    }
    return item;
}
}  // namespace

DialogOverview::DialogOverview(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::DialogOverview>())
{
    ui_->setupUi(this);
    // Replaces the dialog window type by that of an ordinary window.
    setWindowFlags(Qt::Window);

    ui_->voltageTable->setRowCount(kChannels);
    ui_->voltageTable->setColumnCount(kModules);
    ui_->voltageTable->verticalHeader()->setFixedWidth(kHeaderWidth);

    ui_->currentTable->setRowCount(kChannels);
    ui_->currentTable->setColumnCount(kModules);
    // The voltage table's headings serve this table and the status table too. The equal fixed
    // width of the row headers keeps the columns in line.
    ui_->currentTable->horizontalHeader()->hide();
    ui_->currentTable->verticalHeader()->setFixedWidth(kHeaderWidth);

    ui_->statusTable->setRowCount(1);
    ui_->statusTable->setColumnCount(kModules);
    ui_->statusTable->setFixedHeight(kStatusTableHeight);
    ui_->statusTable->horizontalHeader()->hide();
    ui_->statusTable->verticalHeader()->setFixedWidth(kHeaderWidth);

    for (int column = 0; column < kModules; ++column) {
        ui_->voltageTable->setHorizontalHeaderItem(column, new QTableWidgetItem(tr("Module %1").arg(column)));
        ui_->voltageTable->setColumnWidth(column, kColumnWidth);
        ui_->statusTable->setColumnWidth(column, kColumnWidth);
        ui_->currentTable->setColumnWidth(column, kColumnWidth);
        // One vector per column, filled up front, so any column and channel that cellColumn
        // accepts is a valid index. Until a set voltage arrives, measurements are compared with 0.
        setVoltages_.append(QVector<float>(kChannels, 0.0f));
    }
    for (int row = 0; row < kChannels; ++row) {
        ui_->voltageTable->setVerticalHeaderItem(row, new QTableWidgetItem(tr("Channel %1").arg(row)));
        ui_->currentTable->setVerticalHeaderItem(row, new QTableWidgetItem(tr("Channel %1").arg(row)));
        ui_->voltageTable->setRowHeight(row, kRowHeight);
        ui_->currentTable->setRowHeight(row, kRowHeight);
    }
}

DialogOverview::~DialogOverview() = default;

// Looks up the column of a serial number and assigns one if needed. Nothing here removes an entry,
// so a module keeps its column. Once kModules are known, a further serial number gives -1 and
// callers drop its data.
int DialogOverview::moduleIndex(int serialNumber)
{
    const int index = modules_.indexOf(serialNumber);
    if (index >= 0)
        return index;
    if (modules_.size() >= kModules)
        return -1;
    qDebug() << "new Module with sn." << serialNumber;
    modules_.append(serialNumber);
    return modules_.size() - 1;
}

// The module is registered even when the channel is out of range; only the result is -1 then.
int DialogOverview::cellColumn(int serialNumber, int channel)
{
    const int column = moduleIndex(serialNumber);
    return channel >= 0 && channel < kChannels ? column : -1;
}

// Can come before or after the first readings, since both find the column by serial number. The
// address replaces the "Module n" heading.
void DialogOverview::addModule(int serialNumber, const QString& address, const QString& firmwareName,
                               const QString& firmwareRelease)
{
    const int column = moduleIndex(serialNumber);
    if (column < 0)
        return;
    auto* header = new QTableWidgetItem(address);
    header->setToolTip(tr("Serial number\t%1\nFirmware\t%2\nVersion\t%3")
                           .arg(QString::number(serialNumber), firmwareName, firmwareRelease));
    ui_->voltageTable->setHorizontalHeaderItem(column, header);
    // An address wider than the column widens it in all three tables, which stay aligned.
    const int width = std::max(kColumnWidth, ui_->voltageTable->horizontalHeader()->sectionSizeHint(column));
    for (QTableWidget* table : {ui_->voltageTable, ui_->statusTable, ui_->currentTable})
        table->setColumnWidth(column, width);
}

void DialogOverview::updateChannelVoltageMeasure(int serialNumber, int channel, float voltageMeasure, QString)
{
    const int column = cellColumn(serialNumber, channel);
    if (column < 0)
        return;
    const float difference = voltageMeasure - setVoltages_[column][channel];
    QTableWidgetItem* item = cellItem(ui_->voltageTable, channel, column);
    item->setText(QString("%L1").arg(double(voltageMeasure), 0, 'f', 1));
    // With a set voltage of 100, a reading of 100.4 is green and 100.6 is magenta. The colour is
    // decided here only, so a new set voltage shows at the next measurement.
    item->setForeground(std::fabs(difference) > kVoltageTolerance ? Qt::magenta : Qt::green);
}

void DialogOverview::updateChannelCurrentMeasure(int serialNumber, int channel, float currentMeasure, QString)
{
    const int column = cellColumn(serialNumber, channel);
    if (column < 0)
        return;
    // The value is shown times 1000 with three decimals, so 0.0125 reads 12.500 in a locale with a
    // decimal point. The unit argument is ignored.
    cellItem(ui_->currentTable, channel, column)
        ->setText(QString("%L1").arg(double(currentMeasure) * 1000.0, 0, 'f', 3));
}

void DialogOverview::updateChannelVoltage(int serialNumber, int channel, float voltage, QString)
{
    const int column = cellColumn(serialNumber, channel);
    if (column >= 0)
        setVoltages_[column][channel] = voltage;
}

void DialogOverview::updateChannelStatus(int serialNumber, int channel, quint32 status)
{
    const int column = cellColumn(serialNumber, channel);
    // The status table has one row: only channel 0's word is shown.
    if (column < 0 || channel >= ui_->statusTable->rowCount())
        return;
    QTableWidgetItem* item = cellItem(ui_->statusTable, channel, column);
    // At least four hex digits in capitals, so 0x1a reads 001A.
    item->setText(QString("%1").arg(status, 4, 16, QChar('0')).toUpper());
    item->setForeground(Qt::green);
}
