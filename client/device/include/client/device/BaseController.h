#pragma once
#include <QString>
#include <QStringList>

// The client's view of its connection to the devices. The main window holds
// one controller and asks it for the module list, the status line and the
// live-insertion switch. Operations are listed in their fixed order.
class BaseController {
public:
    virtual ~BaseController();

    // Kept in the interface without a caller: false.
    virtual bool reservedTextOperation(const QString& text);
    // The OPC controller has no address of its own: false, nothing changes.
    virtual bool setIpAddress(const QString& address);
    virtual void setLiveInsertionMode(bool on);
    virtual bool liveInsertionMode();
    // Bus status text, empty here.
    virtual QString busStatus();
    // False while the server behind the controller does not answer its calls
    // (it accepts them and gives no answer); always true here.
    virtual bool serverAnswering();
    // Kept in the interface without a caller.
    virtual QString reservedText() = 0;
    virtual QString controllerName();
    // The status line for the main window.
    virtual QString statusText() = 0;
    // One item prefix per crate and module, in the server's order.
    virtual QStringList moduleList() = 0;
    // Kept in the interface without a caller: false.
    virtual bool reservedFlag();
};
