#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class QScriptContext;
class QScriptEngine;
class QScriptValue;
class QTimer;

// Runs the operator's script on a thread of its own, in a script engine made
// for each run and used on that thread only. Inside the script, "mod" is the
// module (its public slots are the interface, each call made under the
// module's device lock and only while the module still exists) and "script" offers
// delay() and print().
//
// What a script prints is queued, bounded, and handed to scriptMessage on the
// GUI thread in batches (one text, a line per message), so a script that
// prints without end cannot flood the window. No Qt event crosses between the
// threads: the GUI thread takes the queue under its lock at intervals, and an
// abort is a flag the script thread looks at.
//
// Threads: everything but the slots is for the GUI thread; the slots may be
// called from either.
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
    // Asks a running script to end, also one inside delay(), and returns at
    // once; the thread ends as soon as the engine has unwound.
    void abort();
    // Aborts, returns once the thread has ended and hands its last output to
    // scriptMessage. Call it before the modules are deleted, without holding
    // the device layer's lock.
    void abortAndWait();

public slots:
    // Holds the calling thread for that long (a finite number, 0 or more) or
    // until an abort; no events are processed meanwhile.
    void delay(double milliSeconds);
    // Queues the message as one line of output.
    void print(QString message);

signals:
    // Output for the console, emitted on the GUI thread: one or more lines.
    void scriptMessage(QString message);

protected:
    void run() override;

private slots:
    void deliverOutput();

private:
    // Marks the end of the run's OS thread, after Qt's own teardown of it.
    struct ThreadEnd;

    static QScriptValue scriptPrint(QScriptContext* context, QScriptEngine* engine, void* self);
    static QScriptValue scriptDelay(QScriptContext* context, QScriptEngine* engine, void* self);

    void loadScript(const QString& fileName);
    void evaluate(QScriptEngine& engine, const QString& text);
    // Waits until the last run's OS thread is gone. QThread::wait returns
    // before that, through a wait that race detectors do not see; waiting
    // here as well orders that thread's teardown before what comes next.
    void waitForThreadEnd();
    // The queued output as one text (with a note where lines were dropped).
    QString takeOutput();

    mutable std::mutex mutex_;  // guards the members up to output
    std::condition_variable wakeDelay_;
    std::condition_variable threadEnded_;
    bool threadGone_ = true;
    QString fileName_;
    QString script_;
    QPointer<QObject> module_;
    std::shared_ptr<std::recursive_mutex> moduleLock_;  // the module's device lock, or null
    bool runEnded_ = true;                              // the last run has printed all it will
    std::atomic<bool> aborting_{false};

    std::mutex outputMutex_;  // guards the queued output
    std::deque<QString> pendingLines_;
    qsizetype pendingChars_ = 0;
    qint64 droppedLines_ = 0;
    QTimer* deliveryTimer_;  // GUI thread: takes the output while a run lasts
};
