/*
 * Turns a module's public slots into script functions and checks the arguments of a call before
 * the slot runs. The constructor groups the slots by name and publishes one function per name; the
 * engine brings a call back through a static function to invoke(). There the overload is chosen
 * and its arguments are checked and converted without the lock. Then the device lock is taken, the
 * module is looked up, the limits that depend on it are tested and the slot is called, all under
 * that one hold. The tables and helpers ahead of the class decide by slot and parameter name which
 * limits apply.
 */
#include "ScriptModuleBridge.h"

#include <QCoreApplication>
#include <QScriptContext>
#include <QScriptEngine>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "client/device/BaseModule.h"
#include "client/procedures/ValueRanges.h"

namespace {

// QMetaMethod::invoke takes at most ten arguments, and invoke() below passes ten array elements
// one by one, so this number cannot grow alone.
constexpr int kMaxArguments = 10;

// Arguments that pick a channel, a variable group or a module must be whole
// numbers below these bounds (a channel also below the module's own count):
// nothing else is converted to an index behind the script's back.
constexpr int kMaxChannels = BaseModule::kMaxChannels;
constexpr int kMaxGroups = BaseModule::kMaxGroups;
constexpr int kMaxModules = 64;

// Gives the first number that is too large, or 0 for a parameter that is no index. The match is on
// the parameter name in the slot's declaration, so renaming a parameter there changes what is
// checked.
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

// With a bound of 64, 0 and 63 pass, while 64, -1, 3.5, NaN and the text "3" fail.
bool isIndexBelow(const QScriptValue& value, int bound)
{
    if (!value.isNumber())
        return false;
    const double number = value.toNumber();
    return std::isfinite(number) && number >= 0 && number < bound && std::trunc(number) == number;
}

// What a value argument of a slot may be beyond its type, as the window's
// prompt for the same value accepts it.
enum class Value {
    // The result for a slot and parameter without an entry in kValueRules; the checks of type and
    // index still apply.
    Unchecked,
    Word,  // 16 bits
    TripDelay,
    Precision,
    AdcRate,
    Filter,
    VoltageSet,
    CurrentSet,
    // Kept apart from VoltageSet because its range is worked out for all channels together,
    // without a channel number.
    AllVoltagesSet,
    AllCurrentsSet,
    VoltageRamp,
    CurrentRamp,
    VoltageIlkMax,
    VoltageIlkMin,
    CurrentIlkMax,
    CurrentIlkMin,
    VoltageNominal,
    CurrentNominal,
};

struct ValueRule {
    const char* slot;
    const char* parameter;
    Value value;
};

// Both names have to match the slot's declaration exactly. An entry that matches nothing raises no
// error: the value then passes with the type checks alone. The slot is part of the key because a
// parameter name such as ilkmax occurs for voltage and for current.
constexpr ValueRule kValueRules[] = {
    {"SetModuleEventStatus", "status", Value::Word},
    {"SetModuleEventMask", "mask", Value::Word},
    {"SetModuleControl", "control", Value::Word},
    {"SetModuleRestartTime", "restartTime", Value::Word},
    {"SetChannelEventStatus", "status", Value::Word},
    {"SetChannelEventMask", "mask", Value::Word},
    {"SetChannelControl", "control", Value::Word},
    {"SetModuleIlkOutControl", "control", Value::Word},
    {"SetModuleSpecialControlCommand", "command", Value::Word},
    {"SetChannelDelayedTrip", "delay", Value::TripDelay},
    {"setVoltagePrecision", "precision", Value::Precision},
    {"setCurrentPrecision", "precision", Value::Precision},
    {"SetModuleAdcSamplesPerSecond", "sps", Value::AdcRate},
    {"SetModuleDigitalFilter", "filter", Value::Filter},
    {"SetChannelVoltageSet", "vset", Value::VoltageSet},
    {"SetChannelCurrentSet", "iset", Value::CurrentSet},
    {"SetAllChannelsVoltageSet", "vset", Value::AllVoltagesSet},
    {"SetAllChannelsCurrentSet", "iset", Value::AllCurrentsSet},
    {"SetModuleVoltageRampSpeed", "vramp", Value::VoltageRamp},
    {"SetModuleCurrentRampSpeed", "iramp", Value::CurrentRamp},
    {"SetChannelVoltageIlkMaxSet", "ilkmax", Value::VoltageIlkMax},
    {"SetChannelVoltageIlkMinSet", "ilkmin", Value::VoltageIlkMin},
    {"SetChannelCurrentIlkMaxSet", "ilkmax", Value::CurrentIlkMax},
    {"SetChannelCurrentIlkMinSet", "ilkmin", Value::CurrentIlkMin},
    {"SetChannelVoltageNominal", "maxset", Value::VoltageNominal},
    {"SetChannelCurrentNominal", "maxset", Value::CurrentNominal},
};

Value valueRule(const QByteArray& slot, const QByteArray& parameter)
{
    for (const ValueRule& rule : kValueRules)
        if (slot == rule.slot && parameter == rule.parameter)
            return rule.value;
    return Value::Unchecked;
}

// Anything but AdcRate yields the filter list, so callers have to make sure first that the value
// is one of these two.
const QList<quint32>& choicesOf(Value value)
{
    static const QList<quint32> adcRates{50, 60, 100, 500};
    static const QList<quint32> filters{1, 16, 64, 256, 1024};
    return value == Value::AdcRate ? adcRates : filters;
}

// Includes Float and Double, which wholeBounds leaves out: they must be finite numbers but may
// have a fraction.
bool isNumberType(int type)
{
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::UShort ||
           type == QMetaType::Float || type == QMetaType::Double;
}

// The whole numbers an argument of an integer type may be; none for others.
bool wholeBounds(int type, Value value, double* lower, double* upper)
{
    switch (type) {
    case QMetaType::Int:
        *lower = std::numeric_limits<int>::min();
        *upper = std::numeric_limits<int>::max();
        break;
    case QMetaType::UInt:
        *lower = 0;
        *upper = std::numeric_limits<quint32>::max();
        break;
    case QMetaType::UShort:
        *lower = 0;
        *upper = std::numeric_limits<quint16>::max();
        break;
    default:
        // The bounds stay as the caller set them, so they may be read only after a true result.
        return false;
    }
    // Narrows the type's own bounds, so this has to come after the switch.
    if (value == Value::Word)
        *upper = value_ranges::kLargestWord;
    else if (value == Value::TripDelay)
        *lower = 0, *upper = value_ranges::kLargestTripDelay;
    else if (value == Value::Precision)
        *lower = 0, *upper = value_ranges::kLargestPrecision;
    return true;
}

// False means current only for the values that moduleRange handles; Unchecked, Word and the like
// give false as well.
bool isVoltage(Value value)
{
    return value == Value::VoltageSet || value == Value::AllVoltagesSet || value == Value::VoltageRamp ||
           value == Value::VoltageIlkMax || value == Value::VoltageIlkMin || value == Value::VoltageNominal;
}

// The range of a value that depends on the module (and its channel); false
// for a value without one.
bool moduleRange(BaseModule& module, Value value, int channel, value_ranges::Range* range)
{
    using namespace value_ranges;
    const bool voltage = isVoltage(value);
    switch (value) {
    case Value::VoltageSet:
    case Value::CurrentSet:
        *range = channelSet(module, channel, voltage);
        return true;
    case Value::AllVoltagesSet:
    case Value::AllCurrentsSet:
        *range = allChannelsSet(module, voltage);
        return true;
    case Value::VoltageIlkMax:
    case Value::CurrentIlkMax:
        *range = interlockMax(module, channel, voltage);
        return true;
    case Value::VoltageIlkMin:
    case Value::CurrentIlkMin:
        *range = interlockMin(module, channel, voltage);
        return true;
    case Value::VoltageNominal:
    case Value::CurrentNominal:
        *range = nominalSet(module, channel, voltage);
        return true;
    // Depends on neither module nor channel, but goes through here so that ramp speeds share the
    // range check and its message.
    case Value::VoltageRamp:
    case Value::CurrentRamp:
        *range = rampSpeed(voltage);
        return true;
    default:
        return false;
    }
}

// The unit a value of moduleRange is in.
QString unitOf(BaseModule& module, Value value, int channel)
{
    if (value == Value::VoltageRamp || value == Value::CurrentRamp)
        return QStringLiteral("%/s");
    // The channel is -1 for a slot without a channel parameter, such as SetAllChannelsVoltageSet;
    // the unit of channel 0 is used then.
    const int unitChannel = std::max(channel, 0);
    return isVoltage(value) ? module.voltageUnit(unitChannel) : module.currentUnit(unitChannel);
}

// Without a mutex the result is an empty lock that holds nothing. The caller must keep the
// returned object in a variable, as the lock ends with it. The mutex is recursive, so a thread
// that already holds it can take it again.
std::unique_lock<std::recursive_mutex> holdIfAny(const std::shared_ptr<std::recursive_mutex>& lock)
{
    return lock ? std::unique_lock<std::recursive_mutex>(*lock) : std::unique_lock<std::recursive_mutex>();
}

// Relies on the caller's range checks, because the script conversions wrap silently: 70000 as a
// 16-bit number would become 70000 - 65536 = 4464. The variant must end up holding exactly the
// given type, since the slot reads its memory as that type.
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
    // fromValue keeps the 16-bit type; assigning the number directly would store an int.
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
        // For types without a case above; a failed conversion leaves the output alone and becomes
        // a TypeError in invoke().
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
    // A void slot leaves its result variant invalid, which the script sees as undefined.
    case QMetaType::UnknownType:
        return engine->undefinedValue();
    case QMetaType::Bool:
        return QScriptValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        // Script numbers are doubles, which hold 32-bit integers exactly.
        return QScriptValue(qsreal(value.toDouble()));
    case QMetaType::QString:
        return QScriptValue(value.toString());
    default:
        return engine->toScriptValue(value);
    }
}

