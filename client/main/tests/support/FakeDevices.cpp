/*
 * Builds the main window on fake devices and keeps raw pointers to them, so that a test can change
 * readings and look at recorded calls while the caller of the factory owns the objects. TestWindow
 * shares the factory with its window, and time passes for the refresh only when tick() fires the
 * timer by hand.
 */
#include "FakeDevices.h"

#include "SettingsSandbox.h"

namespace fakes {

std::unique_ptr<BaseController> FakeDeviceFactory::makeController()
{
    ++controllersMade_;
    // Has to come before the new devices are made, since makeCrate and makeModule append to these
    // lists.
    modules_.clear();
    crates_.clear();
    auto made = std::make_unique<FakeController>(moduleList_);
    made->bus_ = bus_;
    controller_ = made.get();
    return made;
}

std::unique_ptr<BaseCrate> FakeDeviceFactory::makeCrate(BaseController&, const QString& entry)
{
    auto crate = std::make_unique<FakeCrate>(entry);
    crates_ << crate.get();
    return crate;
}

std::unique_ptr<BaseModule> FakeDeviceFactory::makeModule(BaseController&, const QString& entry)
{
    auto module = std::make_unique<FakeModule>(entry);
    if (prepare_)
        prepare_(*module);
    modules_ << module.get();
    return module;
}

TestWindow::TestWindow(QStringList moduleList, std::function<void(FakeModule&)> prepare,
                       QStringList arguments)
    : devices(std::make_shared<FakeDeviceFactory>(std::move(moduleList)))
{
    // Set before the window exists, because the window's constructor already asks the factory for
    // its modules.
    devices->prepare_ = std::move(prepare);
    VornControlEnvironment environment{devices, [](QObject* parent) { return new SteppedTimer(parent); },
                                       std::move(arguments)};
    if (!SettingsSandbox::current().isEmpty())
        environment.serviceSecretsFile = SettingsSandbox::current();
    window = std::make_unique<VornControl>(std::move(environment));
}

SteppedTimer& TestWindow::refreshTimer() const
{
    return *static_cast<SteppedTimer*>(window->refreshTimer());
}

void TestWindow::tick(int times) const
{
    for (int i = 0; i < times; ++i)
        refreshTimer().fire();
}

}  // namespace fakes
