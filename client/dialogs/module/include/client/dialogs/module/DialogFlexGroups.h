#pragma once
// "Variable Groups": shows one of the 32 variable groups of the main window's
// current module, asks for it again once a second while open, decodes its
// member and type words into the form and encodes the form back into the two
// words when the operator sets the group.
//
// Type word, low half: bits 14-15 the kind (the tab), then by kind
//   0 Set:        bits 0-3 master channel, 4-7 copy code, 8 permanent
//   1 Status:     bits 4-7 status bit number
//   2 Monitoring: bits 4-7 status bit number, 8 MOD0, 12-13 action
//   3 Timeout:    bits 0-11 timeout (ms), 12-13 action
// Device class 29 keeps the master channel in bits 16-20 and the timeout in the
// whole high half instead. Bits a kind does not name are sent back as received.

#include <QDialog>
#include <QVector>

class QCheckBox;
class QTimer;
namespace Ui {
class DialogFlexGroups;
}

class DialogFlexGroups : public QDialog {
    Q_OBJECT

public:
    explicit DialogFlexGroups(QWidget* parent = nullptr);
    ~DialogFlexGroups() override;

    // The current module's device class and channel count, given before every
    // opening: timeout range, member boxes in use (never disabled again) and
    // master channel range.
    void setModuleInfo(int deviceClass, int channelNumber);

signals:
    void getFlexGroupData(int num);
    void setFlexGroup(int num, quint32 member, quint32 type);

public slots:
    void updateModuleFlexGroups(int serialNumber, int groupNumber, quint32 member, quint32 type);

private slots:
    void on_btnHelp_clicked();
    void on_btnMemberSelection_clicked();
    void timeout();
    void on_spbGroupNumber_valueChanged(int num);
    void on_btnErase_clicked();
    void on_btnSet_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

    const QTimer& pollTimer() const { return *timer_; }

    // What the next click of the member selection button sets the boxes to;
    // one for the whole program.
    static bool selectMembers;

private:
    void showType();
    bool buildType();

    int deviceClass_ = 0;
    Ui::DialogFlexGroups* ui_;
    QTimer* timer_;
    quint16 keptMemberHigh_ = 0;
    quint16 keptMemberLow_ = 0;
    quint16 keptTypeHigh_ = 0;
    quint16 keptTypeLow_ = 0;
    QVector<QCheckBox*> memberBoxes_;
};
