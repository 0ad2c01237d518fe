// Starts vornsim on a virtual CAN bus of its own and talks to it as a peer would.

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "bustest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};
const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr int kWaitMs = 60000;  // generous, also on a loaded machine: only a broken simulator reaches it

QString simulatorPath()
{
    const QString binDir = qEnvironmentVariable("VORN_BIN_DIR");
    return binDir.isEmpty() ? QStringLiteral(VORNSIM_PROGRAM)
                            : QDir(binDir).filePath(QStringLiteral("vornsim"));
}

// A port base of its own for each attempt, so that parallel runs do not meet.
int portBase(int attempt)
{
    return 21000 + int((getpid() * 7 + attempt * 131) % 1500) * 20;
}

class Simulator {
public:
    ~Simulator()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.write("quit\n");
            if (!process_.waitForFinished(kWaitMs))
                process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }

    // Starts vornsim and waits for "ready"; false when it ended first.
    bool start(const QString& deviceFile, int base)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VORN_CAN_PLUGIN"), QStringLiteral("virtualcan"));
        env.insert(QStringLiteral("VORN_CAN_PORT_BASE"), QString::number(base));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(simulatorPath(), {QStringLiteral("--quiet"), QStringLiteral("--devices"), deviceFile});
        return readLine() == QLatin1String("ready");
    }

    QString readLine()
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime())))
                return QString();
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    QString command(const QString& text)
    {
        process_.write((text + QLatin1Char('\n')).toUtf8());
        process_.waitForBytesWritten(kWaitMs);
        return readLine();
    }

    QProcess& process() { return process_; }

private:
    QProcess process_;
};

