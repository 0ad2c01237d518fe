#include "VirtualBusHost.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vornsim {

namespace {
constexpr int kMaxLine = 256;  // a frame line is far shorter; longer input is not a client of ours
}

VirtualBusHost::VirtualBusHost(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &VirtualBusHost::accept);
}

VirtualBusHost::~VirtualBusHost()
{
    if (placeholder_ >= 0)
        ::close(placeholder_);
}

QString VirtualBusHost::errorText() const
{
    return server_->errorString();
}

bool VirtualBusHost::listen(quint16 port)
{
    if (placeholder_ >= 0) {
        ::close(placeholder_);
        placeholder_ = -1;
    }
    port_ = port;
    return server_->listen(QHostAddress::LocalHost, port);
}

void VirtualBusHost::close()
{
    server_->close();
    const QList<QTcpSocket*> clients = channels_.keys();
    channels_.clear();
    for (QTcpSocket* client : clients) {
        disconnect(client, nullptr, this, nullptr);
        // Reset, not closed in order: no connection lingers on the port.
        const linger reset{1, 0};
        ::setsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        client->abort();
        client->deleteLater();
    }
    // Held without SO_REUSEADDR: a peer's attempt to host the bus itself fails.
    placeholder_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (placeholder_ >= 0) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(placeholder_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(placeholder_);
            placeholder_ = -1;
        }
    }
}

void VirtualBusHost::accept()
{
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        // Frames are small and answered at once: no Nagle delay on the relay.
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        channels_.insert(client, QByteArray());
        connect(client, &QTcpSocket::readyRead, this, [this, client] { relay(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            channels_.remove(client);
            client->deleteLater();
        });
    }
}

void VirtualBusHost::relay(QTcpSocket* from)
{
    while (from->canReadLine()) {
        const QByteArray line = from->readLine(kMaxLine + 1).trimmed();
        if (line.startsWith("connect:")) {
            channels_[from] = line.mid(8);
            continue;
        }
        if (line.startsWith("disconnect:")) {
            channels_[from].clear();
            continue;
        }
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray channel = line.left(colon);
        const QByteArray frame = line.mid(colon + 1) + '\n';
        for (auto it = channels_.cbegin(); it != channels_.cend(); ++it)
            if (it.key() != from && it.value() == channel)
                it.key()->write(frame);
    }
    if (from->bytesAvailable() > kMaxLine) {
        from->abort();  // no line end in sight: not a bus client
    }
}

}  // namespace vornsim
