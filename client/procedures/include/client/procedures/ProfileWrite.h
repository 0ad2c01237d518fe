#pragma once
// The write of a loaded module profile into its module: the module is set to
// STOP mode, every channel's control word and nominal values are written and
// read back before its set values and limits, then the module values, and
// the module is asked to store its set values. A value that does not read
// back ends the write with a message naming it.

#include <QCoreApplication>

#include <functional>

#include "client/procedures/ReadBack.h"
#include "client/procedures/SequenceContext.h"

struct ModuleProfile;

class ProfileWrite {
    Q_DECLARE_TR_FUNCTIONS(VornControl)
public:
    // `progress` takes the lines the operator's write log shows.
    ProfileWrite(SequenceContext context, std::function<void(const QString&)> progress);
    ProfileWrite(const ProfileWrite&) = delete;
    ProfileWrite& operator=(const ProfileWrite&) = delete;

    void run(const ModuleProfile& profile);

private:
    bool stop(quint32 stopControl);
    void writeAll(const ModuleProfile& profile, int channels);
    bool writeChecked(int channel, const ModuleProfile& profile);
    void tell(const QString& text);
    void store(quint32 stopControl);

    SequenceContext context_;
    std::function<void(const QString&)> progress_;
    ReadBack readBack_;
};
