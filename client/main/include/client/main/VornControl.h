#pragma once
// The control client's main window: the module list, the channel table of
// the current module and the header labels, the menus, the 125 ms refresh
// loop, and the signals and request slots through which the dialogs see the
// current module and act on it. The window is the only owner of device
// objects; it builds them through a DeviceFactory.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTime>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "client/main/ModulePass.h"
#include "client/main/ServiceSecret.h"
#include "desktop/TickTimer.h"

class BaseController;
class BaseCrate;
class BaseModule;
class DeviceFactory;
class DialogAutomatic;
class DialogChannelBounds;
class DialogChannelControl;
class DialogCrate;
class DialogFactory;
class DialogFlexGroups;
class DialogInterlockOut;
class DialogModuleControl;
class DialogOverview;
class DialogScriptConsole;
class DialogSpecial;
class DialogStatistic;
class DialogSuppliesTempLimits;
class DialogWriteProfile;
class QLabel;
class QListWidgetItem;
class QMenu;
class ScriptThread;
class VoltageStepper;
struct SequenceContext;
namespace Ui {
class VornControl;
}

// What the window is built with. standard() gives the program's: the OPC
// device layer, Qt timers and the process's command line.
struct VornControlEnvironment {
    std::shared_ptr<DeviceFactory> devices;
    TickTimerFactory makeTimer;
    QStringList arguments;
    // The time of day that delay() waits on; empty: the wall clock.
    std::function<QTime()> timeOfDay = {};
    // The system-wide file holding the service word and access code hashes:
    // the fixed place, never one a user's environment chooses.
    QString serviceSecretsFile = service_secret::kSystemFile;

    static VornControlEnvironment standard();
};

