/*
 * Moves the set voltage up and down between two limits, one increment per step() call, and counts
 * in check() the channels whose set value differs from the last demand. step() stores that demand,
 * so it has to run before check() has anything meaningful to compare with; the direction is kept
 * from one step to the next. Voltages are handled in volts and converted to and from each module's
 * own unit at the edges. step() also opens the CSV log that the check of a selected module appends
 * to.
 */
#include "client/procedures/VoltageStepper.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <cmath>

#include "SequenceWords.h"
#include "client/device/BaseModule.h"
#include "client/device/DeviceUnits.h"

using sequence_words::general;

namespace {

// In volts, as both values compared have been converted before.
constexpr float kDeviationLimit = 0.001f;

// A relative name, so the file lands in the working directory of the process.
const QString kLogFileName = QStringLiteral("autologfile.csv");
// The semicolon makes date and time two separate columns in the CSV line.
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd;HH:mm:ss.zzz");

QString timeOfDay()
{
    return QTime::currentTime().toString("HH:mm:ss");
}

// The modules a scope of several modules covers.
QList<BaseModule*> inScope(int scope, const QList<BaseModule*>& modules)
{
    // A list shorter than kFirstModules is taken whole.
    return scope == VoltageStepper::WholeSystem ? modules : modules.mid(0, VoltageStepper::kFirstModules);
}

}  // namespace

// `log` is called without a test and must be set; `logFileFailure` may be empty.
VoltageStepper::VoltageStepper(std::function<void(const QString&)> log,
                               std::function<void(const QString&)> logFileFailure)
    : log_(std::move(log)), logFileFailure_(std::move(logFileFailure))
{}

VoltageStepper::~VoltageStepper() = default;

bool VoltageStepper::step(const Settings& settings, BaseModule* selected, int channel,
                          const QList<BaseModule*>& modules)
{
    // Comes before the early returns, so a log file that cannot be opened is reported even when
    // nothing is selected.
    openLog();
    if (!selected || channel < 0)
        return false;
    // The step starts from the value the selected channel holds now, not from the last demand, so
    // a set value changed in the meantime is taken up.
    const std::optional<float> current = inVolts(*selected, channel, selected->GetChannelVoltageSet(channel));
    if (!current) {
        reportUnknownUnit(*selected, channel);
        return false;
    }

    float v = *current;
    if (up_) {
        // With an increment of 10 and an upper limit of 100, 95 becomes 100 and the direction
        // turns; the next step gives 90. Landing exactly on the limit turns it as well.
        v = static_cast<float>(v + settings.increment);
        if (settings.upperLimit <= v) {
            v = static_cast<float>(settings.upperLimit);
            up_ = false;
        }
    } else {
        v = static_cast<float>(v - settings.increment);
        if (settings.lowerLimit >= v) {
            v = static_cast<float>(settings.lowerLimit);
            up_ = true;
        }
    }
    // Stored in volts before anything is written; check() compares against it. The early returns
    // above leave the earlier demand in place.
    demand_ = v;

    switch (settings.scope) {
    case SelectedChannel:
        write(*selected, channel, v);
        break;
    case SelectedModule:
        writeAll(*selected, v);
        break;
    default:
        // Every module in scope gets the demand worked out from the one selected channel,
        // converted to its own unit.
        for (BaseModule* module : inScope(settings.scope, modules))
            writeAll(*module, v);
        break;
    }
    qDebug().noquote() << QDateTime::currentDateTime().toString(kDateTimeFormat) << "autoTimer Vset" << v
                       << "V";
    return true;
}

void VoltageStepper::write(BaseModule& module, int channel, float volts)
{
    if (const std::optional<float> value = fromVolts(module, channel, volts))
        module.SetChannelVoltageSet(channel, *value);
    else
        reportUnknownUnit(module, channel);
}

// The unit of channel 0 stands for the module's.
void VoltageStepper::writeAll(BaseModule& module, float volts)
{
    if (const std::optional<float> value = fromVolts(module, 0, volts))
        module.SetAllChannelsVoltageSet(*value);
    else
        reportUnknownUnit(module, 0);
}

// Returns the number of deviating channels, 0 when the scope needs a selection and there is none.
// The selected-module scope goes through checkModule(), which also writes a CSV line; the others
// log deviations only.
int VoltageStepper::check(int scope, BaseModule* selected, int channel, const QList<BaseModule*>& modules)
{
    qDebug() << "autoTimerControl Vset" << demand_;
    int errors = 0;
    switch (scope) {
    case SelectedChannel:
        if (selected && channel >= 0)
            errors = checkChannel(*selected, channel);
        break;
    case SelectedModule:
        if (selected)
            errors = checkModule(*selected);
        break;
    default:
        for (BaseModule* module : inScope(scope, modules)) {
            const int channels = module->GetModuleChannelNumber();
            for (int c = 0; c < channels; ++c)
                errors += checkChannel(*module, c);
        }
        break;
    }
    qDebug().noquote() << timeOfDay() << "errors:" << errors;
    return errors;
}

