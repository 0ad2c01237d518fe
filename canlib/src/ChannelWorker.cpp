#include "ChannelWorker.h"

#include <QCanBus>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <linux/sockios.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/LogCategory.h"

namespace {

// The library's diagnostics on standard error, on unless VORN_LOG turns them off.
const platform::LogCategory kCanlibLog("vorn.canlib", true);

}  // namespace

namespace vorncan {

namespace {

// Picks the descriptor overload of QSocketNotifier::activated, whose last
// parameter is private and cannot be named.
template <typename... Private>
auto activatedSignal(void (QSocketNotifier::*signal)(QSocketDescriptor, QSocketNotifier::Type, Private...))
{
    return signal;
}

// How long a reconnect waits for the host of a virtual bus to answer.
constexpr int kBusHostProbeMs = 500;

// Qt's virtual CAN plugin hosts the bus itself when nobody answers on its
// port: a reconnect after the bus went away would report a bus of its own,
// with no peer on it. A reconnect therefore asks first whether the bus is there.
bool virtualBusAnswers(const QString& plugin, const QString& interfaceName)
{
    if (plugin != QLatin1String("virtualcan"))
        return true;
    const QUrl url(interfaceName);
    if (url.scheme() != QLatin1String("tcp") || url.port() <= 0)
        return true;
    QTcpSocket probe;
    probe.connectToHost(url.host(), static_cast<quint16>(url.port()));
    const bool answered = probe.waitForConnected(kBusHostProbeMs);
    probe.abort();
    return answered;
}

QCanBusFrame toQtFrame(const CanMessage& message)
{
    QCanBusFrame frame;
    frame.setFrameId(message.identifier);
    frame.setExtendedFrameFormat(false);
    if (message.remote) {
        frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        // A remote request carries its requested length in the DLC only.
        frame.setPayload(QByteArray(message.length, '\0'));
    } else {
        frame.setPayload(QByteArray(reinterpret_cast<const char*>(message.data.data()), message.length));
    }
    return frame;
}

bool fromQtFrame(const QCanBusFrame& frame, CanMessage& out)
{
    const QByteArray payload = frame.payload();
    if (frame.frameType() != QCanBusFrame::DataFrame || frame.hasExtendedFrameFormat() ||
        frame.hasFlexibleDataRateFormat() || frame.frameId() > kIdentifierMask || payload.size() > kMaxLength)
        return false;
    out = CanMessage{};
    out.identifier = static_cast<std::uint16_t>(frame.frameId());
    out.length = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), out.data.begin());
    return true;
}

}  // namespace

ChannelWorker::ChannelWorker(ChannelShared& shared) : shared_(shared)
{
    connectTimer_.setSingleShot(true);
    connectTimer_.setInterval(kConnectTimeoutMs);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        warn(pendingKind_, QStringLiteral("not connected within %1 ms").arg(kConnectTimeoutMs));
        failPendingConnect();
    });
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(kRetryMs);
    connect(&retryTimer_, &QTimer::timeout, this, [this] { flushSendQueue(); });

    wakeNotifier_ = new QSocketNotifier(shared_.wakeFd, QSocketNotifier::Read, this);
    connect(wakeNotifier_, activatedSignal(&QSocketNotifier::activated), this, [this] { onWake(); });
}

ChannelWorker::~ChannelWorker()
{
    teardown();
}

void ChannelWorker::onWake()
{
    std::uint64_t counter = 0;
    if (::read(shared_.wakeFd, &counter, sizeof counter) < 0) {
        // Nothing to drain: a spurious wake-up.
    }

    ChannelCommand command = ChannelCommand::None;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(shared_.mutex);
        if (shared_.commandId != handledId_) {
            command = shared_.command;
            id = handledId_ = shared_.commandId;
        }
    }

    switch (command) {
    case ChannelCommand::None:
        break;
    case ChannelCommand::Open:
        pendingId_ = 0;  // an earlier attempt was given up by its caller
        teardown();
        forgetLine();
        startConnect(command, id);
        break;
    case ChannelCommand::Reset: {
        bool open = false;
        {
            std::lock_guard lock(shared_.mutex);
            open = shared_.open;
            shared_.connected = false;
            shared_.health = {};
        }
        if (!open) {
            finish(id, false);
            break;
        }
        pendingId_ = 0;
        teardown();
        LineSettings settings;
        {
            std::lock_guard lock(shared_.mutex);
            settings = shared_.settings;
        }
        if (!virtualBusAnswers(QString::fromStdString(settings.bus.plugin),
                               QString::fromStdString(settings.bus.interfaceName))) {
            warn(command, QStringLiteral("no host of the virtual bus answers"));
            finish(id, false);
            break;
        }
        startConnect(command, id);
        break;
    }
    case ChannelCommand::Release:
    case ChannelCommand::Stop:
        pendingId_ = 0;
        drainBeforeRelease();
        teardown();
        forgetLine();
        finish(id, true);
        return;
    }
    flushSendQueue();
}

