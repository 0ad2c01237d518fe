#pragma once
// Programming a new base address into a module: the operator chooses one of
// the addresses its device class allows, the module is asked to program it
// and to return it, and on request restarts through its special mode so that
// it uses the new address.

#include <QCoreApplication>

#include <optional>

#include "client/procedures/SequenceContext.h"

class BaseAddressProgram {
    Q_DECLARE_TR_FUNCTIONS(VornControl)
public:
    explicit BaseAddressProgram(SequenceContext context) : context_(std::move(context)) {}

    void run();

private:
    // The address the operator chooses; none when the choice is cancelled.
    std::optional<quint16> chooseAddress(quint16 current);
    // True when the module returns `address` as its new one.
    bool verify(quint16 address);
    // True when the module restarted through its special mode.
    bool restart();

    SequenceContext context_;
};
