// The service and connection actions: the about box, the password that
// unlocks special mode, the controller type, the crate address, live
// insertion and crate power. The last three act on the controller and the
// crates; the controller and crate-address changes rebuild the device objects.
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QUrl>

#include "CommandPrompts.h"
#include "client/device/BaseController.h"
#include "client/device/BaseCrate.h"
#include "client/main/ClientSettings.h"
#include "client/main/CommandLine.h"
#include "client/main/ServiceSecret.h"
#include "client/main/VornControl.h"
#include "desktop/Prompts.h"
#include "ui_VornControl.h"

using namespace command_prompts;

namespace {

const char* const kAboutName = command_line::kProgramName;
const char* const kAboutVersion = command_line::kReleaseVersion;
const char* const kContactAddress = "support@vorn-instruments.example";

// Waiting times in milliseconds before the device objects are rebuilt, one after switching a crate
// on and one after changing its address.
constexpr int kCratePowerOnRebuildMs = 4000;
constexpr int kCrateAddressRebuildMs = 2000;

// The first pair is the wording offered in the dialog, the second what is stored in the settings.
// on_actionController_triggered maps one to the other, so a new controller needs an entry in both.
const QString kVmUsbChoice = QStringLiteral("Wiener VM-USB");
const QString kV1718Choice = QStringLiteral("CAEN V1718");
const QString kVmUsb = QStringLiteral("VM-USB");
const QString kV1718 = QStringLiteral("V1718");

}  // namespace

void VornControl::on_actionAbout_triggered()
{
    const ModuleBusy busy(*this);
    const QString name = QLatin1String(kAboutName);
    const QString version = QLatin1String(kAboutVersion);
    // All four values are passed to one arg call, which replaces them in a single pass. Chained
    // calls could take the %20 of the encoded subject for a placeholder.
    const QString text = tr("<h3>%1 Version %2</h3>"
                            "<p>Control and monitoring of vorn high voltage modules.</p>"
                            "<p>This program is an example client for the vorn OPC Server.</p>"
                            "<p>Copyright Vorn Instruments. All rights reserved.</p>"
                            "<p>Contact: <a href=\"mailto:%3?subject=%4\">%3</a></p>")
                             .arg(name, version, QLatin1String(kContactAddress),
                                  QString::fromLatin1(QUrl::toPercentEncoding(name + " Version " + version)));
    desktop::prompts().about(this, tr("About %1").arg(name), text);
}

void VornControl::on_actionPassword_triggered()
{
    const ModuleBusy busy(*this);
    bool ok = false;
    const QString entered = desktop::prompts().getText(this, title(), tr("Please enter password:"),
                                                       QLineEdit::Password, QString(), &ok);
    if (!ok)
        return;
    // A match only enables the special mode action; the dialog is opened by that action itself.
    // Clearing the status bar removes the message of an earlier wrong attempt.
    if (service_secret::matches(service_secret::kAccessCodeKey, entered, environment_.serviceSecretsFile)) {
        ui_->actionSpecialMode->setEnabled(true);
        statusBar()->clearMessage();
    } else {
        // No box: a wrong password only leaves the service functions locked.
        statusBar()->showMessage(tr("Wrong password: the service functions stay locked."));
    }
}

void VornControl::on_actionController_triggered()
{
    {
        // The inner block ends this guard before initModuleAccess below, because the guard keeps
        // the module list from being rebuilt.
        const ModuleBusy busy(*this);
        const QStringList choices{kVmUsbChoice, kV1718Choice};
        // Any stored value other than V1718 preselects the first choice.
        const int preselected = client_settings::vmeController() == kV1718 ? 1 : 0;
        bool ok = false;
        const QString chosen =
            desktop::prompts().getItem(this, title(), tr("Please select the VME controller to connect to:"),
                                       choices, preselected, false, &ok);
        if (!ok || chosen.isEmpty())
            return;
        if (chosen == kVmUsbChoice)
            client_settings::setVmeController(kVmUsb);
        else if (chosen == kV1718Choice)
            client_settings::setVmeController(kV1718);
    }
    // Polling is stopped before the device objects are replaced. The rebuild also runs when the
    // choice already in use is confirmed.
    refreshTimer_->stop();
    initModuleAccess();
}

void VornControl::on_actionSetCrateAddress_triggered()
{
    const ModuleBusy busy(*this);
    const QString stored = client_settings::ipAddress();
    if (!controller_)
        return;
    refreshTimer_->stop();
    bool ok = false;
    const QString address =
        desktop::prompts().getText(this, title(), tr("Input a new static IP Address for the MPOD Crate:"),
                                   QLineEdit::Normal, stored, &ok);
    // Cancelled, polling stays stopped until something starts it again.
    if (!ok || !controller_)
        return;
    // controller_ was tested again after the prompt, as it may have gone while the prompt was
    // open. The same address is given to the controller and stored for later starts.
    controller_->setIpAddress(address);
    client_settings::setIpAddress(address);
    ui_->table->setEnabled(false);
    // The rebuild is left to the timer, and the table stays disabled meanwhile because its rows
    // belong to the old device objects.
    rebuildTimer_->setInterval(kCrateAddressRebuildMs);
    rebuildTimer_->start();
}

void VornControl::on_actionSetLiveInsertion_triggered()
{
    const ModuleBusy busy(*this);
    if (!controller_)
        return;
    // The mode is read once, before the question, so a Yes always sets the opposite of the state
    // the question named, even if the mode changed while it was open.
    const bool active = controller_->liveInsertionMode();
    const QString question =
        active ? tr("End the Live Insertion mode for the whole system?")
               : tr("Begin the Live Insertion mode for the whole sytem?\n\nNote: to plug out a "
                    "module, switch off all high voltage channels first!");
    const auto answer =
        desktop::prompts().question(this, title(), question, QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes && controller_)
        controller_->setLiveInsertionMode(!active);
}

void VornControl::setCratePowerOn(int serialNumber, bool setOn)
{
    // Only the crate the operator chose; no crate of that number, no switching.
    BaseCrate* chosen = nullptr;
    // The search ends at the first crate with this serial number.
    for (const auto& crate : crates_) {
        if (crate->GetCrateSerialNumber() == serialNumber) {
            chosen = crate.get();
            break;
        }
    }
    if (!chosen)
        return;
    chosen->SetCratePowerOn(setOn);
    // Switching on starts a delayed rebuild of the device objects. Switching off stops polling and
    // disables the table instead, and no rebuild is started here.
    if (setOn) {
        rebuildTimer_->setInterval(kCratePowerOnRebuildMs);
        rebuildTimer_->start();
    } else {
        refreshTimer_->stop();
        ui_->table->setEnabled(false);
    }
}
