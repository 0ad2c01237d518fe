#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace vornsim {

// Hosts one port of the virtual CAN bus. Qt's virtualcan plugin runs at most one bus
// server per process, so a simulator that serves several lines hosts each port itself.
// It speaks the plugin's text protocol: a client announces "connect:canN", sends frames as
// "canN:<frame>" lines, and receives the frames of the other clients on its channel
// without the "canN:" prefix.
class VirtualBusHost : public QObject {
    Q_OBJECT
public:
    explicit VirtualBusHost(QObject* parent = nullptr);

    // False when the port is taken (another process hosts that bus).
    bool listen(quint16 port);
    // The bus goes away: the port is closed and every client cut off. The
    // port stays bound (not listening), so that connecting is refused and no
    // peer takes it over as host, until listen() hosts it again.
    void close();
    ~VirtualBusHost() override;
    QString errorText() const;

private:
    void accept();
    void relay(QTcpSocket* from);

    QTcpServer* server_;
    quint16 port_ = 0;
    int placeholder_ = -1;                     // the port held while the bus is down
    QHash<QTcpSocket*, QByteArray> channels_;  // client -> "canN" it joined
};

}  // namespace vornsim
