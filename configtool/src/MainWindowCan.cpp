// The CAN side of the window: the tab change that opens a line, the change of
// line, the log-on scan and the crate query. For now they keep the first tab
// working and bind no CAN library.
#include "configtool/MainWindow.h"

#include <QTimer>

#include "ui_MainWindow.h"

void MainWindow::on_tabWidget_currentChanged(int index) {
    if (constructing) return;
    if (index == 1 && !opcConfigLoaded) readOpcConfigFile();
}

void MainWindow::on_comboBoxCanChn_currentIndexChanged(const QString&) {}

void MainWindow::TimerLogOn() { logOnTimer->setInterval(100); }

void MainWindow::ReadNewModInfo() {}

void MainWindow::on_pushButton_7_clicked() {}

bool MainWindow::checkCanStatus() { return false; }

void MainWindow::queryCrate() {}

void MainWindow::sendLineCommand(quint8) {}

void MainWindow::logOffAllModules() {}

void MainWindow::clearModuleList() {}

void MainWindow::releaseCanLine() {}
