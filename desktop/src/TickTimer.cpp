#include "desktop/TickTimer.h"

TickTimer::TickTimer(QObject* parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &TickTimer::timeout);
}

void TickTimer::setInterval(int ms)
{
    m_interval = ms;
    m_timer.setInterval(ms);
}

void TickTimer::start()
{
    m_timer.start();
}

void TickTimer::stop()
{
    m_timer.stop();
}

bool TickTimer::isActive() const
{
    return m_timer.isActive();
}
