/*
 * Forwards a QTimer's timeout as its own signal and keeps the interval in a member for the
 * non-virtual getter.
 */
#include "StepTimer.h"

StepTimer::StepTimer(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &StepTimer::timeout);
}

void StepTimer::setInterval(int ms) {
    interval_ = ms;
    timer_.setInterval(ms);
}

void StepTimer::start() { timer_.start(); }

void StepTimer::stop() { timer_.stop(); }

bool StepTimer::isActive() const { return timer_.isActive(); }
