/*
 * Drives one child process through blocking QProcess calls: start it, exchange lines over its
 * standard streams, stop it. command() writes a line and leaves it to waitForLine() to pick the
 * answer out of the output, which needs a start() without an output file. A library set with
 * setPreload() takes effect at the next start().
 */
#include "ChildProcess.h"

#include <QElapsedTimer>

namespace benchline {

ChildProcess::~ChildProcess()
{
    if (running())
        stop(5000);
}

bool ChildProcess::start(const QString& program, const QStringList& arguments,
                         const QString& outputFile, const QString& errorFile,
                         std::string* error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));  // the server's console status window
    if (!preload_.isEmpty())
        environment.insert(QStringLiteral("LD_PRELOAD"), preload_);
    process_.setProcessEnvironment(environment);
    if (!outputFile.isEmpty()) {
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(outputFile);
    } else {
        process_.setStandardErrorFile(errorFile.isEmpty() ? QProcess::nullDevice() : errorFile);
    }
    process_.start(program, arguments);
    if (!process_.waitForStarted(5000)) {
        *error = (name_ + ": " + process_.errorString()).toStdString();
        return false;
    }
    return true;
}

bool ChildProcess::waitForLine(const QByteArray& prefix, int timeoutMs, QByteArray* line)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Buffered lines are read before the state is checked, so the last output of a process
        // that has ended is still searched. Lines that do not match are discarded.
        while (process_.canReadLine()) {
            const QByteArray text = process_.readLine().trimmed();
            if (text.startsWith(prefix)) {
                if (line)
                    *line = text;
                return true;
            }
        }
        if (process_.state() != QProcess::Running)
            return false;
        // At least 1 ms, because the difference can turn negative and Qt takes -1 as no time-out
        // at all.
        process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, timeoutMs - timer.elapsed())));
    }
    return false;
}

QByteArray ChildProcess::command(const QByteArray& text, int timeoutMs)
{
    process_.write(text + '\n');
    process_.waitForBytesWritten(timeoutMs);
    QByteArray answer;
    if (waitForLine("ok", timeoutMs, &answer))
        return answer;
    return {};
}

int ChildProcess::stop(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning)
        return process_.exitCode();
    process_.terminate();
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished(2000);
        return -1;
    }
    // A child ended by a signal has no exit code of its own, so that gives -1 too.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

} // namespace benchline