void ChannelWorker::forgetLine()
{
    std::lock_guard lock(shared_.mutex);
    shared_.open = false;
    shared_.connected = false;
    shared_.health = {};
    shared_.sendQueueFull = false;
    shared_.receiveOverrun = false;
    shared_.openFailure.clear();
    shared_.sendQueue.clear();
    shared_.receiveQueue.clear();
    shared_.setAside.clear();
}

void ChannelWorker::startConnect(ChannelCommand kind, std::uint64_t id)
{
    LineSettings settings;
    {
        std::lock_guard lock(shared_.mutex);
        settings = shared_.settings;
    }
    const QString plugin = QString::fromStdString(settings.bus.plugin);
    const QString interfaceName = QString::fromStdString(settings.bus.interfaceName);

    QString error;
    device_ = QCanBus::instance()->createDevice(plugin, interfaceName, &error);
    if (!device_) {
        warn(kind, error.isEmpty() ? QStringLiteral("no such CAN plugin") : error);
        finish(id, false);
        return;
    }
    if (plugin == QLatin1String("socketcan")) {
        device_->setConfigurationParameter(QCanBusDevice::ReceiveOwnKey, QVariant(false));
        device_->setConfigurationParameter(
            QCanBusDevice::ErrorFilterKey,
            QVariant::fromValue(QCanBusFrame::FrameErrors(QCanBusFrame::AnyError)));
    }
    connect(device_, &QCanBusDevice::stateChanged, this,
            [this](QCanBusDevice::CanBusDeviceState state) { onStateChanged(state); });
    connect(device_, &QCanBusDevice::framesReceived, this, [this] { onFramesReceived(); });

    pendingId_ = id;
    pendingKind_ = kind;
    if (!device_->connectDevice()) {
        if (pendingId_ == id) {
            warn(kind, device_->errorString());
            failPendingConnect();
        }
        return;
    }
    // socketcan connects at once (the state change has been handled); the
    // virtual bus later, in this thread's event loop.
    if (pendingId_ == id)
        connectTimer_.start();
}

void ChannelWorker::failPendingConnect()
{
    if (!pendingId_)
        return;
    const std::uint64_t id = pendingId_;
    const bool wasOpen = pendingKind_ == ChannelCommand::Reset;
    pendingId_ = 0;
    connectTimer_.stop();
    teardown();
    {
        std::lock_guard lock(shared_.mutex);
        shared_.connected = false;
        shared_.open = wasOpen;  // a failed reset leaves the line open but unconnected
    }
    finish(id, false);
}

void ChannelWorker::teardown()
{
    retryTimer_.stop();
    if (!device_)
        return;
    QCanBusDevice* device = device_;
    device_ = nullptr;
    disconnect(device, nullptr, this, nullptr);
    if (device->state() != QCanBusDevice::UnconnectedState)
        device->disconnectDevice();
    // Later: this may run inside one of the device's own signals.
    device->deleteLater();
}

void ChannelWorker::onStateChanged(QCanBusDevice::CanBusDeviceState state)
{
    if (state == QCanBusDevice::ConnectedState) {
        connectTimer_.stop();
        // The virtual bus runs over TCP: send each frame at once, without the
        // Nagle delay that would hold a write behind an unacknowledged one.
        if (device_)
            for (QTcpSocket* socket : device_->findChildren<QTcpSocket*>())
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const std::uint64_t id = pendingId_;
        pendingId_ = 0;
        {
            std::lock_guard lock(shared_.mutex);
            shared_.connected = true;
            if (id)
                shared_.open = true;
        }
        shared_.changed.notify_all();
        if (id)
            finish(id, true);
        flushSendQueue();
    } else if (state == QCanBusDevice::UnconnectedState) {
        {
            std::lock_guard lock(shared_.mutex);
            shared_.connected = false;
            shared_.sendQueue.clear();
            shared_.sendQueueFull = false;
        }
        shared_.changed.notify_all();
        if (pendingId_) {
            warn(pendingKind_, device_ ? device_->errorString() : QString());
            failPendingConnect();
        }
    }
}

