#pragma once
// How the main window makes its device objects: a controller, then one crate
// or module per entry of the controller's module list. The program uses the
// OPC device layer; tests hand in their own devices.

#include <QString>

#include <functional>
#include <memory>

class BaseController;
class BaseCrate;
class BaseModule;

class DeviceFactory {
public:
    virtual ~DeviceFactory() = default;
    // May end the program when the device layer cannot be reached.
    virtual std::unique_ptr<BaseController> makeController() = 0;
    virtual std::unique_ptr<BaseCrate> makeCrate(BaseController& controller, const QString& entry) = 0;
    virtual std::unique_ptr<BaseModule> makeModule(BaseController& controller, const QString& entry) = 0;
};

// Devices over the OPC client access library: OpcController, OpcCrate, OpcModule.
class OpcDeviceFactory : public DeviceFactory {
public:
    // libraryLocation: empty for the program's own library beside it; otherwise
    // the library file or its directory.
    explicit OpcDeviceFactory(QString libraryLocation = QString())
        : libraryLocation_(std::move(libraryLocation))
    {}

    // What the program does when the library cannot be loaded (see
    // OpcController::setLoadFailureHandler).
    static void setLoadFailureHandler(std::function<void(const QString& message)> handler);

    std::unique_ptr<BaseController> makeController() override;
    std::unique_ptr<BaseCrate> makeCrate(BaseController& controller, const QString& entry) override;
    std::unique_ptr<BaseModule> makeModule(BaseController& controller, const QString& entry) override;

private:
    QString libraryLocation_;
};
