#include "CanBus.h"

#include "VirtualBusHost.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

namespace vornsim {

namespace {
constexpr size_t kMaxPending = 4096;
}

CanBus::CanBus(Receiver receiver, Log log, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)), log_(std::move(log)), retryTimer_(new QTimer(this))
{
    retryTimer_->setInterval(1);
    connect(retryTimer_, &QTimer::timeout, this, &CanBus::flushPending);
}

CanBus::~CanBus()
{
    close();
}

QString CanBus::pluginName()
{
    const QString plugin = qEnvironmentVariable("VORN_CAN_PLUGIN");
    return plugin.isEmpty() ? QStringLiteral("socketcan") : plugin;
}

QString CanBus::interfaceName(int line)
{
    if (pluginName() == QLatin1String("virtualcan")) {
        bool ok = false;
        const int base = qEnvironmentVariable("VORN_CAN_PORT_BASE").toInt(&ok);
        if (ok && base > 0)
            return QStringLiteral("tcp://127.0.0.1:%1/can0").arg(base + line);
    }
    QString pattern = qEnvironmentVariable("VORN_CAN_INTERFACE");
    if (pattern.isEmpty())
        pattern = QStringLiteral("can%1");
    return pattern.contains(QLatin1String("%1")) ? pattern.arg(line) : pattern;
}

bool CanBus::open(const std::set<int>& lines, int timeoutMs, QString* error)
{
    for (int line : lines)
        if (!openLine(line, timeoutMs, error))
            return false;
    return true;
}

bool CanBus::openLine(int line, int timeoutMs, QString* error)
{
    const QString plugin = pluginName();
    const QString name = interfaceName(line);
    if (plugin == QLatin1String("virtualcan")) {
        // The first process on a port hosts that bus and takes it down when it ends, so
        // the simulator hosts every port of its lines itself.
        const int port = QUrl(name).port();
        if (port > 0 && !hosts_.count(port)) {
            auto* host = new VirtualBusHost(this);
            if (!host->listen(quint16(port))) {
                delete host;
                *error =
                    QStringLiteral("port %1 of line %2 is already in use; the simulator must host the bus")
                        .arg(port)
                        .arg(line);
                return false;
            }
            hosts_[port] = host;
        }
    }
    QString createError;
    QCanBusDevice* device = QCanBus::instance()->createDevice(plugin, name, &createError);
    if (!device) {
        *error = QStringLiteral("cannot create CAN device %1 (%2): %3").arg(name, plugin, createError);
        return false;
    }
    device->setParent(this);
    lines_[line].device = device;
    lines_[line].port = plugin == QLatin1String("virtualcan") ? QUrl(name).port() : 0;
    connect(device, &QCanBusDevice::framesReceived, this, [this, line] { drain(line); });
    connect(device, &QCanBusDevice::errorOccurred, this, [this, line, device](QCanBusDevice::CanBusError) {
        if (log_)
            log_(QStringLiteral("can%1: %2").arg(line).arg(device->errorString()));
    });

    return connectDevice(line, timeoutMs, error);
}

bool CanBus::connectDevice(int line, int timeoutMs, QString* error)
{
    QCanBusDevice* device = lines_[line].device;
    const QString name = interfaceName(line);
    QEventLoop wait;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
    connect(device, &QCanBusDevice::stateChanged, &wait, [&wait](QCanBusDevice::CanBusDeviceState s) {
        if (s == QCanBusDevice::ConnectedState || s == QCanBusDevice::UnconnectedState)
            wait.quit();
    });
    if (!device->connectDevice()) {
        *error = QStringLiteral("cannot connect %1: %2").arg(name, device->errorString());
        return false;
    }
    if (device->state() != QCanBusDevice::ConnectedState) {
        timeout.start(timeoutMs);
        wait.exec();
    }
    if (device->state() != QCanBusDevice::ConnectedState) {
        *error = QStringLiteral("%1 did not connect: %2").arg(name, device->errorString());
        return false;
    }
    return true;
}

void CanBus::drain(int line)
{
    QCanBusDevice* device = lines_[line].device;
    if (!device)
        return;
    for (const QCanBusFrame& f : device->readAllFrames()) {
        if (f.hasExtendedFrameFormat())
            continue;
        const bool remote = f.frameType() == QCanBusFrame::RemoteRequestFrame;
        if (!remote && f.frameType() != QCanBusFrame::DataFrame)
            continue;
        const QByteArray payload = f.payload();
        SimFrame frame{uint16_t(f.frameId() & 0x7FF), remote,
                       std::vector<uint8_t>(payload.begin(), payload.end())};
        receiver_(line, frame);
    }
}

void CanBus::write(int line, const SimFrame& frame)
{
    auto it = lines_.find(line);
    if (it == lines_.end() || !it->second.device)
        return;
    Line& l = it->second;
    if (l.pending.size() >= kMaxPending) {
        if (log_)
            log_(QStringLiteral("can%1: send queue full, frame dropped").arg(line));
        return;
    }
    l.pending.push_back(frame);
    flushPending();
}

void CanBus::flushPending()
{
    bool waiting = false;
    for (auto& [line, l] : lines_) {
        if (l.device && l.device->state() != QCanBusDevice::ConnectedState && !l.pending.empty()) {
            if (log_)
                log_(QStringLiteral("can%1: bus not connected, %2 frames dropped")
                         .arg(line)
                         .arg(l.pending.size()));
            l.pending.clear();
        }
        while (!l.pending.empty() && l.device) {
            const SimFrame& f = l.pending.front();
            QCanBusFrame frame(f.id,
                               QByteArray(reinterpret_cast<const char*>(f.data.data()), int(f.data.size())));
            if (f.remote)
                frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
            if (!l.device->writeFrame(frame))
                break;  // the device is full for now; try again shortly
            l.pending.pop_front();
        }
        waiting = waiting || !l.pending.empty();
    }
    if (waiting && !retryTimer_->isActive())
        retryTimer_->start();
    else if (!waiting)
        retryTimer_->stop();
}

bool CanBus::takeDown(int line, QString* error)
{
    auto it = lines_.find(line);
    if (it == lines_.end() || it->second.port <= 0 || !hosts_.count(it->second.port)) {
        *error = QStringLiteral("line %1 has no virtual bus of this simulator").arg(line);
        return false;
    }
    hosts_[it->second.port]->close();
    return true;
}

bool CanBus::bringUp(int line, int timeoutMs, QString* error)
{
    auto it = lines_.find(line);
    if (it == lines_.end() || it->second.port <= 0 || !hosts_.count(it->second.port)) {
        *error = QStringLiteral("line %1 has no virtual bus of this simulator").arg(line);
        return false;
    }
    if (!hosts_[it->second.port]->listen(quint16(it->second.port))) {
        *error = QStringLiteral("port %1 of line %2 cannot be hosted again: %3")
                     .arg(it->second.port)
                     .arg(line)
                     .arg(hosts_[it->second.port]->errorText());
        return false;
    }
    QCanBusDevice* device = it->second.device;
    if (device && device->state() == QCanBusDevice::ConnectedState)
        return true;
    if (device && device->state() != QCanBusDevice::UnconnectedState)
        device->disconnectDevice();
    return connectDevice(line, timeoutMs, error);
}

void CanBus::close()
{
    for (auto& [line, l] : lines_) {
        if (l.device) {
            l.device->disconnectDevice();
            delete l.device;
            l.device = nullptr;
        }
    }
    lines_.clear();
    for (auto& [port, host] : hosts_)
        delete host;
    hosts_.clear();
}

}  // namespace vornsim
