// The status bar's word on the server: the controller's status line while
// the server answers, otherwise that it cannot be reached and at which
// socket. A window that found no modules builds its device list again once
// the server answers.
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>

#include "client/device/BaseController.h"
#include "client/device/DeviceCalls.h"
#include "client/main/VornControl.h"

namespace {

// The bus status with its colour markup taken away: empty when the server
// gave no answer.
bool answered(const QString& busStatus)
{
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    return !QString(busStatus).remove(markup).trimmed().isEmpty();
}

}  // namespace

QString VornControl::serverSocketPath()
{
    return device_calls::serverSocketPath();
}

QString VornControl::notSentText()
{
    return tr("Not sent: vorn OPC Server not answering at %1.").arg(serverSocketPath());
}

bool VornControl::notSentWhileServerSilent(quint64 cutShortBefore)
{
    if ((!controller_ || controller_->serverAnswering()) && device_calls::callsCutShort() == cutShortBefore)
        return false;
    statusBar()->showMessage(notSentText());
    return true;
}

bool VornControl::updateServerStatus()
{
    if (!controller_)
        return false;
    if (showWhetherServerAnswers())
        return false;
    const bool reachable = answered(controller_->busStatus());
    controllerStatusLabel_->setText(
        reachable ? controller_->statusText()
                  : tr("<font color=\"red\">vorn OPC Server not reachable at %1").arg(serverSocketPath()));
    serverReachable_ = reachable;
    return reachable;
}

// Called on the ticks while the list is empty: once a second the server is
// asked again, and the list is built anew when it answers after it did not.
void VornControl::watchServerWithoutModules()
{
    if (++emptyListTicks_ < 1000 / kRefreshIntervalMs)
        return;
    emptyListTicks_ = 0;
    const bool wasReachable = serverReachable_;
    if (updateServerStatus() && !wasReachable)
        initModuleAccess();
}
