#pragma once
// The simulator and the server as child processes of the benchmark.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

namespace benchline {

class ChildProcess {
public:
    explicit ChildProcess(QString name) : name_(std::move(name)) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // With an output file, standard output and error go there and standard
    // input is empty; without, standard output is read through `waitForLine`
    // and `command`, and standard error goes to `errorFile`.
    // A library preloaded into the process (LD_PRELOAD) when it starts.
    void setPreload(const QString& library) { preload_ = library; }
    bool start(const QString& program, const QStringList& arguments, const QString& outputFile,
               const QString& errorFile, std::string* error);
    // Waits for a line of standard output that starts with `prefix`.
    bool waitForLine(const QByteArray& prefix, int timeoutMs, QByteArray* line = nullptr);
    // Writes one command line and returns its answer line (empty on time-out).
    QByteArray command(const QByteArray& text, int timeoutMs = 3000);
    // SIGTERM, then SIGKILL when it has not ended within the time-out; its exit code or -1.
    int stop(int timeoutMs);
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QString name_;
    QString preload_;
    QProcess process_;
};

} // namespace benchline
