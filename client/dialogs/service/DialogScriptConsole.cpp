/*
 * Builds the console window and passes text between it and a script runner it knows only through
 * signals, slots and one guarded pointer. A click on the button clears the output and emits the
 * editor's text; replies come back through scriptMessage and are appended.
 */
#include "DialogScriptConsole.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ScriptThread.h"

namespace {
constexpr int kTabStopPixels = 40;
constexpr QSize kInitialSize(600, 450);
}  // namespace

DialogScriptConsole::DialogScriptConsole(QWidget* parent)
    : QDialog(parent),
      editor_(new QTextEdit(this)),
      runButton_(new QPushButton(tr("Run Script"), this)),
      output_(new QTextEdit(this)),
      label_(new QLabel(this)) {
    setWindowTitle(tr("Script Console"));
    resize(kInitialSize);
    editor_->setTabStopDistance(kTabStopPixels);
    output_->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editor_);
    layout->addWidget(runButton_);
    layout->addWidget(output_);
    layout->addWidget(label_);
    connect(runButton_, &QPushButton::clicked, this, &DialogScriptConsole::runButtonClicked);
}

void DialogScriptConsole::setScriptThread(ScriptThread* thread) { thread_ = thread; }

void DialogScriptConsole::scriptMessage(QString message) { output_->append(message); }

void DialogScriptConsole::runButtonClicked() {
    output_->clear();
    emit runScript(editor_->toPlainText());
}

void DialogScriptConsole::done(int result) {
    // Blocks the GUI thread until the script has ended. The QPointer turns null if the thread
    // object was deleted earlier.
    if (thread_) thread_->abortAndWait();
    QDialog::done(result);
}
