// Automatic voltage stepping: on every tick of the automatic-control timer the
// set voltage moves one increment towards the limit ahead, turning at each
// limit, over the scope the automatic-control dialog chooses; some seconds
// later a check compares what the modules report with the demand, reports
// deviations to the dialog and, for one module, appends a line of its set and
// measured voltages to "autologfile.csv".
#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <cmath>

#include "DialogAutomatic.h"
#include "client/device/BaseModule.h"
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
    if (!m_autoLogFile) {
        // Appended to: the lines of earlier runs stay.
        m_autoLogFile = new QFile(kLogFileName, this);
        m_autoLogFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }

    BaseModule* module = currentModule();
    const int row = ui->table->currentRow();
    if (!module || row < 0) return;

    float v = module->GetChannelVoltageSet(row);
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

    switch (m_automaticDialog->scope()) {
    case SelectedChannel:
        module->SetChannelVoltageSet(row, v);
        break;
    case SelectedModule:
        module->SetAllChannelsVoltageSet(v);
        break;
    case WholeSystem:
        for (int i = 0; i < moduleCount(); ++i) m_modules[i]->SetAllChannelsVoltageSet(v);
        break;
    default:
        for (int i = 0; i < qMin(moduleCount(), kFirstModules); ++i)
            m_modules[i]->SetAllChannelsVoltageSet(v);
        break;
    }
    qDebug().noquote() << QDateTime::currentDateTime().toString(kDateTimeFormat)
                       << "autoTimer Vset" << v;

    TickTimer* check = m_environment.makeTimer(this);
    check->setInterval(qMax(m_automaticTimer->interval() - kCheckLeadMs, kCheckMinimumMs));
    connect(check, &TickTimer::timeout, this, [this, check] {
        check->stop();
        check->deleteLater();
        autoTimerControlUpdate();
    });
    check->start();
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
        const float set = checked->GetChannelVoltageSet(channel);
        const float measured = checked->GetChannelVoltageMeasure(channel);
        line += QStringLiteral("%L1;%L2;%L3;")
                    .arg(set, 0, 'g', 6)
                    .arg(measured, 0, 'g', 6)
                    .arg(m_autoDemand - measured, 0, 'g', 6);
        if (deviatesFromDemand(*checked, set)) {
            const QString message = deviationMessage(now, *checked, channel, set);
            emit autoTimerControlLog(message);
            qDebug().noquote() << message;
            ++errors;
        }
    }
    line += QLatin1Char('\n');
    if (m_autoLogFile && m_autoLogFile->isOpen()) m_autoLogFile->write(line.toLatin1());
    return errors;
}

int VornControl::checkChannelVoltage(int moduleIndex, int channel) {
    BaseModule* checked = module(moduleIndex);
    if (!checked) return 0;
    const QString now = QTime::currentTime().toString("HH:mm:ss");
    const float set = checked->GetChannelVoltageSet(channel);
    if (!deviatesFromDemand(*checked, set)) return 0;
    emit autoTimerControlLog(deviationMessage(now, *checked, channel, set));
    return 1;
}

QString VornControl::deviationMessage(const QString& time, BaseModule& module, int channel,
                                      float voltageSet) const {
    return QStringLiteral("%1: %2.%3.VSet = %4 (demand was %5)")
        .arg(time, module.GetModuleAddress(), QString::number(channel), general(voltageSet),
             general(m_autoDemand));
}
