#pragma once
// The control client's main window: the module list, the channel table of
// the current module and the header labels, the menus, the 125 ms refresh
// loop, and the signals and request slots through which the dialogs see the
// current module and act on it. The window is the only owner of device
// objects; it builds them through a DeviceFactory.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

#include "client/main/TickTimer.h"

class BaseController;
class BaseCrate;
class BaseModule;
class DeviceFactory;
class QLabel;
namespace Ui {
class VornControl;
}

// What the window is built with. standard() gives the program's: the OPC
// device layer, Qt timers and the process's command line.
struct VornControlEnvironment {
    std::shared_ptr<DeviceFactory> devices;
    TickTimerFactory makeTimer;
    QStringList arguments;

    static VornControlEnvironment standard();
};

class VornControl : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMaxModules = 64;
    static constexpr int kMaxCrates = 64;
    static constexpr int kRefreshIntervalMs = 125;
    static constexpr int kAutomaticIntervalMs = 30000;

    // Module states, as the module list shows them.
    enum ModuleState { Connecting = 0, ConnectedHeaderDue = 1, Connected = 2, Lost = 3 };

    explicit VornControl(QWidget* parent = nullptr);
    explicit VornControl(VornControlEnvironment environment, QWidget* parent = nullptr);
    ~VornControl() override;

    // Waits the given time on the GUI thread while its events keep running
    // (at most 100 ms at a time), refresh ticks and dialog requests included.
    void delay(int milliseconds);

    // The module the window shows and commands; nullptr while the list has none.
    BaseModule* currentModule() const;
    int currentModuleIndex() const { return m_currentModule; }
    int currentChannel() const { return m_currentChannel; }
    int moduleCount() const { return static_cast<int>(m_modules.size()); }
    int crateCount() const { return static_cast<int>(m_crates.size()); }
    BaseModule* module(int index) const;
    int moduleState(int index) const;
    bool factoryFlag(int index) const;
    TickTimer* refreshTimer() const { return m_refreshTimer; }
    TickTimer* automaticTimer() const { return m_automaticTimer; }
    QString profilePath() const { return m_profilePath; }

signals:
    void currentModuleChanged(int serialNumber);
    void currentChannelChanged(int serialNumber, int channel);
    void updateModuleControl(int serialNumber, quint32 control);
    void updateModuleStatus(int serialNumber, quint32 status);
    void updateModuleEventStatus(int serialNumber, quint32 eventStatus);
    void updateModuleEventMask(int serialNumber, quint32 eventMask);
    void updateModuleRestartTime(int serialNumber, quint32 restartTime);
    void updateModuleSupplyP5(int serialNumber, float p5);
    void updateModuleSupplyP12(int serialNumber, float p12);
    void updateModuleSupplyN12(int serialNumber, float n12);
    void updateModuleTemperature(int serialNumber, float temperature);
    void updateModuleVoltageHardwareLimit(int serialNumber, float value);
    void updateModuleCurrentHardwareLimit(int serialNumber, float value);
    void updateModuleEventChannelStatus(int serialNumber, quint32 status);
    void updateModuleEventChannelMask(int serialNumber, quint32 mask);
    void updateModuleEventGroupStatus(int serialNumber, quint32 status);
    void updateModuleEventGroupMask(int serialNumber, quint32 mask);
    void updateModuleFlexGroups(int serialNumber, int groupNumber, quint32 member, quint32 type);
    void updateModuleSpecialControlStatus(int serialNumber, quint32 control, quint32 status);
    void updateAllModulesComplete();
    void updateChannelControl(int serialNumber, int channel, quint32 control);
    void updateChannelStatus(int serialNumber, int channel, quint32 status);
    void updateChannelEventStatus(int serialNumber, int channel, quint32 eventStatus);
    void updateChannelEventMask(int serialNumber, int channel, quint32 eventMask);
    void updateChannelVoltageNominal(int serialNumber, int channel, float vnominal, QString unit);
    void updateChannelCurrentNominal(int serialNumber, int channel, float inominal, QString unit);
    void updateChannelVoltageHardwareNominal(int serialNumber, int channel, float vmax,
                                             QString unit);
    void updateChannelCurrentHardwareNominal(int serialNumber, int channel, float imax,
                                             QString unit);
    void updateChannelVoltage(int serialNumber, int channel, float voltage, QString unit);
    void updateChannelCurrent(int serialNumber, int channel, float current, QString unit);
    void updateChannelVoltageMeasure(int serialNumber, int channel, float vmeas, QString unit);
    void updateChannelCurrentMeasure(int serialNumber, int channel, float imeas, QString unit);
    void updateChannelVoltageInterlockMinSet(int serialNumber, int channel, float value,
                                             QString unit);
    void updateChannelVoltageInterlockMaxSet(int serialNumber, int channel, float value,
                                             QString unit);
    void updateChannelCurrentInterlockMinSet(int serialNumber, int channel, float value,
                                             QString unit);
    void updateChannelCurrentInterlockMaxSet(int serialNumber, int channel, float value,
                                             QString unit);
    void updateInterlockStatus(int serialNumber, quint32 status);
    void updateInterlockControl(int serialNumber, quint32 control);
    void updateInterlockCount(int serialNumber, quint32 count);
    void updateInterlockLastTrigger(int serialNumber, quint32 lastTrigger);
    void updateInterlockChannelActualActive(int serialNumber, quint32 channelActive);
    void updateInterlockChannelEverTriggered(int serialNumber, quint32 channelTriggered);
    void updateCrateSupply5V(int serialNumber, float value);
    void updateCrateSupply24V(int serialNumber, float value);
    void updateCrateBattery24V(int serialNumber, float value);
    void updateCrateTemperatureBackPlane(int serialNumber, float value);
    void updateCrateTemperaturePowerSupply(int serialNumber, float value);
    void updateCrateStatus(int serialNumber, int status);
    void updateCratePowerOn(int serialNumber, bool on);
    void factoryResetDone();
    void addLineToWriteProfileLog(QString s);
    void autoTimerControlLog(QString message);