QString text(const char* source)
{
    // The lookup uses the ScriptThread context, so translations of these messages have to be filed
    // there and not under this class.
    return QCoreApplication::translate("ScriptThread", source);
}

}  // namespace

ScriptModuleBridge::ScriptModuleBridge(QScriptEngine* engine, QPointer<QObject> module,
                                       std::shared_ptr<std::recursive_mutex> moduleLock,
                                       const std::atomic<bool>& aborting)
    : module_(std::move(module)), moduleLock_(std::move(moduleLock)), aborting_(aborting)
{
    // Held to the end of the constructor, so the module's slots are read under the same lock as
    // later calls.
    const auto hold = holdIfAny(moduleLock_);
    const QObject* target = module_.data();
    if (!target) {
        object_ = engine->nullValue();
        return;
    }
    // The module's own public slots; QObject's (deleteLater among them) stay hidden.
    const QMetaObject* meta = target->metaObject();
    // Method indices run from base class to derived class. A slot declared again with the same
    // signature is therefore met twice, and the base entry is kept.
    QSet<QByteArray> signatures;
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Public ||
            method.parameterCount() > kMaxArguments || signatures.contains(method.methodSignature()))
            continue;
        signatures.insert(method.methodSignature());
        // Slots that share a name become overloads of one function. Qt also lists a slot with
        // default arguments once for each shorter form, so those forms land here too.
        auto same = std::find_if(methods_.begin(), methods_.end(),
                                 [&](const Method& m) { return m.name == method.name(); });
        if (same == methods_.end())
            methods_.push_back({this, method.name(), {method}});
        else
            same->overloads.append(method);
    }
    object_ = engine->newObject();
    // Each function carries the raw address of its Method, and that points back to this bridge.
    // Both have to outlive the script's last call, and the bridge must not move.
    for (Method& method : methods_)
        object_.setProperty(QString::fromLatin1(method.name), engine->newFunction(&call, &method));
}

