#include "client/dialogs/service/DialogWriteProfile.h"

#include "ui_DialogWriteProfile.h"

DialogWriteProfile::DialogWriteProfile(QWidget* parent) : QDialog(parent), ui(new Ui::DialogWriteProfile)
{
    ui->setupUi(this);
}

DialogWriteProfile::~DialogWriteProfile()
{
    delete ui;
}

void DialogWriteProfile::addToLog(QString line)
{
    ui->txtLog->insertPlainText(line + QLatin1Char('\n'));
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
        ui->retranslateUi(this);
}

void DialogWriteProfile::showEvent(QShowEvent* event)
{
    ui->txtLog->clear();
    QDialog::showEvent(event);
}
