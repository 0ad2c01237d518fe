// Programming a new base address into the current module, with its
// verification and, on request, a restart of the module through its special
// mode so that it uses the new address.
#include <QDebug>

#include "client/device/BaseModule.h"
#include "client/main/BaseAddressChoices.h"
#include "client/main/VornControl.h"
#include "desktop/Prompts.h"

namespace {
constexpr quint32 kSpecialModeRequest = 5;  // module control bits 0 and 2
constexpr quint32 kInSpecialMode = 0x0040;  // module status bit 6
constexpr quint32 kRestartCommand = 9;
constexpr int kVerifyReads = 10;
constexpr int kSpecialModeAttempts = 20;
constexpr int kPauseMs = 50;

QString hex4(quint16 address) { return QString("%1").arg(address, 4, 16, QChar('0')); }
}  // namespace

void VornControl::on_actionProgramNewBaseAddress_triggered() {
    QPointer<BaseModule> module = currentModule();
    if (!module) return;
    const ModuleBusy busy(*this);
    m_refreshTimer->stop();
    programBaseAddress(module);
    m_refreshTimer->start();
}

void VornControl::programBaseAddress(const QPointer<BaseModule>& module) {
    const QString title = tr("vorn OPC Control");
    const quint16 current = module->GetModuleBaseAddress();
    const int step = baseAddressStep(module->deviceClass());

    bool ok = false;
    const QString chosen = desktop::prompts().getItem(
        this, title,
        tr("Please choose a new VME Base Address for the module with serial number %1.\n\n"
           "This new address is programmed in the EEPROM of the module and used after a reset.\n\n"
           "Please make sure that the address jumper is not set!")
            .arg(module->GetModuleSerialNumber()),
        baseAddressChoices(module->deviceClass()), current / step, false, &ok);
    if (!module || !ok || chosen.isEmpty()) return;
    const uint value = chosen.toUInt(&ok, 16);
    if (!ok) return;
    const quint16 address = static_cast<quint16>(value);

    module->ProgramModuleBaseAddress(address);
    for (int read = 0; read < kVerifyReads && module; ++read) {
        if (module->VerifyModuleBaseAddress() == address) break;
        delay(kPauseMs);
    }
    if (!module) return;
    const quint16 returned = module->VerifyModuleBaseAddress();
    if (returned != address) {
        desktop::prompts().information(
            this, title,
            tr("It seems the module didn't accept our new address 0x%1.\n\n"
               "The module returned 0x%2 instead. Giving up.")
                .arg(hex4(address), hex4(returned)));
        return;
    }

    const auto restart = desktop::prompts().information(
        this, title,
        tr("Module returned NewBaseAddress = 0x%1, which seems to be Ok.\n\n"
           "Do you want to reset the module to use this new address?")
            .arg(hex4(address)),
        QMessageBox::Yes | QMessageBox::No);
    if (!module) return;
    if (restart != QMessageBox::Yes) {
        desktop::prompts().information(
            this, title,
            tr("The Module still uses it's old address 0x%1.\n\n"
               "You can communicate with it till the next hardware reset.\n\n"
               "Please note the new Base Address 0x%2 and use this addressfor communication after the reset.")
                .arg(hex4(current), hex4(address)));
        return;
    }

    bool special = false;
    for (int attempt = 0; attempt < kSpecialModeAttempts && module; ++attempt) {
        module->SetModuleControl(kSpecialModeRequest);
        if (module->GetModuleStatus() & kInSpecialMode) {
            special = true;
            break;
        }
        delay(kPauseMs);
    }
    if (!module) return;
    if (special) {
        module->SetModuleSpecialControlCommand(kRestartCommand);
        qDebug().noquote() << QString::asprintf("%lld: RESTART", runningMs());
    } else {
        desktop::prompts().warning(
            this, title,
            tr("Can not set Module to special mode - reset is not possible!\n\n"
               "Please try a hardware reset by powering the crate off/on!"));
        if (!module) return;
    }
    module->SetModuleBaseAddress(address);
}
