#pragma once
// The repeating timer of a dialog, handed in so that tests can step it by
// hand: a test derives from it, keeps start and stop from reaching the clock,
// and emits timeout() itself.

#include <QObject>
#include <QTimer>

class StepTimer : public QObject {
    Q_OBJECT
public:
    explicit StepTimer(QObject* parent = nullptr);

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
