// Building the device objects and the module list, and choosing the current module.
#include <QDebug>
#include <QLabel>
#include <QMetaObject>

#include "client/script/ScriptThread.h"

#include "client/device/BaseController.h"
#include "client/device/BaseCrate.h"
#include "client/device/BaseModule.h"
#include "client/main/DeviceFactory.h"
#include "client/main/VornControl.h"
#include "client/procedures/SequenceContext.h"
#include "desktop/Prompts.h"
#include "ui_VornControl.h"

void VornControl::deleteDevices()
{
    pass_->forgetReads();
    controller_.reset();
    crates_.clear();
    modules_.clear();
    currentModule_ = -1;
}

VornControl::ModuleBusy::ModuleBusy(VornControl& window) : window_(window)
{
    ++window_.busy_;
}

VornControl::ModuleBusy::~ModuleBusy()
{
    window_.releaseBusy();
}

SequenceContext VornControl::sequenceFor(const QPointer<BaseModule>& module)
{
    return {module, [this](int ms) { delay(ms); }, desktop::prompts(), this,
            [](const QString& line) { qDebug().noquote() << line; }};
}

void VornControl::releaseBusy()
{
    if (--busy_ > 0 || !rebuildPending_)
        return;
    // Run from the event loop, once whatever called here has returned.
    QMetaObject::invokeMethod(
        this, [this] { runPendingRebuild(); }, Qt::QueuedConnection);
}

void VornControl::runPendingRebuild()
{
    if (!rebuildPending_ || busy_ > 0)
        return;
    initModuleAccess();
}

void VornControl::rebuildTimerUpdate()
{
    rebuildTimer_->stop();  // single shot
    initModuleAccess();
}

void VornControl::stopScript()
{
    if (scriptThread_)
        scriptThread_->abortAndWait();
}

void VornControl::initModuleAccess()
{
    if (busy_ > 0) {
        rebuildPending_ = true;
        return;
    }
    rebuildPending_ = false;
    // No script may reach a module once it is deleted.
    stopScript();
    deleteDevices();
    ui_->lblConnect->clear();
    ui_->lstModules->clear();
    ui_->table->clear();
    ui_->table->setRowCount(0);
    showColumnHeaders(QString(), QString());  // the units come with the first module pass

    controller_ = environment_.devices->makeController();
    emptyListTicks_ = 0;
    updateServerStatus();

    for (const QString& entry : controller_->moduleList()) {
        if (entry.isEmpty())
            continue;  // an empty list text names no device
        if (entry.contains(QLatin1String("crate"))) {
            if (crateCount() < kMaxCrates)
                crates_.push_back(environment_.devices->makeCrate(*controller_, entry));
        } else if (moduleCount() < kMaxModules) {
            modules_.push_back(environment_.devices->makeModule(*controller_, entry));
            ui_->lstModules->addItem(tr("%1\nconnecting...").arg(modules_.back()->GetModuleAddress()));
        }
    }
    pass_->startOver();
    if (scriptThread_)
        scriptThread_->setModule(module(0));

    if (moduleCount() > 0) {
        ui_->lstModules->setCurrentRow(0);
        // The row may have been current already, without a change to report.
        if (currentModule_ < 0)
            on_lstModules_currentRowChanged(0);
    }
    refreshTimer_->start();
}

QList<BaseModule*> VornControl::moduleList() const
{
    QList<BaseModule*> modules;
    for (const auto& module : modules_)
        modules << module.get();
    return modules;
}

void VornControl::setModuleListText(int row, const QString& text)
{
    QListWidgetItem* item = ui_->lstModules->item(row);
    BaseModule* listed = module(row);
    if (!item || !listed)
        return;
    item->setText(QStringLiteral("%1\n%2").arg(listed->GetModuleAddress(), text));
}

void VornControl::on_lstModules_currentRowChanged(int currentRow)
{
    if (currentRow < 0 || currentRow >= moduleCount())
        return;
    ui_->table->commitEdit();  // to the module it was typed for
    const int previous = currentModule_;
    currentModule_ = currentRow;
    pass_->headerDueAgain(currentRow);

    if (previous >= 0 && currentRow != previous)
        forgetShownModule();

    BaseModule& chosen = *modules_[currentRow];
    if (chosen.connected()) {
        if (currentRow != previous) {
            const int serialNumber = chosen.GetModuleSerialNumber();
            emit currentModuleChanged(serialNumber);
            emit currentChannelChanged(serialNumber, ui_->table->currentRow());
        }
    } else {
        ui_->table->clear();
    }
    ui_->table->setFocus();
}

// A click on the row the list already shows makes no row change; after live
// insertion that row's module may not be the one commanded.
void VornControl::on_lstModules_itemClicked(QListWidgetItem* item)
{
    const int row = ui_->lstModules->row(item);
    if (row != currentModule_)
        on_lstModules_currentRowChanged(row);
}

void VornControl::on_actionPreviousModule_triggered()
{
    if (moduleCount() == 0)
        return;
    const int row = ui_->lstModules->currentRow();
    ui_->lstModules->setCurrentRow(row > 0 ? row - 1 : moduleCount() - 1);
}

void VornControl::on_actionNextModule_triggered()
{
    if (moduleCount() == 0)
        return;
    const int row = ui_->lstModules->currentRow() + 1;
    ui_->lstModules->setCurrentRow(row < moduleCount() ? row : 0);
}
