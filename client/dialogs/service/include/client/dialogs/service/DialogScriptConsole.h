#pragma once
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QTextEdit;
class ScriptThread;

// The window in which the operator types a script, runs it and reads what it
// prints and returns. Closing only hides it; the editor text and the output
// stay. Closing also asks a running script to end, without waiting for it.
// The output keeps the latest lines within a bound; the label says how many
// older ones were dropped.
class DialogScriptConsole : public QDialog {
    Q_OBJECT
public:
    explicit DialogScriptConsole(QWidget* parent = nullptr);

    // The thread to stop when the console closes (not owned).
    void setScriptThread(ScriptThread* thread);

public slots:
    // Appends the message's lines as paragraphs of plain text.
    void scriptMessage(QString message);
    void runButtonClicked();
    void done(int result) override;

signals:
    void runScript(QString script);

private:
    void dropOldestLines();

    QTextEdit* editor_;
    QPushButton* runButton_;
    QTextEdit* output_;
    QLabel* label_;
    QPointer<ScriptThread> thread_;
    qint64 droppedLines_ = 0;
};
