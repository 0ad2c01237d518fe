#pragma once
// Automatic voltage stepping: each step moves the set voltage one increment
// towards the limit ahead, turning at each limit, over a scope of modules;
// a later check compares what the modules report with the demand, reports
// deviations and, for one module, appends a line of its set and measured
// voltages to "autologfile.csv" in the working folder. Limits, demand,
// checks and log are in volts; each module is written in its own voltage
// unit, and a module whose unit cannot be read is reported, not written.

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class BaseModule;
class QFile;

class VoltageStepper {
    Q_DECLARE_TR_FUNCTIONS(VornControl)
public:
    enum Scope { SelectedChannel = 0, SelectedModule = 1, WholeSystem = 2, FirstModules = 3 };
    static constexpr int kFirstModules = 4;

    struct Settings {
        double increment = 0;
        double upperLimit = 0;
        double lowerLimit = 0;
        int scope = SelectedChannel;
    };

    // `log` takes the operator's messages; `logFileFailure` also hears why
    // the log file could not be written.
    VoltageStepper(std::function<void(const QString&)> log,
                   std::function<void(const QString&)> logFileFailure);
    ~VoltageStepper();
    VoltageStepper(const VoltageStepper&) = delete;
    VoltageStepper& operator=(const VoltageStepper&) = delete;

    // One step from the set voltage of `selected`'s `channel`; `modules` are
    // every module of the list. False when no step was taken: no module or
    // channel selected, or the channel's unit could not be read.
    bool step(const Settings& settings, BaseModule* selected, int channel, const QList<BaseModule*>& modules);
    // The check after a step, over the same scope; the number of deviations.
    int check(int scope, BaseModule* selected, int channel, const QList<BaseModule*>& modules);
    // Every channel of `module`, with its line in the log file.
    int checkModule(BaseModule& module);
    int checkChannel(BaseModule& module, int channel);

    // The set voltage of the latest step, in volts.
    float demand() const { return demand_; }

    // A channel's voltage to volts and back; no value when its unit cannot be read.
    static std::optional<float> inVolts(BaseModule& module, int channel, float value);
    static std::optional<float> fromVolts(BaseModule& module, int channel, float volts);

private:
    void write(BaseModule& module, int channel, float volts);
    void writeAll(BaseModule& module, float volts);
    bool deviates(BaseModule& module, float voltageSet) const;
    QString deviationMessage(const QString& time, BaseModule& module, int channel, float voltageSet) const;
    void reportUnknownUnit(BaseModule& module, int channel);
    void openLog();
    void writeLog(const QByteArray& line);
    void reportLogFailure(const QString& reason);

    std::function<void(const QString&)> log_;
    std::function<void(const QString&)> logFileFailure_;
    float demand_ = 0;
    bool up_ = true;               // the steps' direction, for every module
    std::unique_ptr<QFile> file_;  // from the first step on
};
