#pragma once
// A repeating timer that a window or dialog is handed (the client's refresh
// and automatic timers, the firmware transfer's one-second timer), so that
// tests hand in timers that never reach the clock and fire them by hand
// (desktop/testing/SteppedTimer.h).

#include <QObject>
#include <QTimer>

#include <functional>

class TickTimer : public QObject {
    Q_OBJECT
public:
    explicit TickTimer(QObject* parent = nullptr);

    virtual void setInterval(int ms);
    int interval() const { return interval_; }
    // Starts the timer, or starts it again from zero when it runs.
    virtual void start();
    virtual void stop();
    virtual bool isActive() const;

signals:
    void timeout();

private:
    QTimer timer_;
    int interval_ = 0;
};

using TickTimerFactory = std::function<TickTimer*(QObject* parent)>;
