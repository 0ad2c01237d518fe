#pragma once
#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QPointer>
#include <QScriptValue>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>

class QScriptContext;
class QScriptEngine;

// Publishes a module's public slots to one script engine as functions of one
// script object, called by name as a script expects. Every call takes the
// module's device lock, then checks that the module still exists: a module
// deleted meanwhile makes the call throw instead of touching freed memory.
// Once an abort is requested, calls end the evaluation instead. An argument
// named channel, group or module that is not a whole number in range (a
// channel also below the module's channel count) makes the call throw
// before anything is called; so does a value argument that the window's
// prompt for the same value would not take: a number that is not finite, not
// whole for a whole-number parameter, beyond 16 bits for a status, event,
// mask or control word, or outside the channel's or module's range for a set
// value, bound, nominal value or ramp speed; or an argument of the wrong kind
// (a text for a number, a number for a text, anything but true, false, 0 or 1
// for a switch).
class ScriptModuleBridge {
public:
    // moduleLock may be null (a module without a device lock: none is taken).
    ScriptModuleBridge(QScriptEngine* engine, QPointer<QObject> module,
                       std::shared_ptr<std::recursive_mutex> moduleLock, const std::atomic<bool>& aborting);
    ScriptModuleBridge(const ScriptModuleBridge&) = delete;
    ScriptModuleBridge& operator=(const ScriptModuleBridge&) = delete;

    // The script object, or the script null value when there was no module.
    QScriptValue object() const { return object_; }

private:
    struct Method {
        ScriptModuleBridge* bridge;
        QByteArray name;
        QList<QMetaMethod> overloads;
    };
    static QScriptValue call(QScriptContext* context, QScriptEngine* engine, void* method);
    QScriptValue invoke(QScriptContext* context, QScriptEngine* engine, const Method& method);

    QPointer<QObject> module_;
    std::shared_ptr<std::recursive_mutex> moduleLock_;
    const std::atomic<bool>& aborting_;
    std::list<Method> methods_;  // stable addresses for the engine's functions
    QScriptValue object_;
};
