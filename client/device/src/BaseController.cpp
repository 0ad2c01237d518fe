/*
 * Default answers of a controller: operations do nothing, flags read false and the bus status is
 * empty. serverAnswering alone says true, so a controller without its own check counts as
 * answering.
 */
#include "client/device/BaseController.h"

BaseController::~BaseController() = default;

bool BaseController::reservedTextOperation(const QString&)
{
    return false;
}

bool BaseController::setIpAddress(const QString&)
{
    return false;
}

void BaseController::setLiveInsertionMode(bool) {}

bool BaseController::liveInsertionMode()
{
    return false;
}

QString BaseController::busStatus()
{
    return QString();
}

bool BaseController::serverAnswering()
{
    return true;
}

QString BaseController::controllerName()
{
    return QStringLiteral("BaseController");
}

bool BaseController::reservedFlag()
{
    return false;
}
