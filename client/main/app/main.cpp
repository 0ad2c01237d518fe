// vornOpcControl: the control client of the vorn high-voltage system.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSplashScreen>

#include <cstdlib>

#include "client/device/OpcController.h"
#include "client/main/VornControl.h"
#include "desktop/Prompts.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    QSplashScreen splash(QPixmap(QStringLiteral("opc_control_512.png")));
    splash.show();
    QCoreApplication::processEvents();

    OpcController::setLoadFailureHandler([](const QString& message) {
        desktop::prompts().critical(nullptr, QStringLiteral("vorn OPC Control"), message);
        std::exit(1);
    });

    VornControl window;
    window.setWindowIcon(QIcon(QStringLiteral(":/") + QStringLiteral("images/vornOpcControl64x64.ico")));
    window.show();
    splash.finish(&window);
    return app.exec();
}
