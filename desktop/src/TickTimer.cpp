/*
 * Runs on an owned QTimer whose timeout is passed on as this object's own signal, which a subclass
 * can emit instead.
 */
#include "desktop/TickTimer.h"

TickTimer::TickTimer(QObject* parent) : QObject(parent)
{
    connect(&timer_, &QTimer::timeout, this, &TickTimer::timeout);
}

void TickTimer::setInterval(int ms)
{
    interval_ = ms;
    timer_.setInterval(ms);
}

void TickTimer::start()
{
    timer_.start();
}

void TickTimer::stop()
{
    timer_.stop();
}

bool TickTimer::isActive() const
{
    return timer_.isActive();
}
