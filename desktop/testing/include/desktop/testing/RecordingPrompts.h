#pragma once
// A stand-in for the desktop programs' prompts: records every call and answers
// from a queue the test fills. With the queue empty, message boxes answer Ok
// (Yes where Ok is not offered), input and file dialogs answer Cancel.
// Installs itself on construction and restores Qt's dialogs on destruction.

#include <QList>
#include <QVariant>

#include "desktop/Prompts.h"

namespace desktop::testing {

struct PromptCall {
    QString kind;     // "information", "question", "warning", "critical", "about", "aboutQt",
                      // "getInt", "getDouble", "getText", "getItem", "getOpenFileName",
                      // "getSaveFileName", "getExistingDirectory"
    QString title;    // window title or caption
    QString text;     // message, label or file filter
    QVariant preset;  // value, text or directory offered to the user
};

class RecordingPrompts : public Prompts {
public:
    RecordingPrompts();
    ~RecordingPrompts() override;
    RecordingPrompts(const RecordingPrompts&) = delete;
    RecordingPrompts& operator=(const RecordingPrompts&) = delete;

    // The next answers, in order: a QMessageBox::StandardButton (as int) for
    // message boxes, the value for input dialogs (an invalid QVariant is Cancel),
    // the file name for file dialogs (empty is Cancel).
    void answer(const QVariant& value) { answers_.append(value); }
    QList<PromptCall> calls_;
    QList<QVariant> answers_;

    QMessageBox::StandardButton information(QWidget*, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton) override;
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton) override;
    QMessageBox::StandardButton warning(QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton) override;
    QMessageBox::StandardButton critical(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton) override;
    void about(QWidget*, const QString& title, const QString& text) override;
    void aboutQt(QWidget*, const QString& title) override;
    int getInt(QWidget*, const QString& title, const QString& label, int value, int minValue, int maxValue,
               int step, bool* ok) override;
    double getDouble(QWidget*, const QString& title, const QString& label, double value, double minValue,
                     double maxValue, int decimals, bool* ok) override;
    QString getText(QWidget*, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                    const QString& text, bool* ok) override;
    QString getItem(QWidget*, const QString& title, const QString& label, const QStringList& items,
                    int current, bool editable, bool* ok) override;
    QString getOpenFileName(QWidget*, const QString& caption, const QString& dir,
                            const QString& filter) override;
    QString getSaveFileName(QWidget*, const QString& caption, const QString& dir,
                            const QString& filter) override;
    QString getExistingDirectory(QWidget*, const QString& caption, const QString& dir) override;

private:
    QMessageBox::StandardButton messageBox(const QString& kind, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons);
    // Records an input dialog and takes its answer: invalid for Cancel.
    QVariant input(const QString& kind, const QString& title, const QString& label, const QVariant& preset,
                   bool* ok);
    QVariant next();
};

}  // namespace desktop::testing
