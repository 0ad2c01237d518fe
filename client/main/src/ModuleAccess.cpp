// Building the device objects and the module list, and choosing the current module.
#include <QDebug>
#include <QLabel>
#include <QMetaObject>

#include "client/script/ScriptThread.h"

#include "client/device/BaseController.h"
#include "client/device/BaseCrate.h"
#include "client/device/BaseModule.h"
#include "client/device/PassReadAhead.h"
#include "client/main/DeviceFactory.h"
#include "client/main/VornControl.h"
#include "client/procedures/SequenceContext.h"
#include "desktop/Prompts.h"
#include "ui_VornControl.h"

void VornControl::deleteDevices()
{
    if (m_passReadAhead)
        m_passReadAhead->forget();
    m_passReadsNow = true;
    m_controller.reset();
    m_crates.clear();
    m_modules.clear();
    m_currentModule = -1;
}

VornControl::ModuleBusy::ModuleBusy(VornControl& window) : m_window(window)
{
    ++m_window.m_busy;
}

VornControl::ModuleBusy::~ModuleBusy()
{
    m_window.releaseBusy();
}

SequenceContext VornControl::sequenceFor(const QPointer<BaseModule>& module)
{
    return {module, [this](int ms) { delay(ms); }, desktop::prompts(), this,
            [](const QString& line) { qDebug().noquote() << line; }};
}

void VornControl::releaseBusy()
{
    if (--m_busy > 0 || !m_rebuildPending)
        return;
    // Run from the event loop, once whatever called here has returned.
    QMetaObject::invokeMethod(
        this, [this] { runPendingRebuild(); }, Qt::QueuedConnection);
}

void VornControl::runPendingRebuild()
{
    if (!m_rebuildPending || m_busy > 0)
        return;
    initModuleAccess();
}

void VornControl::rebuildTimerUpdate()
{
    m_rebuildTimer->stop();  // single shot
    initModuleAccess();
}

void VornControl::stopScript()
{
    if (m_scriptThread)
        m_scriptThread->abortAndWait();
}

void VornControl::initModuleAccess()
{
    if (m_busy > 0) {
        m_rebuildPending = true;
        return;
    }
    m_rebuildPending = false;
    // No script may reach a module once it is deleted.
    stopScript();
    deleteDevices();
    ui->lblConnect->clear();
    ui->lstModules->clear();
    ui->table->clear();
    ui->table->setRowCount(0);
    showColumnHeaders(QString(), QString());  // the units come with the first module pass

    m_controller = m_environment.devices->makeController();
    m_emptyListTicks = 0;
    updateServerStatus();

    for (const QString& entry : m_controller->moduleList()) {
        if (entry.isEmpty())
            continue;  // an empty list text names no device
        if (entry.contains(QLatin1String("crate"))) {
            if (crateCount() < kMaxCrates)
                m_crates.push_back(m_environment.devices->makeCrate(*m_controller, entry));
        } else if (moduleCount() < kMaxModules) {
            m_modules.push_back(m_environment.devices->makeModule(*m_controller, entry));
            ui->lstModules->addItem(tr("%1\nconnecting...").arg(m_modules.back()->GetModuleAddress()));
        }
    }
    m_moduleStates.fill(Connecting);
    if (m_scriptThread)
        m_scriptThread->setModule(module(0));

    if (moduleCount() > 0) {
        ui->lstModules->setCurrentRow(0);
        // The row may have been current already, without a change to report.
        if (m_currentModule < 0)
            on_lstModules_currentRowChanged(0);
    }
    m_refreshTimer->start();
}

void VornControl::setModuleListText(int row, const QString& text)
{
    QListWidgetItem* item = ui->lstModules->item(row);
    BaseModule* listed = module(row);
    if (!item || !listed)
        return;
    item->setText(QStringLiteral("%1\n%2").arg(listed->GetModuleAddress(), text));
}

void VornControl::on_lstModules_currentRowChanged(int currentRow)
{
    if (currentRow < 0 || currentRow >= moduleCount())
        return;
    ui->table->commitEdit();  // to the module it was typed for
    const int previous = m_currentModule;
    m_currentModule = currentRow;
    if (m_moduleStates[currentRow] == Connected)
        m_moduleStates[currentRow] = ConnectedHeaderDue;

    if (previous >= 0 && currentRow != previous)
        forgetShownModule();

    BaseModule& chosen = *m_modules[currentRow];
    if (chosen.connected()) {
        if (currentRow != previous) {
            const int serialNumber = chosen.GetModuleSerialNumber();
            emit currentModuleChanged(serialNumber);
            emit currentChannelChanged(serialNumber, ui->table->currentRow());
        }
    } else {
        ui->table->clear();
    }
    ui->table->setFocus();
}

// A click on the row the list already shows makes no row change; after live
// insertion that row's module may not be the one commanded.
void VornControl::on_lstModules_itemClicked(QListWidgetItem* item)
{
    const int row = ui->lstModules->row(item);
    if (row != m_currentModule)
        on_lstModules_currentRowChanged(row);
}

void VornControl::on_actionPreviousModule_triggered()
{
    if (moduleCount() == 0)
        return;
    const int row = ui->lstModules->currentRow();
    ui->lstModules->setCurrentRow(row > 0 ? row - 1 : moduleCount() - 1);
}

void VornControl::on_actionNextModule_triggered()
{
    if (moduleCount() == 0)
        return;
    const int row = ui->lstModules->currentRow() + 1;
    ui->lstModules->setCurrentRow(row < moduleCount() ? row : 0);
}
