// A plain Qt SerialBus client, sharing no code with the libraries, driven line
// by line from standard input once it prints "ready":
//   send <id> <data> | rtr <id> <length> | expect <ms> | respond <ms> <data> | quit
// Ids and data are hexadecimal, data as one run of byte pairs or "-" for none.
#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Unlike std::stoul, fromHex does not throw on bad input: it skips characters that are not hex
// digits.
QByteArray parseData(const std::string& text)
{
    return text == "-" ? QByteArray() : QByteArray::fromHex(QByteArray::fromStdString(text));
}

// The descriptor overload of QSocketNotifier::activated (its last parameter is private).
template <typename... Private>
auto activatedSignal(void (QSocketNotifier::*signal)(QSocketDescriptor, QSocketNotifier::Type, Private...))
{
    // Passing the overloaded signal here picks the overload, since just one fits the parameter
    // list. The pack takes up the private last type, which code outside the class cannot name.
    return signal;
}

// Gives the line `expect` prints: "frame 123 d 2 0a0b" for data, "frame 123 r 4 -" for a remote
// request, where the length is the requested one and there are no bytes to show.
std::string describe(const QCanBusFrame& frame)
{
    const bool remote = frame.frameType() == QCanBusFrame::RemoteRequestFrame;
    const QByteArray payload = frame.payload();
    char head[64];
    std::snprintf(head, sizeof head, "frame %x %c %d ", frame.frameId(), remote ? 'r' : 'd',
                  int(payload.size()));
    return head + (payload.isEmpty() || remote ? std::string("-") : payload.toHex().toStdString());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: vorncanqtpeer <plugin> <interface>\n";
        return 2;
    }
    QString error;
    // The caller owns the device, hence the delete at the end of main.
    QCanBusDevice* device = QCanBus::instance()->createDevice(argv[1], argv[2], &error);
    if (!device) {
        std::cerr << error.toStdString() << "\n";
        return 2;
    }

    // Frames that come while no command waits are kept here in order, so an `expect` sent after
    // the frame still finds it.
    std::deque<QCanBusFrame> received;
    enum class Waiting { Nothing, Expect, Respond } waiting = Waiting::Nothing;
    QByteArray respondData;
    QTimer waitTimer;
    waitTimer.setSingleShot(true);

    // Called both when frames arrive and when a command starts to wait, so either may come first.
    // It takes one frame per command and leaves the rest queued.
    auto serveWaiting = [&] {
        if (waiting == Waiting::Nothing || received.empty())
            return;
        const QCanBusFrame frame = received.front();
        received.pop_front();
        // Without this the timer would still fire and print "none" after the real answer.
        waitTimer.stop();
        if (waiting == Waiting::Expect) {
            std::cout << describe(frame) << std::endl;
        } else {
            const bool remote = frame.frameType() == QCanBusFrame::RemoteRequestFrame;
            // A remote request is answered by a data frame on the same id. For a data frame the
            // mask keeps 11 bits and clears bit 0, so 0x601 is answered on 0x600.
            const quint32 id = remote ? frame.frameId() : (frame.frameId() & 0x7FE);
            device->writeFrame(QCanBusFrame(id, respondData));
            std::cout << "responded " << std::hex << frame.frameId() << std::dec << std::endl;
        }
        waiting = Waiting::Nothing;
    };
    QObject::connect(&waitTimer, &QTimer::timeout, [&] {
        waiting = Waiting::Nothing;
        std::cout << "none" << std::endl;
    });
    // Other frame types, such as error frames, are dropped here so that they cannot satisfy a
    // waiting command.
    QObject::connect(device, &QCanBusDevice::framesReceived, [&] {
        for (const QCanBusFrame& frame : device->readAllFrames())
            if (frame.frameType() == QCanBusFrame::DataFrame ||
                frame.frameType() == QCanBusFrame::RemoteRequestFrame)
                received.push_back(frame);
        serveWaiting();
    });
    // "ready" is printed from the state change and not after connectDevice, which may return while
    // the connection is still being made. Losing the connection later ends the program with status
    // 1.
    QObject::connect(device, &QCanBusDevice::stateChanged, [&](QCanBusDevice::CanBusDeviceState state) {
        if (state == QCanBusDevice::ConnectedState)
            std::cout << "ready" << std::endl;
        else if (state == QCanBusDevice::UnconnectedState)
            app.exit(1);
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Holds the start of a line whose end has not been read yet, as a read may stop anywhere in
    // the text.
    std::string pending;
    QObject::connect(&input, activatedSignal(&QSocketNotifier::activated), [&] {
        char chunk[1024];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // A closed input ends the program like `quit`.
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t newline;
        // One read can bring several commands, so every complete line is handled before returning;
        // the notifier need not fire again for text already taken from the descriptor.
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::istringstream words(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            std::string command, id, data = "-";
            words >> command;
            if (command == "send" || command == "rtr") {
                words >> id >> data;
                QCanBusFrame frame(std::stoul(id, nullptr, 16), QByteArray());
                if (command == "rtr") {
                    frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
                    // The payload's size sets the length the remote request asks for; its zero
                    // bytes carry no meaning. Here the length is read as decimal.
                    frame.setPayload(QByteArray(std::stoi(data), '\0'));
                } else {
                    frame.setPayload(parseData(data));
                }
                std::cout << "sent " << (device->writeFrame(frame) ? 1 : 0) << std::endl;
            } else if (command == "expect" || command == "respond") {
                int ms = 0;
                words >> ms >> data;
                respondData = parseData(data);
                // A new command replaces one still waiting, which then gets no answer of its own,
                // so the parent should read each answer before sending the next.
                waiting = command == "expect" ? Waiting::Expect : Waiting::Respond;
                // Started before serveWaiting, which stops it again if a queued frame answers at
                // once. In the other order the timer would outlive the answer.
                waitTimer.start(ms);
                serveWaiting();
            } else if (command == "quit") {
                app.quit();
            }
        }
    });

    if (!device->connectDevice()) {
        std::cerr << device->errorString().toStdString() << "\n";
        return 2;
    }
    // The result is taken before disconnecting, whose state change calls app.exit(1) and must not
    // alter the exit status.
    const int result = app.exec();
    device->disconnectDevice();
    delete device;
    return result;
}
