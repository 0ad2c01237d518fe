#pragma once
#include <QCanBusDevice>
#include <QObject>
#include <QTimer>

#include "ChannelShared.h"

class QSocketNotifier;

namespace vorncan {

// Lives in the bus thread and alone touches its channel's CAN device: carries
// out the commands, writes the send queue (retrying refused writes) and fills
// the receive queue.
class ChannelWorker : public QObject {
public:
    explicit ChannelWorker(ChannelShared& shared);
    ~ChannelWorker() override;

    bool serves(const ChannelShared& shared) const { return &shared == &shared_; }

private:
    static constexpr int kConnectTimeoutMs = 2000;
    static constexpr int kRetryMs = 2;
    static constexpr int kReleaseDrainMs = 500;

    void onWake();
    // The line closed: not open, no errors, empty queues.
    void forgetLine();
    void startConnect(ChannelCommand kind, std::uint64_t id);
    void failPendingConnect();
    void teardown();
    void onStateChanged(QCanBusDevice::CanBusDeviceState state);
    void onFramesReceived();
    void flushSendQueue();
    // Before a release: the frames queued so far go on the bus first (bounded).
    void drainBeforeRelease();
    void finish(std::uint64_t id, bool ok);
    // A connect that failed: kept as the reason of a failed open, written
    // to standard error for a failed reconnect.
    void warn(ChannelCommand kind, const QString& what) const;

    ChannelShared& shared_;
    QSocketNotifier* wakeNotifier_ = nullptr;
    QTimer connectTimer_;
    QTimer retryTimer_;
    QCanBusDevice* device_ = nullptr;
    std::uint64_t handledId_ = 0;
    std::uint64_t pendingId_ = 0;  // the Open or Reset waiting for the connection
    ChannelCommand pendingKind_ = ChannelCommand::None;
};

}  // namespace vorncan
