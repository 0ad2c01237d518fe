/*
 * Runs a script's text in a QScriptEngine on a thread of its own and brings its output to the GUI
 * thread. startScript() stores the text and starts the thread, where run() builds a fresh engine
 * with the objects mod and script and evaluates a copy of the text. Printed lines collect in a
 * bounded queue, which a GUI timer empties into scriptMessage. mutex_ guards the text, the module
 * and the run's state, outputMutex_ the queue. An abort is a flag that the evaluation, print and
 * delay look at.
 */
#include "client/script/ScriptThread.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QScriptEngine>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "ScriptModuleBridge.h"
#include "client/device/BaseModule.h"

namespace {

// How often a running evaluation looks for an abort request.
constexpr int kAbortCheckIntervalMs = 20;
// How often at most the queued output goes to the console.
constexpr int kDeliveryIntervalMs = 50;
// Bounds of the output waiting for the console: beyond them the oldest
// waiting lines are dropped, and a line longer than this is cut.
constexpr int kMaxPendingLines = 2000;
// Needed beside the line limit, since 2000 lines of 10000 characters would come to 20 million.
constexpr qsizetype kMaxPendingChars = 500000;
constexpr qsizetype kMaxLineChars = 10000;
// A longer text is not made whole to be printed: the engine would take memory
// of its size to join its parts, and keep it until the program ends.
constexpr double kMaxPrintedTextChars = 1 << 20;
// A long delay waits in slices no longer than this.
constexpr double kDelaySliceMs = 60.0 * 60.0 * 1000.0;

std::shared_ptr<std::recursive_mutex> deviceLockOf(QObject* module)
{
    auto* base = qobject_cast<BaseModule*>(module);
    return base ? base->deviceLock() : nullptr;
}

}  // namespace

// Reports the real end of a thread: as a thread_local of run() it is destroyed only when the
// thread winds down, after run() has returned and its engine is gone. Notifying under the mutex
// keeps a waiter from going on, and perhaps destroying the owner, before the notification is made.
struct ScriptThread::ThreadEnd {
    ScriptThread* owner_ = nullptr;
    ~ThreadEnd()
    {
        if (!owner_)
            return;
        std::lock_guard hold(owner_->mutex_);
        owner_->threadGone_ = true;
        owner_->threadEnded_.notify_all();
    }
};

ScriptThread::ScriptThread(QObject* module)
    : module_(module), moduleLock_(deviceLockOf(module)), deliveryTimer_(new QTimer(this))
{
    // While a run lasts the GUI thread looks for output at intervals: no Qt
    // event crosses between the threads, whose queue race detectors cannot see.
    deliveryTimer_->setInterval(kDeliveryIntervalMs);
    connect(deliveryTimer_, &QTimer::timeout, this, &ScriptThread::deliverOutput);
    loadScript("test.js");
}

ScriptThread::~ScriptThread()
{
    abortAndWait();
}

