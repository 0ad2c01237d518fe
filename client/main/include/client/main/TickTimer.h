#pragma once
// A repeating timer of the main window (the refresh timer, the automatic
// timer). The window makes its timers through a factory it is given, so
// tests hand it timers that never reach the clock and fire them by hand.

#include <QObject>
#include <QTimer>

#include <functional>

class TickTimer : public QObject {
    Q_OBJECT
public:
    explicit TickTimer(QObject* parent = nullptr);

    virtual void setInterval(int ms);
    int interval() const { return m_interval; }
    // Starts the timer, or starts it again from zero when it runs.
    virtual void start();
    virtual void stop();
    virtual bool isActive() const;

signals:
    void timeout();

private:
    QTimer m_timer;
    int m_interval = 0;
};

using TickTimerFactory = std::function<TickTimer*(QObject* parent)>;