void ChannelWorker::onFramesReceived()
{
    if (!device_)
        return;
    const QVector<QCanBusFrame> frames = device_->readAllFrames();
    const platform::FileTime now = platform::nowFileTime();
    bool wakeReader = false;
    {
        std::lock_guard lock(shared_.mutex);
        for (const QCanBusFrame& frame : frames) {
            if (!frame.isValid())
                continue;
            if (frame.frameType() == QCanBusFrame::ErrorFrame) {
                applyErrorFrame(shared_.health, frame);
                continue;
            }
            ReceivedFrame received;
            // Own frames echoed back are never handed out as received.
            if (frame.hasLocalEcho() || !shared_.open || !fromQtFrame(frame, received.message))
                continue;
            received.time = now;
            received.sequence = shared_.nextSequence++;
            if (shared_.receiveQueue.size() >= ChannelShared::kReceiveCapacity) {
                shared_.receiveQueue.pop_front();
                shared_.receiveOverrun = true;
            }
            shared_.receiveQueue.push_back(received);
        }
        // A reader that armed the event waits: tell it once.
        wakeReader = shared_.receiveArmed && !shared_.receiveQueue.empty();
        if (wakeReader)
            shared_.receiveArmed = false;
    }
    shared_.changed.notify_all();
    if (wakeReader)
        shared_.signalReceived();
}

void ChannelWorker::flushSendQueue()
{
    if (!device_ || device_->state() != QCanBusDevice::ConnectedState)
        return;
    for (;;) {
        CanMessage message;
        {
            std::lock_guard lock(shared_.mutex);
            if (shared_.sendQueue.empty())
                return;
            message = shared_.sendQueue.front();
        }
        if (!device_->writeFrame(toQtFrame(message))) {
            // A full kernel queue refuses the write: keep the frame and try again.
            if (!retryTimer_.isActive())
                retryTimer_.start();
            return;
        }
        std::lock_guard lock(shared_.mutex);
        shared_.sendQueue.pop_front();
        shared_.sendQueueFull = false;
    }
}

// A caller that sends its last frames and then releases the line (the server
// logs its modules off at close) must not lose them: they are written to the
// device and, on the virtual bus, through its socket until the bus host has
// taken them, for at most kReleaseDrainMs.
void ChannelWorker::drainBeforeRelease()
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (device_ && device_->state() == QCanBusDevice::ConnectedState) {
        flushSendQueue();
        bool pending = false;
        {
            std::lock_guard lock(shared_.mutex);
            pending = !shared_.sendQueue.empty();
        }
        for (QTcpSocket* socket : device_->findChildren<QTcpSocket*>()) {
            socket->flush();
            int unacknowledged = 0;
            if (::ioctl(static_cast<int>(socket->socketDescriptor()), SIOCOUTQ, &unacknowledged) != 0)
                unacknowledged = 0;
            pending = pending || socket->bytesToWrite() > 0 || unacknowledged > 0;
        }
        if (!pending || elapsed.elapsed() >= kReleaseDrainMs)
            return;
        QThread::msleep(1);
    }
}

void ChannelWorker::finish(std::uint64_t id, bool ok)
{
    {
        std::lock_guard lock(shared_.mutex);
        if (id > shared_.doneId) {
            shared_.doneId = id;
            shared_.doneOk = ok;
        }
    }
    shared_.changed.notify_all();
}

void ChannelWorker::warn(ChannelCommand kind, const QString& what) const
{
    std::lock_guard lock(shared_.mutex);
    const std::string text =
        shared_.settings.bus.plugin + " " + shared_.settings.bus.interfaceName + ": " + what.toStdString();
    // A failed open is told by GetCanStatus; a failed reconnect of an open line here.
    if (kind == ChannelCommand::Open)
        shared_.openFailure = text;
    else
        kCanlibLog.write("vorn CAN line " + std::to_string(shared_.channel) + " (" + text + ")");
}

}  // namespace vorncan
