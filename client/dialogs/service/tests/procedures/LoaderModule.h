#pragma once
// Plays the main window and its current module for the special-mode dialog.
// The dialog's requests are applied as the main window applies them (command
// 14 stops the refresh ticks, commands 3, 4 and 7 start them again) to a
// module whose firmware loader behaves well: it enters special mode while
// setSPMD is set, waits for a line (0x81) at the start of a pass and after
// command 1, and reports every line done (0x84). Every request is recorded.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <functional>

#include "client/dialogs/service/DialogSpecial.h"

class LoaderModule : public QObject {
public:
    static constexpr int kSerialNumber = 4711;
    static constexpr quint32 kWaiting = 0x81;
    static constexpr quint32 kLineDone = 0x84;

    explicit LoaderModule(DialogSpecial& dialog) : dialog_(dialog)
    {
        connect(&dialog, &DialogSpecial::setModuleControl, this, [this](quint16 word) {
            control_ = word;
            controlWords_.append(word);
        });
        connect(&dialog, &DialogSpecial::setSpecialControl, this, [this](quint32 code) {
            command_ = code;
            commands_.append(code);
            if (code == 14)
                polling_ = false;
            if (code == 3 || code == 4 || code == 7)
                polling_ = true;
            if (code == 1 || code == 3 || code == 4 || code == 5)
                specialStatus_ = kWaiting;
        });
        connect(&dialog, &DialogSpecial::sendHexLine, this, [this](const QByteArray& line) {
            lines_.append(line);
            specialStatus_ = kLineDone;
        });
    }

    quint32 moduleStatus() const
    {
        quint32 status = 0;
        if (control_ & 0x0001)
            status |= 0x0040;  // isSPMD
        if (control_ & 0x0004)
            status |= 0x0004;  // isSTOP
        return status;
    }

    // One refresh tick of the main window; in special mode every tick is a
    // module pass, which ends with the special-control words.
    void tick()
    {
        if (!polling_)
            return;
        dialog_.updateModuleControl(kSerialNumber, control_);
        dialog_.updateModuleStatus(kSerialNumber, moduleStatus());
        updated();
        if (!(moduleStatus() & 0x0040))
            return;
        dialog_.updateModuleControl(kSerialNumber, control_);
        dialog_.updateModuleStatus(kSerialNumber, moduleStatus());
        updated();
        dialog_.updateModuleSpecialControlStatus(kSerialNumber, command_, specialStatus_);
        updated();
    }

    // Called after each status and special-control update of a tick.
    std::function<void()> afterUpdate_;

    // What the module holds and reports.
    quint16 control_ = 0;
    quint32 command_ = 0;
    quint32 specialStatus_ = 0;
    bool polling_ = true;

    // What the dialog asked for, in order.
    QList<quint16> controlWords_;
    QList<quint32> commands_;
    QList<QByteArray> lines_;

private:
    void updated()
    {
        if (afterUpdate_)
            afterUpdate_();
    }

    DialogSpecial& dialog_;
};
