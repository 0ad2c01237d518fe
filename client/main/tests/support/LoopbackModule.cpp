/*
 * Gives the window modules that read back what was written to them, and logs those calls with the
 * time of the step clock. A setter lets the base class record the call, then wrote() stamps it and
 * stores the value under the key of the matching getter; a recorded getter goes through read(),
 * which logs first and then picks the value. LoopbackWindow ties the modules, the clock and the
 * hand-fired timers together.
 */
#include "LoopbackModule.h"

#include "SettingsSandbox.h"

#include <QRegularExpression>

#include <charconv>

namespace loopback {

namespace {

// The key under which a channel's reading is held, such as "GetChannelControl/2"; the log spells
// the same reading "GetChannelControl(2)".
QString channelKey(const char* name, int channel)
{
    return QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(channel);
}
}  // namespace

QStringList LoopbackModule::log()
{
    stamp();
    return calls_;
}

QStringList LoopbackModule::callsOf(const QString& prefix)
{
    QStringList found;
    for (const QString& call : log())
        if (call.startsWith(prefix))
            found << call;
    return found;
}

QTime LoopbackModule::timeOf(const QString& call)
{
    // log() stamps first, so the index found in the calls is also valid in callTimes_.
    const int index = log().indexOf(call);
    return index >= 0 ? callTimes_.value(index) : QTime();
}

namespace {

// Float arguments as their shortest decimal text ("0.002", not the double
// "0.0020000000949949026"), so that tests can spell them.
QString shortFloats(const QString& call)
{
    // Only numbers with a decimal point match, so channel numbers and control words stay as they
    // are.
    static const QRegularExpression number("-?\\d+\\.\\d+(e[-+]\\d+)?");
    QString shown = call;
    QRegularExpressionMatchIterator it = number.globalMatch(call);
    // Collected last match first: replacing from the end of the text keeps the positions of the
    // earlier matches valid.
    QList<QRegularExpressionMatch> found;
    while (it.hasNext())
        found.prepend(it.next());
    for (const QRegularExpressionMatch& match : found) {
        const double value = match.captured().toDouble();
        const auto single = static_cast<float>(value);
        // A number that is no exact float did not come from a float argument and is left alone.
        // This also keeps a shortened "0.002" unchanged, as the double 0.002 differs from the
        // float.
        if (static_cast<double>(single) != value)
            continue;
        char text[64];
        // to_chars writes no terminating zero, so the length is taken from the end it returns.
        const auto end = std::to_chars(text, text + sizeof text, single, std::chars_format::fixed).ptr;
        shown.replace(match.capturedStart(), match.capturedLength(), QString::fromLatin1(text, end - text));
    }
    return shown;
}

}  // namespace

void LoopbackModule::stamp()
{
    // The two lists match by index, so a test that clears one must clear the other. The time is
    // taken from `now` without a reading of the clock, so logging does not move time on.
    while (callTimes_.size() < calls_.size()) {
        calls_[callTimes_.size()] = shortFloats(calls_[callTimes_.size()]);
        callTimes_ << clock_.now;
    }
}

QVariant LoopbackModule::read(const QString& key, const QString& call)
{
    calls_ << call;
    stamp();
    // Queued values go first, one per read: with 1 and 2 queued and 5 in values_, the reads give
    // 1, 2, 5, 5. A key with neither gives an invalid QVariant, which the getters turn into 0.
    QList<QVariant>& next = queued_[key];
    return next.isEmpty() ? values_.value(key) : next.takeFirst();
}

void LoopbackModule::wrote(const QString& key, const QVariant& value)
{
    stamp();
    // A pinned reading keeps its value although the write is logged, which lets a test play a
    // device that does not take the value.
    if (!pinned_.contains(key))
        values_[key] = value;
}

quint32 LoopbackModule::GetModuleStatus()
{
    return read("GetModuleStatus", "GetModuleStatus()").toUInt();
}

quint32 LoopbackModule::GetModuleControl()
{
    return read("GetModuleControl", "GetModuleControl()").toUInt();
}

void LoopbackModule::SetModuleControl(quint32 control)
{
    // The base class goes first because it records the call that wrote() then stamps.
    FakeModule::SetModuleControl(control);
    wrote("GetModuleControl", control);
}

quint32 LoopbackModule::GetChannelControl(int channel)
{
    return read(channelKey("GetChannelControl", channel),
                QStringLiteral("GetChannelControl(%1)").arg(channel))
        .toUInt();
}

void LoopbackModule::SetChannelControl(int channel, quint32 control)
{
    FakeModule::SetChannelControl(channel, control);
    wrote(channelKey("GetChannelControl", channel), control);
}

float LoopbackModule::GetChannelVoltageNominal(int channel)
{
    return read(channelKey("GetChannelVoltageNominal", channel),
                QStringLiteral("GetChannelVoltageNominal(%1)").arg(channel))
        .toFloat();
}

void LoopbackModule::SetChannelVoltageNominal(int channel, float value)
{
    FakeModule::SetChannelVoltageNominal(channel, value);
    wrote(channelKey("GetChannelVoltageNominal", channel), value);
}

float LoopbackModule::GetChannelCurrentNominal(int channel)
{
    return read(channelKey("GetChannelCurrentNominal", channel),
                QStringLiteral("GetChannelCurrentNominal(%1)").arg(channel))
        .toFloat();
}

void LoopbackModule::SetChannelCurrentNominal(int channel, float value)
{
    FakeModule::SetChannelCurrentNominal(channel, value);
    wrote(channelKey("GetChannelCurrentNominal", channel), value);
}

// Set voltages are read on every refresh tick: not recorded.
float LoopbackModule::GetChannelVoltageSet(int channel)
{
    return values_.value(channelKey("GetChannelVoltageSet", channel)).toFloat();
}

void LoopbackModule::SetChannelVoltageSet(int channel, float vset)
{
    FakeModule::SetChannelVoltageSet(channel, vset);
    wrote(channelKey("GetChannelVoltageSet", channel), vset);
}

void LoopbackModule::SetAllChannelsVoltageSet(float vset)
{
    FakeModule::SetAllChannelsVoltageSet(vset);
    // Taken from values_ directly, so that the channel count does not show up in the log as a
    // reading.
    const int channels = values_.value("GetModuleChannelNumber").toInt();
    for (int channel = 0; channel < channels; ++channel)
        wrote(channelKey("GetChannelVoltageSet", channel), vset);
    // With no channels the loop never reaches wrote(), and the call would otherwise stay without
    // its time.
    stamp();
}

void LoopbackModule::ProgramModuleBaseAddress(quint16 address)
{
    FakeModule::ProgramModuleBaseAddress(address);
    // Stored under the verifying getter's name, so that a check after programming reads this
    // address back.
    wrote("VerifyModuleBaseAddress", address);
}

quint16 LoopbackModule::VerifyModuleBaseAddress()
{
    return static_cast<quint16>(read("VerifyModuleBaseAddress", "VerifyModuleBaseAddress()").toUInt());
}

std::unique_ptr<BaseController> LoopbackFactory::makeController()
{
    modules_.clear();
    return std::make_unique<fakes::FakeController>(entries_);
}

std::unique_ptr<BaseCrate> LoopbackFactory::makeCrate(BaseController&, const QString& entry)
{
    return std::make_unique<fakes::FakeCrate>(entry);
}

std::unique_ptr<BaseModule> LoopbackFactory::makeModule(BaseController&, const QString& entry)
{
    auto module = std::make_unique<LoopbackModule>(entry, clock_);
    if (prepare_)
        prepare_(*module);
    modules_ << module.get();
    return module;
}

LoopbackWindow::LoopbackWindow(int modules, int channels, std::function<void(LoopbackModule&)> prepare)
{
    QStringList entries;
    // Two digits with a leading zero, so index 3 gives "can0.ma03".
    for (int i = 0; i < modules; ++i)
        entries << QStringLiteral("can0.ma%1").arg(i, 2, 10, QChar('0'));
    devices_ = std::make_shared<LoopbackFactory>(entries, clock_);
    int serial = 480100;
    // The lambda keeps its own serial counter, so numbers go on across rebuilds: two modules get
    // 480100 and 480101, and after a rebuild 480102 and 480103.
    devices_->prepare_ = [prepare, channels, serial](LoopbackModule& module) mutable {
        fakes::makeConnected(module, serial++, channels);
        for (int channel = 0; channel < channels; ++channel)
            module.values_[QStringLiteral("voltageUnit/%1").arg(channel)] = QStringLiteral("V");
        // Runs last, so a test can override the serial number, channels and units set above.
        if (prepare)
            prepare(module);
    };
    // The clock function holds `this`, so a LoopbackWindow must stay where it was constructed.
    // clock_ is declared before window_ and therefore outlives it.
    VornControlEnvironment environment{devices_,
                                       [](QObject* parent) { return new fakes::SteppedTimer(parent); },
                                       {"vornOpcControl"},
                                       [this] { return clock_.read(); }};
    if (!fakes::SettingsSandbox::current().isEmpty())
        environment.serviceSecretsFile = fakes::SettingsSandbox::current();
    window_ = std::make_unique<VornControl>(std::move(environment));
    // Taken once the window is complete; laterTimers() reports whatever is not in this list.
    initialTimers_ = window_->findChildren<fakes::SteppedTimer*>();
}

fakes::SteppedTimer& LoopbackWindow::refreshTimer() const
{
    return *static_cast<fakes::SteppedTimer*>(window_->refreshTimer());
}

fakes::SteppedTimer& LoopbackWindow::automaticTimer() const
{
    return *static_cast<fakes::SteppedTimer*>(window_->automaticTimer());
}

QList<fakes::SteppedTimer*> LoopbackWindow::laterTimers() const
{
    QList<fakes::SteppedTimer*> later;
    for (fakes::SteppedTimer* timer : window_->findChildren<fakes::SteppedTimer*>())
        if (!initialTimers_.contains(timer))
            later << timer;
    return later;
}

}  // namespace loopback
