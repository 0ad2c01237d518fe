// Module profiles: saving the current module's settings into a profile file,
// and loading one, listing it in the profile dialog and, on Ok, writing it
// into the current module with a read-back of what must match.
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

#include "client/dialogs/service/DialogWriteProfile.h"
#include "client/device/BaseModule.h"
#include "client/main/VornControl.h"
#include "client/procedures/ModuleProfile.h"
#include "client/procedures/ProfileLimits.h"
#include "client/procedures/ProfileWrite.h"
#include "desktop/Prompts.h"

namespace {

const QString kProfileSuffix = QStringLiteral(".txt");

// Why a profile is not written: a few reasons at most, with the count of the others.
QString refusal(const QString& fileName, const QStringList& reasons)
{
    constexpr int kShown = 8;
    QStringList lines = reasons.mid(0, kShown);
    if (reasons.size() > kShown)
        lines << QCoreApplication::translate("VornControl", "... and %n more.", nullptr,
                                             int(reasons.size()) - kShown);
    return QCoreApplication::translate(
               "VornControl", "The profile %1 is not written into the module; nothing was sent.\n\n%2")
        .arg(fileName, lines.join('\n'));
}

}  // namespace

void VornControl::on_actionSaveProfile_triggered()
{
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const ModuleBusy busy(*this);
    // The program's folder of an installed system takes no files: the user's own does.
    QString folder = QDir(profilePath_).absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || !folderInfo.isWritable())
        folder = QDir::homePath();
    // One arg() for all three: a '%' in the folder's name stays as it is.
    const QString proposed = QStringLiteral("%1/%2%3").arg(
        folder, QString::number(module->GetModuleSerialNumber()), kProfileSuffix);
    QString fileName = desktop::prompts().getSaveFileName(this, tr("Save Module Profile"), proposed,
                                                          tr("Profile Files (*%1)").arg(kProfileSuffix));
    if (fileName.isEmpty() || !module)
        return;
    if (!fileName.endsWith(kProfileSuffix, Qt::CaseInsensitive))
        fileName += kProfileSuffix;
    profilePath_ = QFileInfo(fileName).absolutePath();

    refreshTimer_->stop();
    const QString reason = ModuleProfile::save(*module, fileName);
    if (reason.isEmpty()) {
        statusBar()->showMessage(tr("Profile saved to file %1.").arg(fileName));
    } else {
        const QString failure = tr("Profile could not be saved to file %1: %2").arg(fileName, reason);
        statusBar()->showMessage(failure);
        desktop::prompts().warning(this, tr("vorn OPC Control"), failure);
    }
    refreshTimer_->start();
}

void VornControl::on_actionLoadProfile_triggered()
{
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const ModuleBusy busy(*this);
    const QString fileName = desktop::prompts().getOpenFileName(this, tr("Load Module Profile"), profilePath_,
                                                                tr("Profile Files (*.txt)"));
    if (fileName.isEmpty() || !module)
        return;
    // Unread, a file would list every default, ready to be written.
    const QFileInfo file(fileName);
    if (!file.isFile() || !file.isReadable()) {
        desktop::prompts().warning(this, tr("vorn OPC Control"),
                                   tr("Can not open the profile file %1.").arg(fileName));
        return;
    }
    profilePath_ = file.absolutePath();
    refreshTimer_->stop();

    // Checked in full before the listing: a profile that cannot be written is not offered.
    const LoadedProfile loaded = ModuleProfile::load(fileName, *module);
    if (!loaded.refusals.isEmpty()) {
        desktop::prompts().warning(this, tr("vorn OPC Control"), refusal(fileName, loaded.refusals));
        refreshTimer_->start();
        return;
    }

    if (!writeProfileDialog_) {
        writeProfileDialog_ = new DialogWriteProfile(this);
        // Shown before it runs: modal from the start, as exec() cannot make a
        // dialog already on screen modal.
        writeProfileDialog_->setModal(true);
        connect(this, &VornControl::addLineToWriteProfileLog, writeProfileDialog_,
                &DialogWriteProfile::addToLog);
    }
    writeProfileDialog_->show();
    writeProfileDialog_->activateWindow();

    emit addLineToWriteProfileLog(tr("Using profile from file ") + file.absoluteFilePath() + "\n");
    for (const QString& line : loaded.listing)
        emit addLineToWriteProfileLog(line);

    if (writeProfileDialog_->exec() == QDialog::Accepted && module) {
        // The module may have changed while the listing was shown.
        const QStringList refusals = profile_limits::outOfRange(loaded.profile, *module);
        if (refusals.isEmpty())
            ProfileWrite(sequenceFor(module), [this](const QString& line) {
                emit addLineToWriteProfileLog(line);
            }).run(loaded.profile);
        else
            desktop::prompts().warning(this, tr("vorn OPC Control"), refusal(fileName, refusals));
    }
    refreshTimer_->start();
}
