// Automatic voltage stepping: on every tick of the automatic-control timer the
// set voltage moves one increment towards the limit ahead, turning at each
// limit, over the scope the automatic-control dialog chooses; some seconds
// later a check compares what the modules report with the demand, reports
// deviations to the dialog and, for one module, appends a line of its set and
// measured voltages to "autologfile.csv". Limits, demand, checks and log
// are in volts; each module is written in its own voltage unit.
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QStatusBar>

#include <cmath>
#include <memory>

#include "DialogAutomatic.h"
#include "client/device/BaseModule.h"
#include "client/device/DeviceUnits.h"
#include "client/main/HvTable.h"
#include "client/main/VornControl.h"
#include "ui_VornControl.h"

namespace {

enum Scope { SelectedChannel = 0, SelectedModule = 1, WholeSystem = 2, FirstModules = 3 };
constexpr int kFirstModules = 4;
constexpr int kCheckLeadMs = 4000;     // a check runs this long before the next step
constexpr int kCheckMinimumMs = 2000;  // but never sooner than this after its step
constexpr float kDeviationLimit = 0.001f;

const QString kLogFileName = QStringLiteral("autologfile.csv");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd;HH:mm:ss.zzz");

QString general(double value) { return QString::number(value, 'g', 6); }

}  // namespace

void VornControl::autoTimerUpdate() {
    if (!m_automaticDialog) return;
    openAutoLog();

    BaseModule* module = currentModule();
    const int row = ui->table->currentRow();
    if (!module || row < 0) return;
    // The limits and the increment are volts, as the dialog labels them; each
    // module is written in its own unit.
    const std::optional<float> current = inVolts(*module, row, module->GetChannelVoltageSet(row));
    if (!current) {
        reportUnknownUnit(*module, row);
        return;
    }

    float v = *current;
    if (m_autoDirectionUp) {
        v = static_cast<float>(v + m_automaticDialog->increment());
        if (m_automaticDialog->upperLimit() <= v) {
            v = static_cast<float>(m_automaticDialog->upperLimit());
            m_autoDirectionUp = false;
        }
    } else {
        v = static_cast<float>(v - m_automaticDialog->increment());
        if (m_automaticDialog->lowerLimit() >= v) {
            v = static_cast<float>(m_automaticDialog->lowerLimit());
            m_autoDirectionUp = true;
        }
    }
    m_autoDemand = v;

    const auto stepModule = [this, v](BaseModule& stepped) {
        if (const std::optional<float> value = fromVolts(stepped, 0, v))
            stepped.SetAllChannelsVoltageSet(*value);
        else
            reportUnknownUnit(stepped, 0);
    };
    switch (m_automaticDialog->scope()) {
    case SelectedChannel:
        if (const std::optional<float> value = fromVolts(*module, row, v))
            module->SetChannelVoltageSet(row, *value);
        else
            reportUnknownUnit(*module, row);
        break;
    case SelectedModule:
        stepModule(*module);
        break;
    case WholeSystem:
        for (int i = 0; i < moduleCount(); ++i) stepModule(*m_modules[i]);
        break;
    default:
        for (int i = 0; i < qMin(moduleCount(), kFirstModules); ++i) stepModule(*m_modules[i]);
        break;
    }
    qDebug().noquote() << QDateTime::currentDateTime().toString(kDateTimeFormat)
                       << "autoTimer Vset" << v << "V";

    TickTimer* check = m_environment.makeTimer(this);
    check->setInterval(qMax(m_automaticTimer->interval() - kCheckLeadMs, kCheckMinimumMs));
    connect(check, &TickTimer::timeout, this, [this, check] {
        check->stop();
        check->deleteLater();
        autoTimerControlUpdate();
    });
    check->start();
}

// Appended to: the lines of earlier runs stay. A file that cannot be opened
// is reported, and tried again at the next step.
void VornControl::openAutoLog() {
    if (m_autoLogFile) return;
    auto file = std::make_unique<QFile>(kLogFileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        reportAutoLogFailure(file->errorString());
        return;
    }
    m_autoLogFile = file.release();
    m_autoLogFile->setParent(this);
}

void VornControl::writeAutoLog(const QByteArray& line) {
    if (!m_autoLogFile) return;  // its failure to open was reported
    if (m_autoLogFile->write(line) != line.size() || !m_autoLogFile->flush()) {
        reportAutoLogFailure(m_autoLogFile->errorString());
        // Opened afresh at the next step: a line is never half appended twice.
        delete m_autoLogFile;
        m_autoLogFile = nullptr;
    }
}

void VornControl::reportAutoLogFailure(const QString& reason) {
    const QString message = tr("%1: %2 could not be written: %3")
                                .arg(QTime::currentTime().toString("HH:mm:ss"), kLogFileName, reason);
    emit autoTimerControlLog(message);
    statusBar()->showMessage(message);
    qWarning().noquote() << message;
}