public slots:
    // Rebuilds the controller, crates and modules and refills the module list.
    void initModuleAccess();
    void refreshTimerUpdate();
    void tableCellDataChanged(int row, int column, QString text);

    // Requests of the dialogs, applied to the current module.
    void clearChannelEvents(quint16 channel);
    void setChannelControl(quint16 channel, quint16 control);
    void setChannelEventMask(quint16 channel, quint16 eventmask);
    void clearModuleEvents();
    void setModuleControl(quint16 control);
    void setModuleEventMask(quint16 eventmask);
    void setRestartTime(quint32 restartTime);
    void setModuleEventChannelMask(quint32 mask);
    void clearModuleEventChannelStatus();
    void setModuleEventGroupMask(quint32 mask);
    void clearModuleEventGroupStatus();
    void getFlexGroupData(int groupNumber);
    void setFlexGroup(int groupNumber, quint32 member, quint32 type);
    void setSpecialControl(quint32 control);
    void sendHexLine(QByteArray line);
    void setInterlockOutControl(int serialNumber, quint32 control);
    void setChannelVoltageNominal(int channel, float value);
    void setChannelCurrentNominal(int channel, float value);
    void autoTimerEnabled(bool enabled);
    void autoTimerIntervalChanged(int interval);

    void on_lstModules_currentRowChanged(int currentRow);
    void on_table_itemSelectionChanged();
    void on_actionPreviousModule_triggered();
    void on_actionNextModule_triggered();
    void on_actionQuit_triggered();
    void on_actionAboutQt_triggered();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setModuleListText(int row, const QString& text);
    void deleteDevices();
    void advanceConnectionStates();
    void showModuleHeader(BaseModule& module, int serialNumber);
    void runModulePass(BaseModule& module, int serialNumber, int rows, quint32 control,
                       quint32 status, int deviceClass);
    void drawRow(BaseModule& module, int serialNumber, int row, int deviceClass);
    void switchEveryChannelOff();
    void fitColumns();
    void setProgramTitle();
    qint64 runningMs() const { return m_runningTime.elapsed(); }

    std::unique_ptr<Ui::VornControl> ui;
    VornControlEnvironment m_environment;
    TickTimer* m_refreshTimer = nullptr;
    TickTimer* m_automaticTimer = nullptr;

    std::unique_ptr<BaseController> m_controller;
    std::array<int, kMaxModules> m_moduleStates{};
    std::vector<std::unique_ptr<BaseModule>> m_modules;
    std::vector<std::unique_ptr<BaseCrate>> m_crates;
    QElapsedTimer m_runningTime;

    int m_currentModule = -1;
    int m_currentChannel = -1;
    int m_rowCounter = 0;
    std::array<bool, kMaxModules> m_factoryFlags{};
    QString m_profilePath;

    QLabel* m_liveInsertionLabel = nullptr;
    QLabel* m_controllerStatusLabel = nullptr;
};