class VornControl : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMaxModules = 64;
    static constexpr int kMaxCrates = 64;
    static constexpr int kRefreshIntervalMs = 125;
    // The longest a call of the window's thread waits for the server.
    static constexpr int kCallBudgetMs = 100;
    static constexpr int kAutomaticIntervalMs = 30000;

    // Module states, as the module list shows them.
    using ModuleState = ModulePass::ModuleState;
    static constexpr ModuleState Connecting = ModulePass::Connecting;
    static constexpr ModuleState ConnectedHeaderDue = ModulePass::ConnectedHeaderDue;
    static constexpr ModuleState Connected = ModulePass::Connected;
    static constexpr ModuleState Lost = ModulePass::Lost;

    explicit VornControl(QWidget* parent = nullptr);
    explicit VornControl(VornControlEnvironment environment, QWidget* parent = nullptr);
    ~VornControl() override;

    // Waits the given time on the GUI thread while its events keep running
    // (at most 100 ms at a time), refresh ticks and dialog requests included.
    // It waits on the time of day: a wait that would end past midnight
    // returns at once.
    void delay(int milliseconds);

    // The module the window shows and commands; nullptr while the list has none.
    BaseModule* currentModule() const;
    int currentModuleIndex() const { return currentModule_; }
    int moduleCount() const { return static_cast<int>(modules_.size()); }
    int crateCount() const { return static_cast<int>(crates_.size()); }
    BaseModule* module(int index) const;
    int moduleState(int index) const;
    bool factoryFlag(int index) const;
    TickTimer* refreshTimer() const { return refreshTimer_; }
    TickTimer* automaticTimer() const { return automaticTimer_; }
    QString profilePath() const { return profilePath_; }
    // The single-shot rebuild after a crate is switched on or given a new address.
    TickTimer* rebuildTimer() const { return rebuildTimer_; }
    ScriptThread* scriptThread() const { return scriptThread_; }

    // Held for the life of a sequence, modal prompt or delay() that uses a
    // module: while one is held the module list is not rebuilt, and a rebuild
    // asked for meanwhile runs from the event loop once the last one ends.
    class ModuleBusy {
    public:
        explicit ModuleBusy(VornControl& window);
        ~ModuleBusy();
        ModuleBusy(const ModuleBusy&) = delete;
        ModuleBusy& operator=(const ModuleBusy&) = delete;

    private:
        VornControl& window_;
    };
    bool rebuildPostponed() const { return rebuildPending_; }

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
    void updateChannelVoltageHardwareNominal(int serialNumber, int channel, float vmax, QString unit);
    void updateChannelCurrentHardwareNominal(int serialNumber, int channel, float imax, QString unit);
    void updateChannelVoltage(int serialNumber, int channel, float voltage, QString unit);
    void updateChannelCurrent(int serialNumber, int channel, float current, QString unit);
    void updateChannelVoltageMeasure(int serialNumber, int channel, float vmeas, QString unit);
    void updateChannelCurrentMeasure(int serialNumber, int channel, float imeas, QString unit);
    void updateChannelVoltageInterlockMinSet(int serialNumber, int channel, float value, QString unit);
    void updateChannelVoltageInterlockMaxSet(int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentInterlockMinSet(int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentInterlockMaxSet(int serialNumber, int channel, float value, QString unit);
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
    void setCratePowerOn(int serialNumber, bool setOn);
    void runScript(QString script);

    // Channel commands.
    void on_actionSetVoltage_triggered();
    void on_actionSetCurrent_triggered();
    void on_actionSetChannelOn_triggered();
    void on_actionSetChannelOff_triggered();
    void on_actionSetChannelEmergencyOff_triggered();
    void on_actionClearChannelEmergencyOff_triggered();
    void on_actionClearEvents_triggered();
    void on_actionSetAllChannelsOn_triggered();
    void on_actionSetAllChannelsOff_triggered();
    void on_actionSetEmergencyOff_triggered();
    void on_actionClearEmergencyOff_triggered();
    void on_actionClearAllEvents_triggered();
    void on_actionSetAllVoltages_triggered();
    void on_actionSetAllCurrents_triggered();
    void on_actionSetCurrentTrip_triggered();
    void on_actionSetAllChannelsCurrentTrip_triggered();
    void on_actionSetChannelVoltageMeasurementOn_triggered();
    void on_actionSetChannelVoltageMeasurementOff_triggered();
    void on_actionSetChannelRippleMeasurementOn_triggered();
    void on_actionSetChannelRippleMeasurementOff_triggered();
    void on_actionSelectChannel_triggered();
    void on_table_customContextMenuRequested(const QPoint& pos);

    // Module and system commands.
    void on_actionSetKillEnable_triggered();
    void on_actionSetKillDisable_triggered();
    void on_actionVoltageRamp_triggered();
    void on_actionCurrentRamp_triggered();
    void on_actionAdcSamplesPerSecond_triggered();
    void on_actionDigitalFilter_triggered();
    void on_actionSelectModule_triggered();
    void on_actionSettings_triggered();
    void on_actionSetAllModulesOn_triggered();
    void on_actionSetAllModulesOff_triggered();
    void on_actionClearAllModulesEvents_triggered();
    void on_actionSetAllModulesEmergencyOff_triggered();
    void on_actionClearAllModulesEmergencyOff_triggered();
    void on_actionSetAllModulesVoltage_triggered();
    void on_actionSetAllModulesCurrent_triggered();
    void on_actionSetAllModulesVoltageRamp_triggered();
    void on_actionSetAllModulesCurrentRamp_triggered();
    void on_lstModules_customContextMenuRequested(const QPoint& pos);

    // Service and connection actions.
    void on_actionAbout_triggered();
    void on_actionPassword_triggered();
    void on_actionController_triggered();
    void on_actionSetCrateAddress_triggered();
    void on_actionSetLiveInsertion_triggered();

    // Dialog openers.
    void on_actionSuppliesAndTemperature_triggered();
    void on_actionStatusControl_triggered();
    void on_actionModuleStatusControl_triggered();
    void on_actionBounds_triggered();
    void on_actionTimeoutGroup_triggered();
    void on_actionFactorySettings_triggered();
    void on_actionSpecialMode_triggered();
    void on_actionInterlockOut_triggered();
    void on_actionStatistic_triggered();
    void on_actionModuleOverview_triggered();
    void on_actionAutomatic_triggered();
    void on_actionCrates_triggered();
    void on_actionScript_triggered();

    // Service sequences built with the profiles and automatic stepping.
    void setChannelBounds(int channel, bool avbnd, float voltageilkmax, float voltageilkmin, bool acbnd,
                          float currentilkmax, float currentilkmin);
    void storeFactorySettings();

    void on_lstModules_currentRowChanged(int currentRow);
    void on_lstModules_itemClicked(QListWidgetItem* item);
    void on_table_itemSelectionChanged();
    void on_actionPreviousModule_triggered();
    void on_actionNextModule_triggered();
    void on_actionQuit_triggered();
    void on_actionAboutQt_triggered();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setModuleListText(int row, const QString& text);
    void deleteDevices();
    void releaseBusy();
    void deleteDialogs();
    void runPendingRebuild();
    void rebuildTimerUpdate();
    void updateCrates();
    void sweepAllModules(bool alreadyRead);
    bool sweepWanted() const;
    void passReadsArrived();
    bool statisticTakesOneSweep() const;
    void stopScript();
    void setSelectedChannelsCommand(void (BaseModule::*operation)(quint32), quint32 mask);
    void everyModule(const std::function<void(BaseModule&)>& command);
    void setChannelControlBit(quint32 bit, bool on);
    int selectedChannel() const;
    void promptSetValue(bool voltage);
    void promptAllChannelsValue(bool voltage);
    void promptAllModulesValue(bool voltage);
    void promptCurrentTrip(bool allChannels);
    void promptRampSpeed(bool voltage, bool everyModule);
    void promptChoice(bool adcRate);
    void runMenu(QMenu& menu);
    void showModuleHeader(BaseModule& module, int serialNumber);
    // False, with nothing shown, when its read got no answer in time.
    bool runModulePass(BaseModule& module, int serialNumber, int rows, quint32 control, quint32 status,
                       int deviceClass);
    void drawRow(BaseModule& module, int serialNumber, int row, int deviceClass);
    void switchEveryChannelOff();
    void fitColumns();
    void setProgramTitle();
    // Blanks the table's cells, its unit headings and the module's labels, so
    // that nothing of the module shown before stays under the new one; the
    // next tick shows the new module's header and runs its module pass.
    void forgetShownModule();
    void showColumnHeaders(const QString& voltageUnit, const QString& currentUnit);
    // Sets the status bar's server text; true when the server answers.
    bool updateServerStatus();
    // The server accepts calls and gives no answer: the status bar says so,
    // the table's values are shown as not current, and the server is asked
    // again in the background; false, and nothing shown, while it answers.
    bool showWhetherServerAnswers();
    // A command's value or its bounds would come from a server that does not
    // answer (or did not within the window's budget since that count): the
    // status bar says it is not sent, and true.
    bool notSentWhileServerSilent(quint64 cutShortBefore);
    static QString notSentText();
    void markValuesNotCurrent();
    void markRowNotCurrent(int row);
    class TickHold;
    void watchServerWithoutModules();
    static QString serverSocketPath();
    qint64 runningMs() const { return runningTime_.elapsed(); }

    std::unique_ptr<Ui::VornControl> ui_;
    VornControlEnvironment environment_;
    TickTimer* refreshTimer_ = nullptr;
    TickTimer* automaticTimer_ = nullptr;

    std::unique_ptr<BaseController> controller_;
    std::vector<std::unique_ptr<BaseModule>> modules_;
    std::vector<std::unique_ptr<BaseCrate>> crates_;
    QElapsedTimer runningTime_;

    int currentModule_ = -1;
    int currentChannel_ = -1;
    std::array<bool, kMaxModules> factoryFlags_{};
    QString profilePath_;

    QLabel* liveInsertionLabel_ = nullptr;
    QLabel* controllerStatusLabel_ = nullptr;

    TickTimer* rebuildTimer_ = nullptr;
    int busy_ = 0;
    bool rebuildPending_ = false;
    int crateTicks_ = 0;
    int emptyListTicks_ = 0;
    bool serverReachable_ = false;
    bool serverAnswering_ = true;  // as the last tick found it

    DialogSuppliesTempLimits* suppliesDialog_ = nullptr;
    DialogChannelControl* channelControlDialog_ = nullptr;
    DialogScriptConsole* scriptConsole_ = nullptr;
    DialogModuleControl* moduleControlDialog_ = nullptr;
    DialogChannelBounds* boundsDialog_ = nullptr;
    DialogFlexGroups* flexGroupsDialog_ = nullptr;
    DialogFactory* factoryDialog_ = nullptr;
    DialogSpecial* specialDialog_ = nullptr;
    DialogInterlockOut* interlockDialog_ = nullptr;
    DialogStatistic* statisticDialog_ = nullptr;
    DialogAutomatic* automaticDialog_ = nullptr;
    DialogOverview* overviewDialog_ = nullptr;
    DialogCrate* crateDialog_ = nullptr;
    ScriptThread* scriptThread_ = nullptr;

    // The openers of module profiles, factory restore, automatic stepping,
    // channel bounds, test pattern and base address (VornControlProfiles.cpp,
    // VornControlFactory.cpp, VornControlAutomatic.cpp, VornControlBounds.cpp,
    // VornControlBaseAddress.cpp); the sequences themselves are in
    // client/procedures. setChannelBounds and storeFactorySettings are
    // declared with the request slots above.
public slots:
    void on_actionSaveProfile_triggered();
    void on_actionLoadProfile_triggered();
    void autoTimerUpdate();
    void autoTimerControlUpdate();
    void on_actionSetVoltageIncremental_triggered();
    void on_actionProgramNewBaseAddress_triggered();

public:
    // The automatic-control checks: the number of channels of the module with
    // the given list index whose set voltage differs from the last demand.
    int checkModuleVoltages(int module);
    int checkChannelVoltage(int module, int channel);

private:
    // The context of a device sequence on `module`: delay(), the prompts over
    // this window, diagnostic lines to the debug output.
    SequenceContext sequenceFor(const QPointer<BaseModule>& module);
    // The automatic stepping, made at its first use.
    VoltageStepper& voltageStepper();
    QList<BaseModule*> moduleList() const;

    DialogWriteProfile* writeProfileDialog_ = nullptr;
    std::unique_ptr<VoltageStepper> voltageStepper_;
    bool patternDescending_ = true;
    // The refresh pass's states and reads; the window draws what it reads.
    std::unique_ptr<ModulePass> pass_;
};
