#pragma once

#include "SimFrame.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <set>

class QCanBusDevice;
class QTimer;

namespace vornsim {

class VirtualBusHost;

// The simulator's own hold on the CAN buses, one Qt CAN device per hardware channel,
// chosen like the CAN libraries choose theirs: VORN_CAN_PLUGIN (default "socketcan"),
// VORN_CAN_INTERFACE with %1 for the channel (default "can%1"), and with the virtualcan
// plugin and VORN_CAN_PORT_BASE=<n> the interface tcp://127.0.0.1:<n + channel>/can0.
class CanBus : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(int line, const SimFrame& frame)>;
    using Log = std::function<void(const QString& text)>;

    CanBus(Receiver receiver, Log log, QObject* parent = nullptr);
    ~CanBus() override;

    static QString pluginName();
    static QString interfaceName(int line);

    // Connects every line, waiting at most `timeoutMs` for each; false with the reason.
    bool open(const std::set<int>& lines, int timeoutMs, QString* error);
    void write(int line, const SimFrame& frame);
    void close();
    // The virtual bus of a line goes away (its host closes the port) and comes
    // back (hosted again, the simulator's own device connected again); false
    // with the reason when the line has no virtual bus of this process.
    bool takeDown(int line, QString* error);
    bool bringUp(int line, int timeoutMs, QString* error);

private:
    struct Line {
        QCanBusDevice* device = nullptr;
        std::deque<SimFrame> pending;  // frames the device refused for now, sent in order
        int port = 0;                  // the virtual bus port this process hosts for the line
    };
    bool openLine(int line, int timeoutMs, QString* error);
    bool connectDevice(int line, int timeoutMs, QString* error);
    void drain(int line);
    void flushPending();

    Receiver receiver_;
    Log log_;
    std::map<int, Line> lines_;
    std::map<int, VirtualBusHost*> hosts_;  // virtual bus ports this process hosts
    QTimer* retryTimer_;
};

}  // namespace vornsim
