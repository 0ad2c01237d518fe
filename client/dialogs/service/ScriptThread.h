#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "client/device/OpcBinding.h"

class QScriptEngine;

// Runs the operator's script on a thread of its own, in a script engine made
// for each run. Inside the script, "mod" is the module (its public slots are
// the interface, each call made under the device layer's lock and only while
// the module still exists) and "script" is this thread with delay() and
// print(). Every text for the console leaves through scriptMessage.
//
// Threads: the setters, startScript and abortAndWait are for the GUI thread;
// the public slots run on the script thread.
class ScriptThread : public QThread {
    Q_OBJECT
public:
    // Loads "test.js" of the working directory as the stored script.
    explicit ScriptThread(QObject* module);
    ~ScriptThread() override;

    void setScript(const QString& text);
    QString script() const;
    // The module that later runs see as "mod" (may be null); aborts and
    // awaits a running script first.
    void setModule(QObject* module);
    // A non-empty text replaces the stored script; then a run starts unless
    // one is in progress.
    void startScript(const QString& text);
    // Aborts a running script, also one inside delay(), and returns once the
    // thread has ended. Call it before the modules are deleted, without
    // holding the device layer's lock.
    void abortAndWait();

public slots:
    // Holds the script for that long; no events are processed meanwhile.
    void delay(int milliSeconds);
    void print(QString message);

signals:
    void scriptMessage(QString message);

protected:
    void run() override;

private:
    // Marks the end of the run's OS thread, after Qt's own teardown of it.
    struct ThreadEnd;

    void loadScript(const QString& fileName);
    void evaluate(QScriptEngine& engine, const QString& text);
    // Waits until the last run's OS thread is gone. QThread::wait returns
    // before that, through a wait that race detectors do not see; waiting
    // here as well orders that thread's teardown before what comes next.
    void waitForThreadEnd();

    mutable std::mutex mutex_;  // guards everything below but aborting_
    std::condition_variable wakeDelay_;
    std::condition_variable threadEnded_;
    bool threadGone_ = true;
    QString fileName_;
    QString script_;
    QPointer<QObject> module_;
    OpcBindingPtr binding_;             // the module's device lock lives here
    QScriptEngine* engine_ = nullptr;   // the running engine
    QObject* abortReceiver_ = nullptr;  // lives on the script thread during a run
    std::atomic<bool> aborting_{false};
};
