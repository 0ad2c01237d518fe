/*
 * Runs one stored script at a time on a separate thread and lets the GUI thread stop it at any
 * moment. startScript stores the text and starts the thread; run copies text, module and binding
 * under the mutex, builds an engine and evaluates the copy, so later setter calls affect only the
 * next run. An abort sets a flag, wakes a sleeping delay and queues a call to the engine, then
 * waits for the thread.
 */
#include "ScriptThread.h"

#include <QFile>
#include <QScriptEngine>
#include <algorithm>
#include <chrono>

#include "ScriptModuleBridge.h"
#include "client/device/OpcModule.h"

namespace {

// How often a running evaluation looks for an abort request.
constexpr int kAbortCheckIntervalMs = 20;

OpcBindingPtr bindingOf(QObject* module) {
    auto* opc = qobject_cast<OpcModule*>(module);
    return opc ? opc->binding() : nullptr;
}

}  // namespace

// A thread-local instance in run() is destroyed when the OS thread exits, later than run()
// returns, and that destructor reports the end.
struct ScriptThread::ThreadEnd {
    ScriptThread* owner = nullptr;
    ~ThreadEnd() {
        if (!owner) return;
        std::lock_guard hold(owner->mutex_);
        owner->threadGone_ = true;
        // Notifying under the lock keeps the waiter from returning, and perhaps destroying the
        // owner, while the condition variable is still in use.
        owner->threadEnded_.notify_all();
    }
};

ScriptThread::ScriptThread(QObject* module) : module_(module), binding_(bindingOf(module)) {
    loadScript("test.js");
}

ScriptThread::~ScriptThread() { abortAndWait(); }

void ScriptThread::loadScript(const QString& fileName) {
    {
        std::lock_guard hold(mutex_);
        fileName_ = fileName;
    }
    // File access and the error signals stay outside the lock, because a directly connected slot
    // that called script() would deadlock on this non-recursive mutex. A failed load leaves the
    // stored script unchanged.
    QFile file(fileName);
    if (!file.exists()) {
        emit scriptMessage(tr("Error: Can not find script file %1!").arg(fileName));
        return;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit scriptMessage(tr("Error: Can not open script file %1!").arg(fileName));
        return;
    }
    const QString text = QString::fromLatin1(file.readAll());
    std::lock_guard hold(mutex_);
    script_ = text;
}

void ScriptThread::setScript(const QString& text) {
    std::lock_guard hold(mutex_);
    script_ = text;
}

QString ScriptThread::script() const {
    std::lock_guard hold(mutex_);
    return script_;
}

void ScriptThread::setModule(QObject* module) {
    abortAndWait();
    OpcBindingPtr binding = bindingOf(module);
    std::lock_guard hold(mutex_);
    module_ = module;
    binding_ = std::move(binding);
}

void ScriptThread::startScript(const QString& text) {
    if (!text.isEmpty()) setScript(text);
    if (isRunning()) return;
    waitForThreadEnd();
    start();
}

void ScriptThread::waitForThreadEnd() {
    std::unique_lock hold(mutex_);
    threadEnded_.wait(hold, [this] { return threadGone_; });
}

void ScriptThread::abortAndWait() {
    // Set before the mutex is taken, so a delay either sees the flag in its predicate or is
    // already waiting when the notification comes.
    aborting_ = true;
    {
        std::lock_guard hold(mutex_);
        wakeDelay_.notify_all();
        // The engine is only touched on its own thread: the abort is queued
        // there and runs while the evaluation processes its events.
        if (abortReceiver_) {
            QScriptEngine* engine = engine_;
            QMetaObject::invokeMethod(
                abortReceiver_, [engine] { engine->abortEvaluation(); }, Qt::QueuedConnection);
        }
    }
    // Must precede waitForThreadEnd: a thread that was started but has not yet entered run() still
    // has threadGone_ true.
    wait();
    waitForThreadEnd();
    // Cleared only after the thread has ended; otherwise a run could miss the abort, or the next
    // one would stop at once.
    aborting_ = false;
}

void ScriptThread::delay(int milliSeconds) {
    std::unique_lock hold(mutex_);
    // A negative time counts as 0, and the predicate keeps spurious wake-ups from shortening the
    // delay.
    wakeDelay_.wait_for(hold, std::chrono::milliseconds(std::max(0, milliSeconds)),
                        [this] { return aborting_.load(); });
    // Direct call, since this slot already runs on the engine's thread.
    if (aborting_ && engine_) engine_->abortEvaluation();
}

void ScriptThread::print(QString message) { emit scriptMessage(message); }

void ScriptThread::run() {
    static thread_local ThreadEnd threadEnd;
    QString text;
    QPointer<QObject> module;
    OpcBindingPtr binding;
    {
        std::lock_guard hold(mutex_);
        threadEnd.owner = this;
        threadGone_ = false;
        text = script_;
        module = module_;
        binding = binding_;
    }
    QScriptEngine engine;
    // Without an interval the evaluation would not process events, and the queued abort would wait
    // until the script ended by itself.
    engine.setProcessEventsInterval(kAbortCheckIntervalMs);
    const ScriptModuleBridge mod(&engine, module, binding, aborting_);
    QScriptValue global = engine.globalObject();
    global.setProperty("mod", mod.object());
    // QtOwnership keeps the engine from deleting this object; the exclusions hide inherited
    // members such as QThread's terminate() from the script.
    global.setProperty("script", engine.newQObject(this, QScriptEngine::QtOwnership,
                                                   QScriptEngine::ExcludeSuperClassContents |
                                                       QScriptEngine::ExcludeDeleteLater));
    // Declared after the engine and so destroyed before it, which discards abort calls still
    // queued that hold the engine's address.
    QObject abortReceiver;
    {
        std::lock_guard hold(mutex_);
        engine_ = &engine;
        abortReceiver_ = &abortReceiver;
    }
    // Catches an abort that came before the receiver was published and therefore queued nothing.
    if (aborting_)
        emit scriptMessage(tr("Error: Script aborted!"));
    else
        evaluate(engine, text);
    std::lock_guard hold(mutex_);
    engine_ = nullptr;
    abortReceiver_ = nullptr;
}

void ScriptThread::evaluate(QScriptEngine& engine, const QString& text) {
    if (!engine.canEvaluate(text)) {
        emit scriptMessage("Error: Script has syntax errors!");
        return;
    }
    const QScriptValue result = engine.evaluate(text, QString(), 1);
    // Tested first, so an aborted run is reported as such whatever the evaluation returned.
    if (aborting_)
        emit scriptMessage(tr("Error: Script aborted!"));
    else if (engine.hasUncaughtException())
        emit scriptMessage(
            tr("Error: Script threw an uncaught exception: %1").arg(result.toString()));
    else
        emit scriptMessage("Script exited with result " + result.toString());
}
