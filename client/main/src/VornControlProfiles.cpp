// Module profiles: saving the current module's settings into a profile file,
// and loading one, listing it in the profile dialog and, on Ok, writing it
// into the current module with a read-back of what must match.
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

#include <cmath>

#include "DialogWriteProfile.h"
#include "ProfileLimits.h"
#include "ReadBack.h"
#include "client/device/BaseModule.h"
#include "client/main/ModuleProfile.h"
#include "client/main/VornControl.h"
#include "desktop/Prompts.h"

namespace {

const QString kProfileSuffix = QStringLiteral(".txt");

constexpr quint32 kStopRequest = 0x0004;      // module control and status bit 2: STOP mode
constexpr quint32 kClearEvents = 0x0040;      // module control bit 6
constexpr quint32 kSaveSetValues = 0x8000;    // module control bit 15
constexpr int kStopAttempts = 2000;
constexpr int kChannelReads = 200;
constexpr int kSaveAckAttempts = 500;
constexpr int kSaveDoneAttempts = 5000;

bool sameNominal(float wanted, float read) { return std::fabs(wanted - read) <= 1e-12f; }

QString hex4(quint32 value) { return QString("%1").arg(value & 0xFFFFu, 4, 16, QChar('0')); }
QString general(double value) { return QString::number(value, 'g', 6); }

// Why a profile is not written: a few reasons at most, with the count of the others.
QString refusal(const QString& fileName, const QStringList& reasons) {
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

void VornControl::on_actionSaveProfile_triggered() {
    QPointer<BaseModule> module = currentModule();
    if (!module) return;
    const ModuleBusy busy(*this);
    // The program's folder of an installed system takes no files: the user's own does.
    QString folder = QDir(m_profilePath).absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || !folderInfo.isWritable()) folder = QDir::homePath();
    // One arg() for all three: a '%' in the folder's name stays as it is.
    const QString proposed = QStringLiteral("%1/%2%3").arg(
        folder, QString::number(module->GetModuleSerialNumber()), kProfileSuffix);
    QString fileName = desktop::prompts().getSaveFileName(
        this, tr("Save Module Profile"), proposed, tr("Profile Files (*%1)").arg(kProfileSuffix));
    if (fileName.isEmpty() || !module) return;
    if (!fileName.endsWith(kProfileSuffix, Qt::CaseInsensitive)) fileName += kProfileSuffix;
    m_profilePath = QFileInfo(fileName).absolutePath();

    m_refreshTimer->stop();
    const QString reason = ModuleProfile::save(*module, fileName);
    if (reason.isEmpty()) {
        statusBar()->showMessage(tr("Profile saved to file %1.").arg(fileName));
    } else {
        const QString failure = tr("Profile could not be saved to file %1: %2").arg(fileName, reason);
        statusBar()->showMessage(failure);
        desktop::prompts().warning(this, tr("vorn OPC Control"), failure);
    }
    m_refreshTimer->start();
}

void VornControl::on_actionLoadProfile_triggered() {
    QPointer<BaseModule> module = currentModule();
    if (!module) return;
    const ModuleBusy busy(*this);
    const QString fileName = desktop::prompts().getOpenFileName(
        this, tr("Load Module Profile"), m_profilePath, tr("Profile Files (*.txt)"));
    if (fileName.isEmpty() || !module) return;
    // Unread, a file would list every default, ready to be written.
    const QFileInfo file(fileName);
    if (!file.isFile() || !file.isReadable()) {
        desktop::prompts().warning(this, tr("vorn OPC Control"),
                                   tr("Can not open the profile file %1.").arg(fileName));
        return;
    }
    m_profilePath = file.absolutePath();
    m_refreshTimer->stop();

    // Checked in full before the listing: a profile that cannot be written is not offered.
    const LoadedProfile loaded = ModuleProfile::load(fileName, *module);
    if (!loaded.refusals.isEmpty()) {
        desktop::prompts().warning(this, tr("vorn OPC Control"), refusal(fileName, loaded.refusals));
        m_refreshTimer->start();
        return;
    }

    if (!m_writeProfileDialog) {
        m_writeProfileDialog = new DialogWriteProfile(this);
        // Shown before it runs: modal from the start, as exec() cannot make a
        // dialog already on screen modal.
        m_writeProfileDialog->setModal(true);
        connect(this, &VornControl::addLineToWriteProfileLog, m_writeProfileDialog,
                &DialogWriteProfile::addToLog);
    }
    m_writeProfileDialog->show();
    m_writeProfileDialog->activateWindow();

    emit addLineToWriteProfileLog(tr("Using profile from file ") + file.absoluteFilePath() + "\n");
    for (const QString& line : loaded.listing) emit addLineToWriteProfileLog(line);

    if (m_writeProfileDialog->exec() == QDialog::Accepted && module) {
        // The module may have changed while the listing was shown.
        const QStringList refusals = profile_limits::outOfRange(loaded.profile, *module);
        if (refusals.isEmpty())
            writeProfile(module, loaded.profile);
        else
            desktop::prompts().warning(this, tr("vorn OPC Control"), refusal(fileName, refusals));
    }
    m_refreshTimer->start();
}

void VornControl::writeProfile(const QPointer<BaseModule>& module, const ModuleProfile& profile) {
    const ReadBack readBack([this](int ms) { delay(ms); }, module);
    const QString title = tr("vorn OPC Control");

    emit addLineToWriteProfileLog(tr("\nSetting Module to mode STOP ..."));
    const quint32 stopControl = profile.control | kStopRequest | kClearEvents;
    module->SetModuleControl(stopControl);
    const auto stopped = readBack.readThenWait(
        kStopAttempts, [&] { return module->GetModuleStatus(); },
        [](quint32 status) { return (status & kStopRequest) != 0; });
    if (!module) return;
    if (!stopped.matched) {
        desktop::prompts().information(
            this, title,
            tr("Error setting Module to mode STOP. Giving up.\nPlease turn the channels off and try again!"));
        return;
    }

    const int channels = ModuleProfile::channelsOf(module->GetModuleChannelNumber());
    for (int i = 0; i < channels; ++i) {
        const ModuleProfile::Channel& channel = profile.channels[i];
        module->SetChannelControl(i, static_cast<quint32>(channel.control));
        module->SetChannelVoltageNominal(i, channel.voltageMaxSet);
        module->SetChannelCurrentNominal(i, channel.currentMaxSet);
    }

    module->SetModuleEventMask(static_cast<quint32>(profile.eventMask));
    module->SetModuleEventChannelMask(profile.eventChannelMask);
    module->SetModuleEventGroupMask(profile.eventGroupMask);
    module->SetModuleDigitalFilter(static_cast<quint32>(profile.digitalFilter));
    module->SetModuleAdcSamplesPerSecond(static_cast<quint32>(profile.adcSamples));
    module->SetModuleRestartTime(static_cast<quint32>(profile.restartTime));
    module->SetModuleVoltageRampSpeed(profile.voltageRampSpeed);
    module->SetModuleCurrentRampSpeed(profile.currentRampSpeed);

    for (int i = 0; i < channels; ++i) {
        const ModuleProfile::Channel& channel = profile.channels[i];
        const quint32 control = static_cast<quint32>(channel.control);
        module->SetChannelControl(i, control);
        const auto controlRead = readBack.betweenReads(
            kChannelReads, [&] { return module->GetChannelControl(i); },
            [&](quint32 read) { return read == control; });
        if (!module) return;
        qDebug().noquote() << QString::asprintf("Control[%d]:  timeout = %d", i, controlRead.left);
        if (!controlRead.matched) {
            desktop::prompts().information(
                this, title,
                tr("Error setting Channel %1 Control word to %2 (read back %3). Giving up.")
                    .arg(i)
                    .arg(hex4(control), hex4(module->GetChannelControl(i))));
            return;
        }

        module->SetChannelVoltageNominal(i, channel.voltageMaxSet);
        const auto voltageRead = readBack.betweenReads(
            kChannelReads, [&] { return module->GetChannelVoltageNominal(i); },
            [&](float read) { return sameNominal(channel.voltageMaxSet, read); });
        if (!module) return;
        qDebug().noquote() << QString::asprintf("Vnominal[%d]: timeout = %d", i, voltageRead.left);
        if (!voltageRead.matched) {
            desktop::prompts().information(
                this, title,
                tr("Error setting Channel %1 VoltagMaxSet to %2 V (read back %3 V). Giving up.")
                    .arg(i)
                    .arg(general(channel.voltageMaxSet), general(module->GetChannelVoltageNominal(i))));
            return;
        }

        module->SetChannelCurrentNominal(i, channel.currentMaxSet);
        const auto currentRead = readBack.betweenReads(
            kChannelReads, [&] { return module->GetChannelCurrentNominal(i); },
            [&](float read) { return sameNominal(channel.currentMaxSet, read); });
        if (!module) return;
        qDebug().noquote() << QString::asprintf("Inominal[%d]: timeout = %d", i, currentRead.left);
        if (!currentRead.matched) {
            desktop::prompts().information(
                this, title,
                tr("Error setting Channel %1 CurrentMaxSet to %2 mA (read back %3 mA). Giving up.")
                    .arg(i)
                    .arg(general(channel.currentMaxSet * 1000.0),
                         general(module->GetChannelCurrentNominal(i) * 1000.0)));
            return;
        }

        module->SetChannelVoltageSet(i, channel.voltageSet);
        module->SetChannelCurrentSet(i, channel.currentSet);
        module->SetChannelEventMask(i, static_cast<quint32>(channel.eventMask));
        module->SetChannelVoltageIlkMaxSet(i, channel.voltageIlkMaxSet);
        module->SetChannelVoltageIlkMinSet(i, channel.voltageIlkMinSet);
        module->SetChannelCurrentIlkMaxSet(i, channel.currentIlkMaxSet);
        module->SetChannelCurrentIlkMinSet(i, channel.currentIlkMinSet);
    }

    quint32 control = stopControl;
    ReadBack::Result<quint32> saved;
    for (;;) {
        module->SetModuleControl(control | kSaveSetValues | kStopRequest);
        saved = readBack.waitThenRead(
            kSaveAckAttempts, [&] { return module->GetModuleControl(); },
            [](quint32 read) { return (read & kSaveSetValues) != 0; });
        if (!module) return;
        qDebug().noquote() << QString::asprintf("Control.saveSetValues: timeout = %d, control = %x",
                                                saved.left, saved.last);
        if (saved.matched) break;
        const auto again = desktop::prompts().question(
            this, title, tr("Error setting ModuleControl.DoSaveSetValues. Try again?"),
            QMessageBox::Yes | QMessageBox::No);
        if (!module || again != QMessageBox::Yes) return;
        control = saved.last;
    }

    saved = readBack.waitThenRead(
        kSaveDoneAttempts, [&] { return module->GetModuleControl(); },
        [](quint32 read) { return (read & kSaveSetValues) == 0; });
    if (!module) return;
    qDebug().noquote() << QString::asprintf("Control.saveSetValues: timeout = %d, control = %x",
                                            saved.left, saved.last);
    desktop::prompts().information(this, title, tr("Profile written into device!"));
    if (!module) return;
    module->SetModuleControl((saved.last & 0x7FBBu) | kClearEvents);
}