// A failure leaves the earlier text in script_, though fileName_ already names the new file.
// Latin-1 makes one character of each byte, and Text mode turns CR LF into LF.
void ScriptThread::loadScript(const QString& fileName)
{
    {
        std::lock_guard hold(mutex_);
        fileName_ = fileName;
    }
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

void ScriptThread::setScript(const QString& text)
{
    std::lock_guard hold(mutex_);
    script_ = text;
}

QString ScriptThread::script() const
{
    std::lock_guard hold(mutex_);
    return script_;
}

// The run is ended first because it works with its own copies of the module pointer and lock. The
// new lock is fetched before mutex_ is taken, so no module code runs under that mutex.
void ScriptThread::setModule(QObject* module)
{
    abortAndWait();
    std::shared_ptr<std::recursive_mutex> moduleLock = deviceLockOf(module);
    std::lock_guard hold(mutex_);
    module_ = module;
    moduleLock_ = std::move(moduleLock);
}

// An empty text means the stored one. During a run a new text is only stored, for the next start.
void ScriptThread::startScript(const QString& text)
{
    if (!text.isEmpty())
        setScript(text);
    if (isRunning())
        return;
    waitForThreadEnd();
    // Cleared before start() and not in run(), so that an abort arriving before run() begins is
    // kept.
    aborting_ = false;
    {
        // Must come before the timer starts: a tick that still saw the previous run's end would
        // stop it.
        std::lock_guard hold(mutex_);
        runEnded_ = false;
    }
    deliveryTimer_->start();
    start();
}

void ScriptThread::waitForThreadEnd()
{
    std::unique_lock hold(mutex_);
    threadEnded_.wait(hold, [this] { return threadGone_; });
}

// Setting the flag under mutex_ keeps delay() from missing the wake-up between its look at the
// flag and its wait.
void ScriptThread::abort()
{
    std::lock_guard hold(mutex_);
    aborting_ = true;
    wakeDelay_.notify_all();
}

void ScriptThread::abortAndWait()
{
    abort();
    // wait() has to come first: threadGone_ turns false only inside run(), so until then it may
    // still speak of the previous thread.
    wait();
    waitForThreadEnd();
    deliverOutput();
}

// Recomputes the time left after each wake-up, so early wake-ups do no harm. A delay of 1e12 ms
// waits an hour at a time, which keeps the value given to wait_for() small enough for the clock's
// arithmetic. The wait releases mutex_, so abort() can get in.
void ScriptThread::delay(double milliSeconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::unique_lock hold(mutex_);
    while (!aborting_) {
        const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double left = milliSeconds - waited;
        if (!(left > 0))
            break;
        wakeDelay_.wait_for(hold, std::chrono::duration<double, std::milli>(std::min(left, kDelaySliceMs)));
    }
}

void ScriptThread::print(QString message)
{
    if (message.size() > kMaxLineChars) {
        const qsizetype cut = message.size() - kMaxLineChars;
        message.truncate(kMaxLineChars);
        message += tr(" [... %1 more characters not shown]").arg(cut);
    }
    std::lock_guard hold(outputMutex_);
    pendingChars_ += message.size();
    pendingLines_.push_back(std::move(message));
    // The newest line always stays, so the last message of a run is never the one dropped here.
    while (pendingLines_.size() > 1 &&
           (pendingLines_.size() > kMaxPendingLines || pendingChars_ > kMaxPendingChars)) {
        pendingChars_ -= pendingLines_.front().size();
        pendingLines_.pop_front();
        ++droppedLines_;
    }
}

QString ScriptThread::takeOutput()
{
    std::deque<QString> lines;
    qint64 dropped = 0;
    {
        // Swapping keeps the lock short: the lines are joined after print() may go on.
        std::lock_guard hold(outputMutex_);
        lines.swap(pendingLines_);
        pendingChars_ = 0;
        std::swap(dropped, droppedLines_);
    }
    QStringList text;
    if (dropped > 0)
        text << tr("[... %n older lines dropped]", nullptr, int(std::min<qint64>(dropped, INT_MAX)));
    text.reserve(text.size() + int(lines.size()));
    for (QString& line : lines)
        text << std::move(line);
    return text.join(QLatin1Char('\n'));
}

void ScriptThread::deliverOutput()
{
    // If the run ends just after this look, the timer ticks once more and fetches the rest.
    bool ended;
    {
        std::lock_guard hold(mutex_);
        ended = runEnded_;
    }
    // Taken after the look at the end: a run that has ended printed all first.
    const QString text = takeOutput();
    if (ended)
        deliveryTimer_->stop();
    if (!text.isEmpty())
        emit scriptMessage(text);
}

QScriptValue ScriptThread::scriptPrint(QScriptContext* context, QScriptEngine* engine, void* self)
{
    if (context->argumentCount() < 1)
        return context->throwError(QScriptContext::TypeError, tr("print: too few arguments"));
    auto* thread = static_cast<ScriptThread*>(self);
    if (thread->aborting_) {
        engine->abortEvaluation();
        return engine->undefinedValue();
    }
    const QScriptValue argument = context->argument(0);
    if (argument.isString()) {
        // Asking for the length property does not join the parts of a long string, as toString()
        // would.
        const double length = argument.toObject().property(QStringLiteral("length")).toNumber();
        if (length > kMaxPrintedTextChars) {
            thread->print(tr("[... a line of %1 characters not shown]").arg(static_cast<qint64>(length)));
            return engine->undefinedValue();
        }
    }
    const QString message = argument.toString();
    // Converting an object can run the script's own toString(), whose exception is passed on.
    if (engine->hasUncaughtException())
        return engine->uncaughtException();
    thread->print(message);
    return engine->undefinedValue();
}

QScriptValue ScriptThread::scriptDelay(QScriptContext* context, QScriptEngine* engine, void* self)
{
    const QScriptValue argument = context->argument(0);
    const double milliSeconds = argument.toNumber();
    // The type is checked as well as the value, because toNumber() would make 100 of the text
    // '100' and 0 of null.
    if (!argument.isNumber() || !std::isfinite(milliSeconds) || milliSeconds < 0)
        return context->throwError(QScriptContext::RangeError,
                                   tr("delay: the time must be a finite number of milliseconds, 0 or more"));
    auto* thread = static_cast<ScriptThread*>(self);
    thread->delay(milliSeconds);
    if (thread->aborting_)
        engine->abortEvaluation();
    return engine->undefinedValue();
}

void ScriptThread::run()
{
    static thread_local ThreadEnd threadEnd;
    QString text;
    QPointer<QObject> module;
    std::shared_ptr<std::recursive_mutex> moduleLock;
    {
        std::lock_guard hold(mutex_);
        threadEnd.owner_ = this;
        threadGone_ = false;
        text = script_;
        module = module_;
        moduleLock = moduleLock_;
    }
    QScriptEngine engine;
    engine.setProcessEventsInterval(kAbortCheckIntervalMs);
    const ScriptModuleBridge mod(&engine, module, moduleLock, aborting_);
    // A plain object with three functions, so the slots of the thread object stay out of the
    // script's reach.
    QScriptValue script = engine.newObject();
    script.setProperty("print", engine.newFunction(&ScriptThread::scriptPrint, this));
    script.setProperty("scriptMessage", engine.newFunction(&ScriptThread::scriptPrint, this));
    script.setProperty("delay", engine.newFunction(&ScriptThread::scriptDelay, this));
    QScriptValue global = engine.globalObject();
    global.setProperty("mod", mod.object());
    global.setProperty("script", script);
    // The engine processes its thread's events at intervals, also inside an
    // endless loop; each time the dispatcher wakes, an abort request ends the
    // evaluation. All of it on this thread.
    QMetaObject::Connection abortCheck;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        abortCheck = connect(
            dispatcher, &QAbstractEventDispatcher::awake, dispatcher,
            [this, &engine] {
                if (aborting_)
                    engine.abortEvaluation();
            },
            Qt::DirectConnection);
    if (aborting_)
        print(tr("Error: Script aborted!"));
    else
        evaluate(engine, text);
    // The check refers to the local engine, so it must be gone before the engine is.
    disconnect(abortCheck);
    std::lock_guard hold(mutex_);
    runEnded_ = true;
}

// canEvaluate() refuses only unfinished text such as "if (true) {"; "1 +* 2" passes it and comes
// back from evaluate() as an uncaught SyntaxError. The abort is tested before the result, so an
// ended script reports nothing else.
void ScriptThread::evaluate(QScriptEngine& engine, const QString& text)
{
    if (!engine.canEvaluate(text)) {
        print("Error: Script has syntax errors!");
        return;
    }
    const QScriptValue result = engine.evaluate(text, QString(), 1);
    if (aborting_)
        print(tr("Error: Script aborted!"));
    else if (engine.hasUncaughtException())
        print(tr("Error: Script threw an uncaught exception: %1").arg(result.toString()));
    else
        print("Script exited with result " + result.toString());
}
