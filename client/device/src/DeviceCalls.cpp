/*
 * Forwards to OpcBinding and OpcController, sparing callers those headers. One thread at a time
 * has a budget, and callsCutShort counts the calling thread's own calls.
 */
#include "client/device/DeviceCalls.h"

#include "client/device/OpcBinding.h"
#include "client/device/OpcController.h"

namespace device_calls {

void boundCallsOfThisThread(std::chrono::milliseconds budget)
{
    OpcBinding::boundCallsOfThisThread(budget);
}

quint64 callsCutShort()
{
    return OpcBinding::callsCutShort();
}

void whenWriteNotSent(std::function<void()> hook)
{
    OpcBinding::whenWriteNotSent(std::move(hook));
}

QString serverSocketPath()
{
    return OpcController::serverSocketPath();
}

}  // namespace device_calls
