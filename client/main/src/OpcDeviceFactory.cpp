// The program's one device factory, the only place of the window's folder
// that knows the OPC implementation of the device layer.
#include "client/device/OpcController.h"
#include "client/device/OpcCrate.h"
#include "client/device/OpcModule.h"
#include "client/main/DeviceFactory.h"

std::unique_ptr<BaseController> OpcDeviceFactory::makeController()
{
    return std::make_unique<OpcController>(libraryLocation_);
}

// The controller always comes from makeController() above.
std::unique_ptr<BaseCrate> OpcDeviceFactory::makeCrate(BaseController& controller, const QString& entry)
{
    return std::make_unique<OpcCrate>(&static_cast<OpcController&>(controller), entry);
}

std::unique_ptr<BaseModule> OpcDeviceFactory::makeModule(BaseController& controller, const QString& entry)
{
    return std::make_unique<OpcModule>(&static_cast<OpcController&>(controller), entry);
}

void OpcDeviceFactory::setLoadFailureHandler(std::function<void(const QString& message)> handler)
{
    OpcController::setLoadFailureHandler(std::move(handler));
}
