#pragma once
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QTextEdit;
class ScriptThread;

// The window in which the operator types a script, runs it and reads what it
// prints and returns. Closing only hides it; the editor text and the output
// stay. Before it closes it aborts a running script and waits for the thread.
class DialogScriptConsole : public QDialog {
    Q_OBJECT
public:
    explicit DialogScriptConsole(QWidget* parent = nullptr);

    // The thread to stop when the console closes (not owned).
    void setScriptThread(ScriptThread* thread);

public slots:
    void scriptMessage(QString message);
    void runButtonClicked();
    void done(int result) override;

signals:
    void runScript(QString script);

private:
    QTextEdit* editor_;
    QPushButton* runButton_;
    QTextEdit* output_;
    QLabel* label_;
    QPointer<ScriptThread> thread_;
};
