// The status bar's word on the server: the controller's status line while
// the server answers, otherwise that it cannot be reached and at which
// socket. A window that found no modules builds its device list again once
// the server answers.
#include <QLabel>
#include <QRegularExpression>

#include "client/device/BaseController.h"
#include "client/main/VornControl.h"
#include "opctk/Transport.h"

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
    return QString::fromStdString(opctk::defaultSocketPath());
}

bool VornControl::updateServerStatus()
{
    if (!m_controller)
        return false;
    const bool reachable = answered(m_controller->busStatus());
    m_controllerStatusLabel->setText(
        reachable ? m_controller->statusText()
                  : tr("<font color=\"red\">vorn OPC Server not reachable at %1").arg(serverSocketPath()));
    m_serverReachable = reachable;
    return reachable;
}

// Called on the ticks while the list is empty: once a second the server is
// asked again, and the list is built anew when it answers after it did not.
void VornControl::watchServerWithoutModules()
{
    if (++m_emptyListTicks < 1000 / kRefreshIntervalMs)
        return;
    m_emptyListTicks = 0;
    const bool wasReachable = m_serverReachable;
    if (updateServerStatus() && !wasReachable)
        initModuleAccess();
}
