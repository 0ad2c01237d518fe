#pragma once
// A dialog timer that only ticks when the test says so.

#include "StepTimer.h"

class ManualStepTimer : public StepTimer {
public:
    void start() override { active_ = true; }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    // One tick, as the running timer would give it.
    void fire() {
        if (active_) emit timeout();
    }

private:
    bool active_ = false;
};
