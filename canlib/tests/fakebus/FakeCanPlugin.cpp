// A Qt SerialBus backend that connects at once, writes into a list and
// receives what the test hands it: refused writes, error frames, echoes.
#include "FakeCanControl.h"

#include <QCanBusDevice>
#include <QCanBusFactoryV2>
#include <QObject>
#include <QTimer>

#include <deque>
#include <mutex>
#include <vector>

namespace {

// Stands in for CAN hardware: a Qt plugin whose device records the frames written to it and
// delivers the frames a test puts in. The device and the exported C functions meet in one
// process-wide Control guarded by its mutex, so a test may call from another thread than the
// device's. A received frame waits in a queue until the device's timer collects it, which happens
// only while the device is open.
struct Control {
    std::mutex mutex;
    int refuse = 0;
    std::vector<QCanBusFrame> written;
    std::deque<QCanBusFrame> incoming;
    int delivered = 0;
};

Control& control()
{
    // Created on first use and shared by all devices of the process, so counts and frames carry
    // over from one device to the next.
    static Control c;
    return c;
}

class FakeCanDevice : public QCanBusDevice {
public:
    FakeCanDevice()
    {
        poll_.setInterval(1);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { deliver(); });
    }

    bool writeFrame(const QCanBusFrame& frame) override
    {
        if (state() != ConnectedState)
            return false;
        std::lock_guard lock(control().mutex);
        // A refused write uses up one refusal and is not recorded, so written holds accepted
        // frames only.
        if (control().refuse > 0) {
            --control().refuse;
            return false;
        }
        control().written.push_back(frame);
        return true;
    }

    QString interpretErrorFrame(const QCanBusFrame&) override { return {}; }

protected:
    bool open() override
    {
        poll_.start();
        setState(ConnectedState);
        return true;
    }

    void close() override
    {
        poll_.stop();
        setState(UnconnectedState);
    }

private:
    void deliver()
    {
        // The frames are moved out under the lock and delivered without it. The reader runs inside
        // enqueueReceivedFrames and may write a frame, and writeFrame would then block on the same
        // mutex.
        QVector<QCanBusFrame> frames;
        {
            std::lock_guard lock(control().mutex);
            while (!control().incoming.empty()) {
                frames.append(control().incoming.front());
                control().incoming.pop_front();
            }
        }
        if (frames.isEmpty())
            return;
        enqueueReceivedFrames(frames);  // the reader runs before this returns
        // Counted after delivery, so a test that sees the new number knows the reader has handled
        // those frames.
        std::lock_guard lock(control().mutex);
        control().delivered += frames.size();
    }

    QTimer poll_;
};

}  // namespace

class FakeCanFactory : public QObject, public QCanBusFactoryV2 {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QCanBusFactory" FILE "plugin.json")
    Q_INTERFACES(QCanBusFactoryV2)

public:
    QList<QCanBusDeviceInfo> availableDevices(QString*) const override { return {}; }
    QCanBusDevice* createDevice(const QString&, QString*) const override { return new FakeCanDevice; }
};

extern "C" {

__attribute__((visibility("default"))) void vornFakeRefuseWrites(int count)
{
    std::lock_guard lock(control().mutex);
    // Replaces the refusals still left and does not add to them; 0 ends refusing at once.
    control().refuse = count;
}

__attribute__((visibility("default"))) int vornFakeWritten(std::uint32_t* identifiers, std::uint8_t* buffers9,
                                                           int max)
{
    std::lock_guard lock(control().mutex);
    const int total = static_cast<int>(control().written.size());
    // The copy stops at max, but the total is returned whole, so a caller can see that more frames
    // exist than it received. With max 0 neither array is touched.
    for (int i = 0; i < total && i < max; ++i) {
        const QCanBusFrame& f = control().written[static_cast<std::size_t>(i)];
        identifiers[i] = f.frameId();
        // Each frame has nine bytes, so the third one starts at byte 18.
        std::uint8_t* b = buffers9 + 9 * i;
        const QByteArray payload = f.payload();
        b[0] = static_cast<std::uint8_t>(payload.size());
        // Bytes beyond the payload are set to zero, so nothing of the caller's earlier content
        // remains.
        for (int j = 0; j < 8; ++j)
            b[1 + j] = j < payload.size() ? static_cast<std::uint8_t>(payload[j]) : 0;
    }
    return total;
}

__attribute__((visibility("default"))) int vornFakeDelivered()
{
    std::lock_guard lock(control().mutex);
    return control().delivered;
}

__attribute__((visibility("default"))) void vornFakeReceive(std::uint32_t identifier, int kind,
                                                            std::uint32_t errors, const std::uint8_t* payload,
                                                            int length)
{
    // QByteArray copies the payload, so the caller's buffer may go away before the timer delivers
    // the frame.
    QCanBusFrame frame(identifier, QByteArray(reinterpret_cast<const char*>(payload), length));
    switch (kind) {
    case VornFakeRemote:
        frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        break;
    case VornFakeError:
        frame.setFrameType(QCanBusFrame::ErrorFrame);
        frame.setError(QCanBusFrame::FrameErrors(static_cast<int>(errors)));
        break;
    case VornFakeEcho:
        frame.setLocalEcho(true);
        break;
    case VornFakeExtended:
        frame.setExtendedFrameFormat(true);
        break;
    default:
        break;
    }
    std::lock_guard lock(control().mutex);
    // The frame is only queued here; vornFakeDelivered tells when it has been handled.
    control().incoming.push_back(frame);
}

}  // extern "C"

#include "FakeCanPlugin.moc"
