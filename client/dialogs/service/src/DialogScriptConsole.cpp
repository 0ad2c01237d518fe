/*
 * A small console with a script editor, a run button and a bounded output. A click emits the
 * script text through runScript, and whatever is passed to scriptMessage is appended to the
 * output. Ending the dialog aborts the script thread, if one was set.
 */
#include "client/dialogs/service/DialogScriptConsole.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "client/script/ScriptThread.h"

namespace {
constexpr int kTabStopPixels = 40;
constexpr QSize kInitialSize(600, 450);
// What the output holds at most; older lines go first.
constexpr int kMaxShownLines = 10000;
constexpr int kMaxShownChars = 2000000;
}  // namespace

DialogScriptConsole::DialogScriptConsole(QWidget* parent)
    : QDialog(parent), editor_(new QTextEdit(this)), runButton_(new QPushButton(tr("Run Script"), this)),
      output_(new QTextEdit(this)), label_(new QLabel(this))
{
    setWindowTitle(tr("Script Console"));
    resize(kInitialSize);
    editor_->setTabStopDistance(kTabStopPixels);
    output_->setReadOnly(true);
    // An undo history would hold on to the text that dropOldestLines removes.
    output_->setUndoRedoEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editor_);
    layout->addWidget(runButton_);
    layout->addWidget(output_);
    layout->addWidget(label_);
    connect(runButton_, &QPushButton::clicked, this, &DialogScriptConsole::runButtonClicked);
}

void DialogScriptConsole::setScriptThread(ScriptThread* thread)
{
    thread_ = thread;
}

void DialogScriptConsole::scriptMessage(QString message)
{
    QScrollBar* scroll = output_->verticalScrollBar();
    // Must be read before the insertion, which raises the maximum. A user who has scrolled up to
    // read is not pulled to the end.
    const bool followEnd = scroll->value() == scroll->maximum();
    QTextDocument* document = output_->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, which the first message fills. Line breaks inside a
    // message make further blocks, so the limit counts lines and not messages.
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(message);
    dropOldestLines();
    if (followEnd)
        scroll->setValue(scroll->maximum());
}

void DialogScriptConsole::dropOldestLines()
{
    QTextDocument* document = output_->document();
    const int excessLines = document->blockCount() - kMaxShownLines;
    const int excessChars = document->characterCount() - kMaxShownChars;
    if (excessLines <= 0 && excessChars <= 0)
        return;
    int lines = 0;
    int chars = 0;
    QTextBlock keep = document->begin();
    // With 10003 lines the walk passes three blocks. The last block is never passed, so a single
    // line longer than the character limit stays whole.
    while (keep != document->lastBlock() && (lines < excessLines || chars < excessChars)) {
        chars += keep.length();
        ++lines;
        keep = keep.next();
    }
    QTextCursor cursor(document);
    // Selects from position 0 to the start of the first line kept, which takes the line ends
    // along.
    cursor.setPosition(keep.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    droppedLines_ += lines;
    label_->setText(tr("%1 older lines were dropped from the output.").arg(droppedLines_));
}

void DialogScriptConsole::runButtonClicked()
{
    // Cleared before the signal, so messages that arrive while it is handled are not wiped.
    output_->clear();
    droppedLines_ = 0;
    label_->clear();
    emit runScript(editor_->toPlainText());
}

// Accepting, rejecting and closing the dialog all end up here, so the abort covers each way out.
void DialogScriptConsole::done(int result)
{
    if (thread_)
        thread_->abort();
    QDialog::done(result);
}
