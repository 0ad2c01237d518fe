#include "client/dialogs/service/DialogStatistic.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>

#include "desktop/Prompts.h"
#include "ui_DialogStatistic.h"

namespace {
const char* const kHeader = "Date;Time;Serial no.;Channel no.;Vmeasure;Imeasure;Temperature";
const char* const kExtension = ".txt";
}  // namespace

DialogStatistic::DialogStatistic(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DialogStatistic>()),
      voltages_(kModules, QVector<float>(kChannels, 0.0f)), temperatures_(kModules, 0.0f)
{
    ui_->setupUi(this);
}

DialogStatistic::~DialogStatistic()
{
    closeFile();
}

void DialogStatistic::setChannelCount(int n)
{
    // A module without channels must not drag the minimum below channel 0 for good.
    ui_->spbChannelNumber->setRange(0, qMax(0, n - 1));
}

int DialogStatistic::moduleIndex(int serialNumber)
{
    const int index = modules_.indexOf(serialNumber);
    if (index >= 0)
        return index;
    if (modules_.size() >= kModules)
        return -1;
    modules_.append(serialNumber);
    return modules_.size() - 1;
}

bool DialogStatistic::passesChannelFilter(int channel) const
{
    return !ui_->chkSingleChannel->isChecked() || channel == ui_->spbChannelNumber->value();
}

void DialogStatistic::updateChannelVoltageMeasure(int serialNumber, int channel, float vmeas, QString)
{
    if (!passesChannelFilter(channel))
        return;
    const int slot = moduleIndex(serialNumber);
    if (slot < 0 || channel < 0 || channel >= kChannels)
        return;
    voltages_[slot][channel] = vmeas;
}

void DialogStatistic::updateChannelCurrentMeasure(int serialNumber, int channel, float imeas, QString)
{
    if (!passesChannelFilter(channel))
        return;
    const int slot = moduleIndex(serialNumber);
    if (slot < 0 || channel < 0 || channel >= kChannels || !stream_)
        return;
    *stream_ << QLocale::c().toString(QDateTime::currentDateTime(), "yyyy-MM-dd;HH:mm:ss.zzz") << ';'
             << serialNumber << ';' << channel << ';' << voltages_[slot][channel] << ';' << imeas << ';'
             << QString("%1").arg(double(temperatures_[slot]), 0, 'f', 1) << '\n';
    if (!flushOrStop())
        return;
    ++linesWritten_;
    ui_->txtLinesWritten->setText(QString("%1").arg(linesWritten_));
}

void DialogStatistic::updateAllModulesComplete()
{
    if (onceMode_)
        stopRecording();
}

void DialogStatistic::updateModuleTemperature(int serialNumber, float temperature)
{
    const int slot = moduleIndex(serialNumber);
    if (slot >= 0)
        temperatures_[slot] = temperature;
}

void DialogStatistic::on_btnSelectFile_clicked()
{
    QString name = desktop::prompts().getSaveFileName(this, tr("Save measurement data"), QString(),
                                                      tr("Measurement files (*%1)").arg(kExtension));
    if (name.isEmpty())
        return;
    if (!name.endsWith(kExtension, Qt::CaseInsensitive))
        name += kExtension;
    ui_->txtFilename->setText(name);
}

void DialogStatistic::on_btnStart_clicked()
{
    startRecording();
}

void DialogStatistic::on_btnStop_clicked()
{
    stopRecording();
}

void DialogStatistic::on_chkAllChannels_clicked()
{
    ui_->spbChannelNumber->setEnabled(false);
}

void DialogStatistic::on_chkSingleChannel_clicked()
{
    ui_->spbChannelNumber->setEnabled(true);
}

void DialogStatistic::on_txtFilename_textChanged(const QString& text)
{
    ui_->btnStart->setEnabled(!text.isEmpty());
    ui_->pushButtonOnce->setEnabled(!text.isEmpty());
}

void DialogStatistic::on_pushButtonOnce_clicked()
{
    onceMode_ = true;
    startRecording();
}

void DialogStatistic::closeEvent(QCloseEvent* event)
{
    const QString name = file_ ? file_->fileName() : QString();
    if (!closeFile())
        warnNotWritten(name);
    event->accept();
}

void DialogStatistic::startRecording()
{
    closeFile();
    auto file = std::make_unique<QFile>(ui_->txtFilename->text());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        desktop::prompts().warning(this, tr("vorn OPC Control"),
                                   tr("Can not open file '%1' for writing!").arg(file->fileName()),
                                   QMessageBox::Ok);
        return;
    }
    file_ = std::move(file);
    ui_->btnStop->setEnabled(true);
    ui_->btnStart->setEnabled(false);
    ui_->btnSelectFile->setEnabled(false);
    ui_->txtFilename->setEnabled(false);
    ui_->grpChannelSelection->setEnabled(false);
    stream_ = std::make_unique<QTextStream>(file_.get());
    stream_->setLocale(QLocale::c());
    *stream_ << kHeader << '\n';
    flushOrStop();
}

void DialogStatistic::stopRecording()
{
    onceMode_ = false;
    const QString name = file_ ? file_->fileName() : QString();
    const bool closed = closeFile();
    ui_->btnStop->setEnabled(false);
    ui_->btnStart->setEnabled(true);
    ui_->btnSelectFile->setEnabled(true);
    ui_->txtFilename->setEnabled(true);
    ui_->grpChannelSelection->setEnabled(true);
    if (!closed)
        warnNotWritten(name);
}

// True when everything written reached the file and it closed cleanly (or
// none was open).
bool DialogStatistic::closeFile()
{
    bool clean = true;
    if (stream_) {
        stream_->flush();
        clean = stream_->status() == QTextStream::Ok;
        stream_.reset();
    }
    if (file_) {
        file_->close();
        clean = clean && file_->error() == QFileDevice::NoError;
        file_.reset();
    }
    return clean;
}

void DialogStatistic::warnNotWritten(const QString& name)
{
    desktop::prompts().warning(this, tr("vorn OPC Control"),
                               tr("Can not write to file '%1'! The measurement has been stopped.").arg(name),
                               QMessageBox::Ok);
}

bool DialogStatistic::flushOrStop()
{
    stream_->flush();
    if (stream_->status() == QTextStream::Ok)
        return true;
    const QString name = file_->fileName();
    closeFile();  // reported once, below
    stopRecording();
    warnNotWritten(name);
    return false;
}
