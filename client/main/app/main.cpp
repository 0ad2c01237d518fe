// vornOpcControl: the control client of the vorn high-voltage system.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSplashScreen>

#include <cstdio>
#include <cstdlib>

#include "client/main/CommandLine.h"
#include "client/main/DeviceFactory.h"
#include "client/main/VornControl.h"
#include "desktop/Prompts.h"

int main(int argc, char* argv[])
{
    // Help and version need no display: they are answered before Qt starts.
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    switch (command_line::actionOf(raw)) {
    case command_line::Action::Help:
        std::fputs(command_line::usageText(QStringLiteral("vornOpcControl")).toLocal8Bit().constData(),
                   stdout);
        return 0;
    case command_line::Action::Version:
        std::fputs(command_line::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case command_line::Action::Run:
        break;
    }

    QApplication app(argc, argv);
    // Read before the splash screen shows, so that a prompt is seen.
    VornControlEnvironment environment = VornControlEnvironment::standard();
    environment.arguments = command_line::windowArguments(QCoreApplication::arguments());

    QSplashScreen splash(QPixmap(QStringLiteral("opc_control_512.png")));
    splash.show();
    QCoreApplication::processEvents();

    OpcDeviceFactory::setLoadFailureHandler([](const QString& message) {
        desktop::prompts().critical(nullptr, QStringLiteral("vorn OPC Control"), message);
        std::exit(1);
    });

    VornControl window(std::move(environment));
    window.setWindowIcon(QIcon(QStringLiteral(":/") + QStringLiteral("images/vornOpcControl64x64.ico")));
    window.show();
    splash.finish(&window);
    return app.exec();
}
