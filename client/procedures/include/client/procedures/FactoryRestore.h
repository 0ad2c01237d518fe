#pragma once
// The factory settings restore of a module: the writable nominal values
// become the hardware nominal values (each read back), set values and limits
// are cleared, every event mask is opened, the module values return to their
// defaults and the module is asked to store its set values.

#include <QCoreApplication>

#include <functional>

#include "client/procedures/ReadBack.h"
#include "client/procedures/SequenceContext.h"

class FactoryRestore {
    Q_DECLARE_TR_FUNCTIONS(VornControl)
public:
    // `restored` hears of each channel whose nominal values were restored,
    // with those values.
    using Restored = std::function<void(int channel, float voltageNominal, float currentNominal)>;

    FactoryRestore(SequenceContext context, Restored restored);
    FactoryRestore(const FactoryRestore&) = delete;
    FactoryRestore& operator=(const FactoryRestore&) = delete;

    void run();

private:
    // False when the restore ends here: the module is gone, or the channel
    // gave up (`gaveUp` set).
    bool restoreChannel(int channel, bool& gaveUp);
    void restoreModuleValues();
    void tell(const QString& text);

    SequenceContext context_;
    Restored restored_;
    ReadBack readBack_;
};
