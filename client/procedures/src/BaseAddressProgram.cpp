/*
 * Takes one module from the choice of an address to its use. The chosen address is programmed
 * first and must read back before the operator is asked about a restart; a failed read-back ends
 * the run there. Prompts and pauses can outlast the module, so the guarded pointer in the context
 * is tested again after them. The module object is given the new address last, because the steps
 * before it still have to reach the module at the old one.
 */
#include "client/procedures/BaseAddressProgram.h"
#include "client/device/StatusBits.h"

#include "SequenceWords.h"
#include "client/procedures/BaseAddressChoices.h"
#include "desktop/Prompts.h"

using sequence_words::hex4;

namespace {
constexpr quint32 kSpecialModeRequest = module_control::kSpecialMode | module_control::kStop;
constexpr quint32 kRestartCommand = 9;
constexpr int kVerifyReads = 10;
constexpr int kSpecialModeAttempts = 20;
constexpr int kPauseMs = 50;

}  // namespace

void BaseAddressProgram::run()
{
    // A reference to the context's own guarded pointer, not a copy of the raw one: it turns null
    // here too when the module is destroyed during a prompt.
    const QPointer<BaseModule>& module = context_.module;
    if (!module)
        return;
    const QString title = tr("vorn OPC Control");
    const quint16 current = module->GetModuleBaseAddress();
    const std::optional<quint16> address = chooseAddress(current);
    if (!address || !module)
        return;

    module->ProgramModuleBaseAddress(*address);
    if (!verify(*address))
        return;

    const auto answer =
        context_.prompts.information(context_.promptParent, title,
                                     tr("Module returned NewBaseAddress = 0x%1, which seems to be Ok.\n\n"
                                        "Do you want to reset the module to use this new address?")
                                         .arg(hex4(*address)),
                                     QMessageBox::Yes | QMessageBox::No);
    if (!module)
        return;
    // Without a restart the module object keeps its old address, since this branch returns before
    // SetModuleBaseAddress().
    if (answer != QMessageBox::Yes) {
        context_.prompts.information(
            context_.promptParent, title,
            tr("The Module still uses it's old address 0x%1.\n\n"
               "You can communicate with it till the next hardware reset.\n\n"
               "Please note the new Base Address 0x%2 and use this addressfor communication after the reset.")
                .arg(hex4(current), hex4(*address)));
        return;
    }

    if (restart()) {
        module->SetModuleSpecialControlCommand(kRestartCommand);
        if (context_.log)
            context_.log(QStringLiteral("RESTART"));
    } else {
        // restart() also returns false when the module has gone, and then there is nothing to warn
        // about.
        if (!module)
            return;
        context_.prompts.warning(context_.promptParent, title,
                                 tr("Can not set Module to special mode - reset is not possible!\n\n"
                                    "Please try a hardware reset by powering the crate off/on!"));
        if (!module)
            return;
    }
    module->SetModuleBaseAddress(*address);
}

std::optional<quint16> BaseAddressProgram::chooseAddress(quint16 current)
{
    BaseModule& module = *context_.module;
    const int step = baseAddressStep(module.deviceClass());
    bool ok = false;
    // The list is spaced by the same step, so current / step is the index of the current address:
    // 0x1400 / 1024 = 5, the sixth entry. An address between two entries preselects the lower one.
    const QString chosen = context_.prompts.getItem(
        context_.promptParent, tr("vorn OPC Control"),
        tr("Please choose a new VME Base Address for the module with serial number %1.\n\n"
           "This new address is programmed in the EEPROM of the module and used after a reset.\n\n"
           "Please make sure that the address jumper is not set!")
            .arg(module.GetModuleSerialNumber()),
        baseAddressChoices(module.deviceClass()), current / step, false, &ok);
    if (!ok || chosen.isEmpty())
        return std::nullopt;
    // Base 16 accepts the "0x" prefix the choices carry, so "0x1400" gives 5120. Text that does
    // not convert counts as a cancelled choice.
    const uint value = chosen.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<quint16>(value);
}

bool BaseAddressProgram::verify(quint16 address)
{
    const QPointer<BaseModule>& module = context_.module;
    // Allows the module up to ten reads, 50 ms apart, to show the new address; the pointer is
    // tested before each one because the pause may outlive the module.
    for (int read = 0; read < kVerifyReads && module; ++read) {
        if (module->VerifyModuleBaseAddress() == address)
            break;
        context_.pause(kPauseMs);
    }
    if (!module)
        return false;
    // The verdict rests on this further read, not on the loop's, so an address that matched once
    // must still be returned now. It also supplies the value for the message.
    const quint16 returned = module->VerifyModuleBaseAddress();
    if (returned == address)
        return true;
    context_.prompts.information(context_.promptParent, tr("vorn OPC Control"),
                                 tr("It seems the module didn't accept our new address 0x%1.\n\n"
                                    "The module returned 0x%2 instead. Giving up.")
                                     .arg(hex4(address), hex4(returned)));
    return false;
}

bool BaseAddressProgram::restart()
{
    const QPointer<BaseModule>& module = context_.module;
    // The request is sent again on every attempt and the status read straight after it. Twenty
    // attempts with 50 ms pauses give up after about one second.
    for (int attempt = 0; attempt < kSpecialModeAttempts && module; ++attempt) {
        module->SetModuleControl(kSpecialModeRequest);
        if (module->GetModuleStatus() & module_status::kSpecialMode)
            return true;
        context_.pause(kPauseMs);
    }
    return false;
}
