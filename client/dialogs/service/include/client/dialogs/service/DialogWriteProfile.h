#pragma once
// Confirmation window of a profile load: shows the listing that the main
// window writes into it line by line, and returns whether the operator
// pressed Ok.

#include <QDialog>

namespace Ui {
class DialogWriteProfile;
}

class DialogWriteProfile : public QDialog {
    Q_OBJECT
public:
    explicit DialogWriteProfile(QWidget* parent = nullptr);
    ~DialogWriteProfile() override;

public slots:
    void addToLog(QString line);

private slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui::DialogWriteProfile* ui_;
};