// The test's own node on the simulator's bus.
class Peer {
public:
    bool connect(int port)
    {
        QString error;
        device_.reset(QCanBus::instance()->createDevice(
            QStringLiteral("virtualcan"), QStringLiteral("tcp://127.0.0.1:%1/can0").arg(port), &error));
        if (!device_ || !device_->connectDevice())
            return false;
        QDeadlineTimer deadline(kWaitMs);
        while (device_->state() != QCanBusDevice::ConnectedState && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return device_->state() == QCanBusDevice::ConnectedState;
    }

    void send(quint32 id, const QByteArray& data, bool remote = false)
    {
        QCanBusFrame frame(id, data);
        if (remote)
            frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        ASSERT_TRUE(device_->writeFrame(frame));
    }

    // Waits for `count` frames that match, gathering everything that arrives meanwhile.
    QList<QCanBusFrame> await(int count, const std::function<bool(const QCanBusFrame&)>& match,
                              int waitMs = kWaitMs)
    {
        QList<QCanBusFrame> matched;
        QDeadlineTimer deadline(waitMs);
        while (matched.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            for (const QCanBusFrame& f : device_->readAllFrames())
                if (match(f))
                    matched.append(f);
        }
        return matched;
    }

    ~Peer()
    {
        if (device_)
            device_->disconnectDevice();
    }

private:
    std::unique_ptr<QCanBusDevice> device_;
};

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

QByteArray floatBytes(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    QByteArray b(4, '\0');
    qToBigEndian(bits, b.data());
    return b;
}

QString writeDeviceFile(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("devices.txt"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# line kind identifier class channels serial\n"
               "0 crate 0x600 0 0 480001\n"
               "0 f24 0x228 24 8 480123\n"
               "1 qma 0x230 4 8 123456\n");
    return path;
}

TEST(SimulatorOnTheBus, AnswersAPeer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString devices = writeDeviceFile(dir);

    auto sim = std::make_unique<Simulator>();
    int base = 0;
    for (int attempt = 0; attempt < 5 && base == 0; ++attempt) {
        if (sim->start(devices, portBase(attempt)))
            base = portBase(attempt);
        else
            sim = std::make_unique<Simulator>();  // that port was taken: try another
    }
    ASSERT_NE(base, 0) << "vornsim did not become ready";

    Peer peer;
    ASSERT_TRUE(peer.connect(base));

    // Log-on: the probe is answered with the log-on request, the confirmation not at all.
    peer.send(0x228, bytes({0xD8, 0x00}));
    auto logOn = peer.await(1, [](const QCanBusFrame& f) { return f.frameId() == 0x228; });
    ASSERT_EQ(logOn.size(), 1);
    EXPECT_EQ(logOn[0].payload(), bytes({0xD8, 0x00, 24}));
    peer.send(0x228, bytes({0xD8, 0x01}));

    // A read request (bit 0 set) is answered on its identifier with bit 0 clear.
    peer.send(0x229, bytes({0xE0}));
    auto identity = peer.await(1, [](const QCanBusFrame& f) { return f.frameId() == 0x228; });
    ASSERT_EQ(identity.size(), 1);
    EXPECT_EQ(identity[0].payload(), bytes({0xE0, 0x48, 0x01, 0x23, 0x12, 0x04, 8}));

    // A multi-channel read: one answer per channel.
    peer.send(0x229, bytes({0x61, 0x02, 0x00, 0xFF, 0x00}));
    auto measured = peer.await(8, [](const QCanBusFrame& f) {
        return f.payload().startsWith(bytes({0x61, 0x02}));
    });
    EXPECT_EQ(measured.size(), 8);

    // A write reaches the model.
    peer.send(0x228, bytes({0x41, 0x00, 0x01}) + floatBytes(1234.5f));
    QString vset;
    QDeadlineTimer deadline(kWaitMs);
    while ((vset = sim->command(QStringLiteral("get 0 0x228 1 vset"))) != QLatin1String("ok 1234.5") &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(vset, QStringLiteral("ok 1234.5"));

    // The crate answers the remote-request query with its identifier.
    peer.send(0x7E8, QByteArray(), true);
    auto crate = peer.await(1, [](const QCanBusFrame& f) {
        return f.frameId() == 0x7E8 && f.frameType() == QCanBusFrame::DataFrame;
    });
    ASSERT_EQ(crate.size(), 1);
    EXPECT_EQ(crate[0].payload().mid(5, 2), bytes({0x60, 0x00}));

    // The event message of a trip, on the module's identifier with bit 9 clear.
    EXPECT_EQ(sim->command(QStringLiteral("trip 0 0x228 2")), QStringLiteral("ok"));
    auto event = peer.await(1, [](const QCanBusFrame& f) { return f.frameId() == 0x028; });
    ASSERT_EQ(event.size(), 1);
    EXPECT_EQ(event[0].payload().at(0), char(0xC0));

    // Line 1 is a bus of its own, on the next port, hosted by the same simulator.
    Peer second;
    ASSERT_TRUE(second.connect(base + 1));
    second.send(0x231, bytes({0xC0}));
    auto general = second.await(1, [](const QCanBusFrame& f) { return f.frameId() == 0x230; });
    ASSERT_EQ(general.size(), 1);
    EXPECT_EQ(general[0].payload(), bytes({0xC0, 0x27}));
    // ...and its frames stay there (a short look suffices: a leak would show at once).
    EXPECT_TRUE(peer.await(
                        1, [](const QCanBusFrame& f) { return f.frameId() == 0x230; }, 300)
                    .isEmpty());

    const QString frames = sim->command(QStringLiteral("frames"));
    EXPECT_TRUE(frames.startsWith(QStringLiteral("ok received 7 sent "))) << frames.toStdString();

    EXPECT_EQ(sim->command(QStringLiteral("quit")), QStringLiteral("ok"));
    ASSERT_TRUE(sim->process().waitForFinished(kWaitMs));
    EXPECT_EQ(sim->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim->process().exitCode(), 0);
}

TEST(SimulatorOnTheBus, RefusesABusItDoesNotHost)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString devices = writeDeviceFile(dir);
    auto first = std::make_unique<Simulator>();
    int base = 0;
    for (int attempt = 7; attempt < 12 && base == 0; ++attempt) {
        if (first->start(devices, portBase(attempt)))
            base = portBase(attempt);
        else
            first = std::make_unique<Simulator>();  // that port was taken: try another
    }
    ASSERT_NE(base, 0) << "vornsim did not become ready";
    Simulator second;
    EXPECT_FALSE(second.start(devices, base));
    second.process().waitForFinished(kWaitMs);  // false when it has ended already
    ASSERT_EQ(second.process().state(), QProcess::NotRunning);
    EXPECT_EQ(second.process().exitCode(), 1);
    EXPECT_TRUE(second.process().readAllStandardError().contains("already in use"));
}

}  // namespace
