#include "client/dialogs/service/DialogWriteProfile.h"

#include "ui_DialogWriteProfile.h"

DialogWriteProfile::DialogWriteProfile(QWidget* parent) : QDialog(parent), ui_(new Ui::DialogWriteProfile)
{
    ui_->setupUi(this);
}

DialogWriteProfile::~DialogWriteProfile()
{
    delete ui_;
}

void DialogWriteProfile::addToLog(QString line)
{
    ui_->txtLog->insertPlainText(line + QLatin1Char('\n'));
}

void DialogWriteProfile::on_btnOK_clicked()
{
    accept();
}

void DialogWriteProfile::on_btnCancel_clicked()
{
    reject();
}

void DialogWriteProfile::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
}

void DialogWriteProfile::showEvent(QShowEvent* event)
{
    ui_->txtLog->clear();
    QDialog::showEvent(event);
}