// `voltageSet` in volts; a value whose unit could not be read is no deviation
// to report as one (the step said so already).
bool VoltageStepper::deviates(BaseModule& module, float voltageSet) const
{
    // For a demand of 100 V a set value of 100.0005 V passes and 100.002 V deviates. A module that
    // is not connected is left out, since its values say nothing about the demand.
    return std::fabs(voltageSet - demand_) > kDeviationLimit && module.connected();
}

int VoltageStepper::checkModule(BaseModule& module)
{
    const QString now = QDateTime::currentDateTime().toString(kDateTimeFormat);
    // The line holds date, time and demand, then three columns per channel: set, measured, and
    // demand minus measured. %L formats numbers by the locale, which may use a decimal comma; the
    // semicolons keep the columns apart even then.
    QString line = QStringLiteral("%1;%L2;").arg(now).arg(demand_, 0, 'g', 6);
    int errors = 0;
    const int channels = module.GetModuleChannelNumber();
    for (int channel = 0; channel < channels; ++channel) {
        const std::optional<float> readSet = inVolts(module, channel, module.GetChannelVoltageSet(channel));
        const std::optional<float> readMeasured =
            inVolts(module, channel, module.GetChannelVoltageMeasure(channel));
        // An unreadable unit gives nan in the column, so the columns of later channels do not
        // shift.
        const float set = readSet.value_or(std::nanf(""));
        const float measured = readMeasured.value_or(std::nanf(""));
        line += QStringLiteral("%L1;%L2;%L3;")
                    .arg(set, 0, 'g', 6)
                    .arg(measured, 0, 'g', 6)
                    .arg(demand_ - measured, 0, 'g', 6);
        if (readSet && deviates(module, set)) {
            const QString message = deviationMessage(now, module, channel, set);
            log_(message);
            qDebug().noquote() << message;
            ++errors;
        }
    }
    line += QLatin1Char('\n');
    // Written whether or not a channel deviated, and in one piece, so that writeLog() can compare
    // the length.
    writeLog(line.toLatin1());
    return errors;
}

// The check for the other scopes: one channel, time of day without the date, no CSV line. An
// unreadable unit counts as no error.
int VoltageStepper::checkChannel(BaseModule& module, int channel)
{
    const QString now = timeOfDay();
    const std::optional<float> set = inVolts(module, channel, module.GetChannelVoltageSet(channel));
    if (!set || !deviates(module, *set))
        return 0;
    log_(deviationMessage(now, module, channel, *set));
    return 1;
}

QString VoltageStepper::deviationMessage(const QString& time, BaseModule& module, int channel,
                                         float voltageSet) const
{
    // The numbers here go through general(), which has a decimal point in any locale, unlike those
    // in the CSV line.
    return QStringLiteral("%1: %2.%3.VSet = %4 (demand was %5)")
        .arg(time, module.GetModuleAddress(), QString::number(channel), general(voltageSet),
             general(demand_));
}

// Exponent 0 stands for volts; fromVolts() makes the same call with the exponents swapped. No
// value comes back when the unit is not known, and callers must not write or compare then.
std::optional<float> VoltageStepper::inVolts(BaseModule& module, int channel, float value)
{
    const std::optional<int> exponent = deviceunits::voltageUnitExponent(module.voltageUnit(channel));
    if (!exponent)
        return std::nullopt;
    return deviceunits::convertUnit(value, *exponent, 0);
}

std::optional<float> VoltageStepper::fromVolts(BaseModule& module, int channel, float volts)
{
    const std::optional<int> exponent = deviceunits::voltageUnitExponent(module.voltageUnit(channel));
    if (!exponent)
        return std::nullopt;
    return deviceunits::convertUnit(volts, 0, *exponent);
}

void VoltageStepper::reportUnknownUnit(BaseModule& module, int channel)
{
    const QString message =
        QStringLiteral("%1: %2.%3: the voltage unit could not be read, no step was written")
            .arg(timeOfDay(), module.GetModuleAddress(), QString::number(channel));
    log_(message);
    qDebug().noquote() << message;
}

// Appended to: the lines of earlier runs stay. A file that cannot be opened
// is reported, and tried again at the next step.
void VoltageStepper::openLog()
{
    if (file_)
        return;
    auto file = std::make_unique<QFile>(kLogFileName);
    // Unbuffered, so a line reaches the file when written instead of waiting in QFile's buffer.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        reportLogFailure(file->errorString());
        return;
    }
    // Kept only after a successful open: a file_ that is set is an open one.
    file_ = std::move(file);
}

void VoltageStepper::writeLog(const QByteArray& line)
{
    if (!file_)
        return;  // its failure to open was reported
    // A short write counts as a failure too. The error text has to be fetched before the file
    // object is dropped.
    if (file_->write(line) != line.size() || !file_->flush()) {
        reportLogFailure(file_->errorString());
        // Opened afresh at the next step: a line is never half appended twice.
        file_.reset();
    }
}

void VoltageStepper::reportLogFailure(const QString& reason)
{
    const QString message = tr("%1: %2 could not be written: %3").arg(timeOfDay(), kLogFileName, reason);
    log_(message);
    if (logFileFailure_)
        logFileFailure_(message);
    qWarning().noquote() << message;
}