std::optional<float> VornControl::inVolts(BaseModule& module, int channel, float value) {
    const std::optional<int> exponent = deviceunits::voltageUnitExponent(module.voltageUnit(channel));
    if (!exponent) return std::nullopt;
    return deviceunits::convertUnit(value, *exponent, 0);
}

std::optional<float> VornControl::fromVolts(BaseModule& module, int channel, float volts) {
    const std::optional<int> exponent = deviceunits::voltageUnitExponent(module.voltageUnit(channel));
    if (!exponent) return std::nullopt;
    return deviceunits::convertUnit(volts, 0, *exponent);
}

void VornControl::reportUnknownUnit(BaseModule& module, int channel) {
    const QString message =
        QStringLiteral("%1: %2.%3: the voltage unit could not be read, no step was written")
            .arg(QTime::currentTime().toString("HH:mm:ss"), module.GetModuleAddress(),
                 QString::number(channel));
    emit autoTimerControlLog(message);
    qDebug().noquote() << message;
}

void VornControl::autoTimerControlUpdate() {
    qDebug() << "autoTimerControl Vset" << m_autoDemand;
    if (!m_automaticDialog) return;
    int errors = 0;
    const auto checkChannelsOf = [&](int module) {
        const int channels = m_modules[module]->GetModuleChannelNumber();
        for (int channel = 0; channel < channels; ++channel) errors += checkChannelVoltage(module, channel);
    };
    switch (m_automaticDialog->scope()) {
    case SelectedChannel:
        if (currentModule() && ui->table->currentRow() >= 0)
            errors = checkChannelVoltage(m_currentModule, ui->table->currentRow());
        break;
    case SelectedModule:
        if (currentModule()) errors = checkModuleVoltages(m_currentModule);
        break;
    case WholeSystem:
        for (int i = 0; i < moduleCount(); ++i) checkChannelsOf(i);
        break;
    default:
        for (int i = 0; i < qMin(moduleCount(), kFirstModules); ++i) checkChannelsOf(i);
        break;
    }
    qDebug().noquote() << QTime::currentTime().toString("HH:mm:ss") << "errors:" << errors;
}

// `voltageSet` in volts; a value whose unit could not be read is no deviation
// to report as one (the step said so already).
bool VornControl::deviatesFromDemand(BaseModule& module, float voltageSet) const {
    return std::fabs(voltageSet - m_autoDemand) > kDeviationLimit && module.connected();
}

int VornControl::checkModuleVoltages(int moduleIndex) {
    BaseModule* checked = module(moduleIndex);
    if (!checked) return 0;
    const QString now = QDateTime::currentDateTime().toString(kDateTimeFormat);
    QString line = QStringLiteral("%1;%L2;").arg(now).arg(m_autoDemand, 0, 'g', 6);
    int errors = 0;
    const int channels = checked->GetModuleChannelNumber();
    for (int channel = 0; channel < channels; ++channel) {
        const std::optional<float> readSet =
            inVolts(*checked, channel, checked->GetChannelVoltageSet(channel));
        const std::optional<float> readMeasured =
            inVolts(*checked, channel, checked->GetChannelVoltageMeasure(channel));
        const float set = readSet.value_or(std::nanf(""));
        const float measured = readMeasured.value_or(std::nanf(""));
        line += QStringLiteral("%L1;%L2;%L3;")
                    .arg(set, 0, 'g', 6)
                    .arg(measured, 0, 'g', 6)
                    .arg(m_autoDemand - measured, 0, 'g', 6);
        if (readSet && deviatesFromDemand(*checked, set)) {
            const QString message = deviationMessage(now, *checked, channel, set);
            emit autoTimerControlLog(message);
            qDebug().noquote() << message;
            ++errors;
        }
    }
    line += QLatin1Char('\n');
    writeAutoLog(line.toLatin1());
    return errors;
}

int VornControl::checkChannelVoltage(int moduleIndex, int channel) {
    BaseModule* checked = module(moduleIndex);
    if (!checked) return 0;
    const QString now = QTime::currentTime().toString("HH:mm:ss");
    const std::optional<float> set = inVolts(*checked, channel, checked->GetChannelVoltageSet(channel));
    if (!set || !deviatesFromDemand(*checked, *set)) return 0;
    emit autoTimerControlLog(deviationMessage(now, *checked, channel, *set));
    return 1;
}

QString VornControl::deviationMessage(const QString& time, BaseModule& module, int channel,
                                      float voltageSet) const {
    return QStringLiteral("%1: %2.%3.VSet = %4 (demand was %5)")
        .arg(time, module.GetModuleAddress(), QString::number(channel), general(voltageSet),
             general(m_autoDemand));
}
