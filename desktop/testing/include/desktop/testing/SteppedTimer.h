#pragma once
// A timer that never reaches the clock: it ticks when the test calls fire(),
// and only while it was started, as the running timer would.

#include "desktop/TickTimer.h"

class SteppedTimer : public TickTimer {
    Q_OBJECT
public:
    using TickTimer::TickTimer;
    void start() override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    void fire()
    {
        if (m_active)
            emit timeout();
    }

private:
    bool m_active = false;
};
