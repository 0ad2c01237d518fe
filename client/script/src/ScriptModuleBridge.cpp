#include "ScriptModuleBridge.h"

#include <QCoreApplication>
#include <QScriptContext>
#include <QScriptEngine>
#include <QSet>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "client/device/BaseModule.h"

namespace {

constexpr int kMaxArguments = 10;

// Arguments that pick a channel, a variable group or a module must be whole
// numbers below these bounds (a channel also below the module's own count):
// nothing else is converted to an index behind the script's back.
constexpr int kMaxChannels = BaseModule::kMaxChannels;
constexpr int kMaxGroups = BaseModule::kMaxGroups;
constexpr int kMaxModules = 64;

int indexBound(const QByteArray& parameterName)
{
    if (parameterName == "channel")
        return kMaxChannels;
    if (parameterName == "group")
        return kMaxGroups;
    if (parameterName == "module")
        return kMaxModules;
    return 0;
}

bool isIndexBelow(const QScriptValue& value, int bound)
{
    if (!value.isNumber())
        return false;
    const double number = value.toNumber();
    return std::isfinite(number) && number >= 0 && number < bound && std::trunc(number) == number;
}

std::unique_lock<std::recursive_mutex> holdIfAny(const std::shared_ptr<std::recursive_mutex>& lock)
{
    return lock ? std::unique_lock<std::recursive_mutex>(*lock) : std::unique_lock<std::recursive_mutex>();
}

bool toArgument(const QScriptValue& value, int type, QVariant* out)
{
    switch (type) {
    case QMetaType::Bool:
        *out = value.toBool();
        return true;
    case QMetaType::Int:
        *out = int(value.toInt32());
        return true;
    case QMetaType::UInt:
        *out = uint(value.toUInt32());
        return true;
    case QMetaType::UShort:
        *out = QVariant::fromValue<quint16>(value.toUInt16());
        return true;
    case QMetaType::Float:
        *out = QVariant::fromValue<float>(float(value.toNumber()));
        return true;
    case QMetaType::Double:
        *out = double(value.toNumber());
        return true;
    case QMetaType::QString:
        *out = value.toString();
        return true;
    case QMetaType::QByteArray:
        *out = value.toString().toLatin1();
        return true;
    default: {
        QVariant converted = value.toVariant();
        if (!converted.convert(type))
            return false;
        *out = converted;
        return true;
    }
    }
}

QScriptValue toScriptValue(QScriptEngine* engine, const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return engine->undefinedValue();
    case QMetaType::Bool:
        return QScriptValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        return QScriptValue(qsreal(value.toDouble()));
    case QMetaType::QString:
        return QScriptValue(value.toString());
    default:
        return engine->toScriptValue(value);
    }
}

QString text(const char* source)
{
    return QCoreApplication::translate("ScriptThread", source);
}

}  // namespace

ScriptModuleBridge::ScriptModuleBridge(QScriptEngine* engine, QPointer<QObject> module,
                                       std::shared_ptr<std::recursive_mutex> moduleLock,
                                       const std::atomic<bool>& aborting)
    : module_(std::move(module)), moduleLock_(std::move(moduleLock)), aborting_(aborting)
{
    const auto hold = holdIfAny(moduleLock_);
    const QObject* target = module_.data();
    if (!target) {
        object_ = engine->nullValue();
        return;
    }
    // The module's own public slots; QObject's (deleteLater among them) stay hidden.
    const QMetaObject* meta = target->metaObject();
    QSet<QByteArray> signatures;
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Public ||
            method.parameterCount() > kMaxArguments || signatures.contains(method.methodSignature()))
            continue;
        signatures.insert(method.methodSignature());
        auto same = std::find_if(methods_.begin(), methods_.end(),
                                 [&](const Method& m) { return m.name == method.name(); });
        if (same == methods_.end())
            methods_.push_back({this, method.name(), {method}});
        else
            same->overloads.append(method);
    }
    object_ = engine->newObject();
    for (Method& method : methods_)
        object_.setProperty(QString::fromLatin1(method.name), engine->newFunction(&call, &method));
}

QScriptValue ScriptModuleBridge::call(QScriptContext* context, QScriptEngine* engine, void* method)
{
    const auto* m = static_cast<const Method*>(method);
    return m->bridge->invoke(context, engine, *m);
}

QScriptValue ScriptModuleBridge::invoke(QScriptContext* context, QScriptEngine* engine, const Method& method)
{
    if (aborting_) {
        engine->abortEvaluation();
        return engine->undefinedValue();
    }
    // The overload with the most parameters that the arguments fill.
    const int given = context->argumentCount();
    const QMetaMethod* chosen = nullptr;
    for (const QMetaMethod& overload : method.overloads)
        if (overload.parameterCount() <= given &&
            (!chosen || overload.parameterCount() > chosen->parameterCount()))
            chosen = &overload;
    const QString name = QString::fromLatin1(method.name);
    if (!chosen)
        return context->throwError(QScriptContext::TypeError, text("%1: too few arguments").arg(name));

    QVariant arguments[kMaxArguments];
    QGenericArgument generic[kMaxArguments];
    const QList<QByteArray> parameterNames = chosen->parameterNames();
    int channelArgument = -1;
    for (int i = 0; i < chosen->parameterCount(); ++i) {
        const int type = chosen->parameterType(i);
        const int bound = indexBound(parameterNames.value(i));
        if (bound > 0 && !isIndexBelow(context->argument(i), bound))
            return context->throwError(QScriptContext::RangeError,
                                       text("%1: %2 must be a whole number from 0 to %3")
                                           .arg(name, QString::fromLatin1(parameterNames.value(i)))
                                           .arg(bound - 1));
        if (parameterNames.value(i) == "channel")
            channelArgument = i;
        if (!toArgument(context->argument(i), type, &arguments[i]))
            return context->throwError(QScriptContext::TypeError,
                                       text("%1: argument %2 has the wrong type").arg(name).arg(i + 1));
        generic[i] = QGenericArgument(QMetaType::typeName(type), arguments[i].constData());
    }
    QVariant result;
    QGenericReturnArgument returned;
    if (chosen->returnType() != QMetaType::Void) {
        result = QVariant(chosen->returnType(), nullptr);
        returned = QGenericReturnArgument(chosen->typeName(), result.data());
    }

    const auto hold = holdIfAny(moduleLock_);
    QObject* target = module_.data();
    if (!target)
        return context->throwError(text("The module is no longer available."));
    if (channelArgument >= 0) {
        auto* base = qobject_cast<BaseModule*>(target);
        const int channels = base ? base->GetModuleChannelNumber() : kMaxChannels;
        if (arguments[channelArgument].toInt() >= channels)
            return context->throwError(
                QScriptContext::RangeError,
                text("%1: the module has no channel %2").arg(name).arg(arguments[channelArgument].toInt()));
    }
    if (!chosen->invoke(target, Qt::DirectConnection, returned, generic[0], generic[1], generic[2],
                        generic[3], generic[4], generic[5], generic[6], generic[7], generic[8], generic[9]))
        return context->throwError(text("%1 could not be called.").arg(name));
    return toScriptValue(engine, result);
}
