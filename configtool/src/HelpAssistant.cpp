/*
 * Drives one help process through its standard input. Each request first makes sure that the
 * process runs, starting it if needed, and then writes a one-line command to it. The process
 * object is created on first use, serves later restarts too and is deleted by the destructor.
 */
#include "configtool/HelpAssistant.h"

#include <QCoreApplication>
#include <QProcess>

#include "desktop/Prompts.h"

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 3000;

QString tr(const char* text)
{
    return QCoreApplication::translate("HelpAssistant", text);
}

}  // namespace

HelpAssistant::HelpAssistant(const QString& program, const QString& collectionFile)
    : program_(program), collectionFile_(collectionFile)
{}

HelpAssistant::~HelpAssistant()
{
    if (process_ && process_->state() == QProcess::Running) {
        // This only asks the program to end; if it still runs after 3 seconds, deleting the
        // QProcess kills it.
        process_->terminate();
        process_->waitForFinished(kStopTimeoutMs);
    }
    delete process_;
}

bool HelpAssistant::startAssistant()
{
    if (!process_)
        process_ = new QProcess;
    // A help program the user has just closed may not have been seen to end
    // yet: asked now, so that the request goes to a new one.
    if (process_->state() == QProcess::Running && !process_->waitForFinished(0))
        return true;

    const QStringList arguments{"-collectionFile", collectionFile_, "-enableRemoteControl"};
    process_->start(program_, arguments, QIODevice::ReadWrite);
    // Blocks the caller until the program has started or failed, for 30 seconds at most.
    if (process_->waitForStarted(kStartTimeoutMs))
        return true;

    desktop::prompts().critical(nullptr, tr("vorn OPC Config"),
                                tr("Unable to launch Qt Assistant (%1)").arg(program_), QMessageBox::Ok);
    return false;
}

void HelpAssistant::showDocumentation(const QString& page)
{
    if (!startAssistant())
        return;
    // The line end completes the command for the reader at the other end.
    const QByteArray request =
        QByteArray("SetSource qthelp://") + kNamespace + "/doc/" + page.toLocal8Bit() + '\n';
    process_->write(request);
}
