#pragma once
// A device sequence's context for tests: a loopback module, a pause that
// moves the module's clock on instead of waiting, the recording prompts and
// the lines of the log sink.

#include <QStringList>

#include <memory>

#include "LoopbackModule.h"
#include "client/procedures/SequenceContext.h"
#include "desktop/testing/RecordingPrompts.h"

struct SequenceRig {
    explicit SequenceRig(int channels)
        : module(std::make_unique<loopback::LoopbackModule>("can0.ma00", clock))
    {
        module->values_["connected"] = true;
        module->values_["GetModuleChannelNumber"] = channels;
        module->values_["GetModuleSerialNumber"] = 480100;
    }

    SequenceContext context()
    {
        return {module.get(),
                [this](int ms) {
                    ++pauses;
                    clock.now = clock.now.addMSecs(ms);
                    if (onPause)
                        onPause();
                },
                prompts, nullptr, [this](const QString& line) { log << line; }};
    }

    // The module goes away, as when the module list is rebuilt during a pause.
    void removeModule() { module.reset(); }

    QStringList promptTexts(const QString& kind) const
    {
        QStringList texts;
        for (const auto& call : prompts.calls_)
            if (call.kind == kind)
                texts << call.text;
        return texts;
    }

    loopback::StepClock clock;
    std::unique_ptr<loopback::LoopbackModule> module;
    desktop::testing::RecordingPrompts prompts;
    QStringList log;
    int pauses = 0;
    std::function<void()> onPause;
};