// The engine accepts a plain function with one untyped pointer, so the Method supplies both the
// bridge and the slot.
QScriptValue ScriptModuleBridge::call(QScriptContext* context, QScriptEngine* engine, void* method)
{
    const auto* m = static_cast<const Method*>(method);
    return m->bridge->invoke(context, engine, *m);
}

QScriptValue ScriptModuleBridge::invoke(QScriptContext* context, QScriptEngine* engine, const Method& method)
{
    // Tested once, on entry: a call already past this point still finishes, and the next one ends
    // the evaluation.
    if (aborting_) {
        engine->abortEvaluation();
        return engine->undefinedValue();
    }
    // The overload with the most parameters that the arguments fill.
    const int given = context->argumentCount();
    // With overloads of one and two parameters, three arguments choose the second and the extra
    // one is ignored; one argument chooses the first, and none is an error.
    const QMetaMethod* chosen = nullptr;
    for (const QMetaMethod& overload : method.overloads)
        if (overload.parameterCount() <= given &&
            (!chosen || overload.parameterCount() > chosen->parameterCount()))
            chosen = &overload;
    const QString name = QString::fromLatin1(method.name);
    if (!chosen)
        return context->throwError(QScriptContext::TypeError, text("%1: too few arguments").arg(name));

    // Owns the converted values. The generic array only points into these variants, so they must
    // stay unchanged until the slot has returned.
    QVariant arguments[kMaxArguments];
    QGenericArgument generic[kMaxArguments];
    Value rules[kMaxArguments];
    const QList<QByteArray> parameterNames = chosen->parameterNames();
    int channelArgument = -1;
    for (int i = 0; i < chosen->parameterCount(); ++i) {
        const int type = chosen->parameterType(i);
        const QByteArray parameter = parameterNames.value(i);
        const QString parameterName = QString::fromLatin1(parameter);
        const QScriptValue argument = context->argument(i);
        const int bound = indexBound(parameter);
        // Has to precede the conversion, which would turn 1.5 into channel 1 and NaN into channel
        // 0.
        if (bound > 0 && !isIndexBelow(argument, bound))
            return context->throwError(
                QScriptContext::RangeError,
                text("%1: %2 must be a whole number from 0 to %3").arg(name, parameterName).arg(bound - 1));
        if (parameter == "channel")
            channelArgument = i;
        rules[i] = valueRule(method.name, parameter);
        // Script truth rules would make the text "false" true, so only real booleans and the
        // numbers 0 and 1 get through.
        if (type == QMetaType::Bool && !argument.isBool() &&
            !(argument.isNumber() && (argument.toNumber() == 0 || argument.toNumber() == 1)))
            return context->throwError(QScriptContext::TypeError,
                                       text("%1: %2 must be true or false").arg(name, parameterName));
        if ((type == QMetaType::QString || type == QMetaType::QByteArray) && !argument.isString())
            return context->throwError(QScriptContext::TypeError,
                                       text("%1: %2 must be a text").arg(name, parameterName));
        if (isNumberType(type)) {
            if (!argument.isNumber())
                return context->throwError(QScriptContext::TypeError,
                                           text("%1: %2 must be a number").arg(name, parameterName));
            const double number = argument.toNumber();
            // For a float parameter without a rule this is the only limit on the number.
            if (!std::isfinite(number))
                return context->throwError(QScriptContext::RangeError,
                                           text("%1: %2 must be a finite number").arg(name, parameterName));
            double lower = 0, upper = 0;
            if (wholeBounds(type, rules[i], &lower, &upper) &&
                (std::trunc(number) != number || number < lower || number > upper))
                return context->throwError(QScriptContext::RangeError,
                                           text("%1: %2 must be a whole number from %3 to %4")
                                               .arg(name, parameterName)
                                               .arg(qint64(lower))
                                               .arg(qint64(upper)));
            // A list, not a range: for the ADC rate 60 passes, while 70 is refused with "50, 60,
            // 100, 500" in the message.
            if ((rules[i] == Value::AdcRate || rules[i] == Value::Filter) &&
                !choicesOf(rules[i]).contains(quint32(number))) {
                QStringList choices;
                for (quint32 choice : choicesOf(rules[i]))
                    choices << QString::number(choice);
                return context->throwError(
                    QScriptContext::RangeError,
                    text("%1: %2 must be one of %3").arg(name, parameterName, choices.join(", ")));
            }
        }
        if (!toArgument(argument, type, &arguments[i]))
            return context->throwError(QScriptContext::TypeError,
                                       text("%1: argument %2 has the wrong type").arg(name).arg(i + 1));
        generic[i] = QGenericArgument(QMetaType::typeName(type), arguments[i].constData());
    }
    QVariant result;
    QGenericReturnArgument returned;
    if (chosen->returnType() != QMetaType::Void) {
        // A default value of the return type, giving the slot memory to write its result into.
        result = QVariant(chosen->returnType(), nullptr);
        returned = QGenericReturnArgument(chosen->typeName(), result.data());
    }

    // Held until the result is converted. If it were released between the range check and the
    // call, the module or its limits could change in between.
    const auto hold = holdIfAny(moduleLock_);
    QObject* target = module_.data();
    if (!target)
        return context->throwError(text("The module is no longer available."));
    // Null for an object that is no BaseModule; the module-dependent ranges are then skipped and
    // the channel is held to the general bound.
    auto* base = qobject_cast<BaseModule*>(target);
    const int channel = channelArgument >= 0 ? arguments[channelArgument].toInt() : -1;
    if (channelArgument >= 0) {
        const int channels = base ? base->GetModuleChannelNumber() : kMaxChannels;
        // On a module with two channels, channel 1 passes and channel 2 is refused here, although
        // the general bound may have let it through.
        if (channel >= channels)
            return context->throwError(QScriptContext::RangeError,
                                       text("%1: the module has no channel %2").arg(name).arg(channel));
    }
    // Ranges that depend on the module, read under its lock just before the call.
    for (int i = 0; base && i < chosen->parameterCount(); ++i) {
        value_ranges::Range range;
        if (!moduleRange(*base, rules[i], channel, &range))
            continue;
        // Compared as the float the slot takes, as the prompts' fields compare
        // a value with a nominal value read as a float.
        const float value = float(context->argument(i).toNumber());
        // Both limits are allowed values. The negated form also refuses when a limit is NaN,
        // because comparisons with NaN are false.
        if (!(value >= float(range.lower) && value <= float(range.upper)))
            return context->throwError(QScriptContext::RangeError,
                                       text("%1: %2 must be from %L3 to %L4 %5")
                                           .arg(name, QString::fromLatin1(parameterNames.value(i)))
                                           .arg(range.lower)
                                           .arg(range.upper)
                                           .arg(unitOf(*base, rules[i], channel)));
    }
    // A direct call runs the slot on this thread before returning, while the lock is held and the
    // argument variants exist. Elements beyond the parameter count are empty and ignored.
    if (!chosen->invoke(target, Qt::DirectConnection, returned, generic[0], generic[1], generic[2],
                        generic[3], generic[4], generic[5], generic[6], generic[7], generic[8], generic[9]))
        return context->throwError(text("%1 could not be called.").arg(name));
    return toScriptValue(engine, result);
}
