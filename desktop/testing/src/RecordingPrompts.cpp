/*
 * Answers prompts without opening a dialog, so a test runs on without a click. Each override
 * appends a PromptCall to calls_ and, except for the two about boxes, takes the next entry from
 * answers_; message boxes do this through messageBox(), input dialogs through input(), and file
 * dialogs directly. Because one queue serves all kinds, answers must be queued in the order the
 * program will prompt.
 */
#include "desktop/testing/RecordingPrompts.h"

namespace desktop::testing {

RecordingPrompts::RecordingPrompts()
{
    // From here prompts() returns this object, so the recorder must exist before the code under
    // test asks anything.
    setPrompts(this);
}

RecordingPrompts::~RecordingPrompts()
{
    // Goes back to Qt's dialogs, not to an earlier recorder, so two recorders should not overlap
    // in lifetime.
    setPrompts(nullptr);
}

QVariant RecordingPrompts::next()
{
    // An empty queue yields an invalid QVariant, the same value a test queues for Cancel, so
    // callers need just one check.
    return answers_.isEmpty() ? QVariant() : answers_.takeFirst();
}

QMessageBox::StandardButton RecordingPrompts::messageBox(const QString& kind, const QString& title,
                                                         const QString& text,
                                                         QMessageBox::StandardButtons buttons)
{
    calls_.append({kind, title, text, QVariant()});
    const QVariant reply = next();
    // The reply is not checked against the offered buttons; a test can return one the real box
    // would not show.
    if (reply.isValid())
        return static_cast<QMessageBox::StandardButton>(reply.toInt());
    // Yes | No lacks Ok and has Yes, so it gives Yes; Ok | Cancel gives Ok; Retry | Cancel has
    // neither and still gives Ok.
    return buttons.testFlag(QMessageBox::Ok) || !buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Ok
                                                                                    : QMessageBox::Yes;
}

QVariant RecordingPrompts::input(const QString& kind, const QString& title, const QString& label,
                                 const QVariant& preset, bool* ok)
{
    calls_.append({kind, title, label, preset});
    const QVariant reply = next();
    // Validity alone decides ok, so a queued 0 or empty string counts as accepted.
    if (ok)
        *ok = reply.isValid();
    return reply;
}

QMessageBox::StandardButton RecordingPrompts::information(QWidget*, const QString& title, const QString& text,
                                                          QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton)
{
    return messageBox("information", title, text, buttons);
}

QMessageBox::StandardButton RecordingPrompts::question(QWidget*, const QString& title, const QString& text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton)
{
    return messageBox("question", title, text, buttons);
}

QMessageBox::StandardButton RecordingPrompts::warning(QWidget*, const QString& title, const QString& text,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton)
{
    return messageBox("warning", title, text, buttons);
}

QMessageBox::StandardButton RecordingPrompts::critical(QWidget*, const QString& title, const QString& text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton)
{
    return messageBox("critical", title, text, buttons);
}

void RecordingPrompts::about(QWidget*, const QString& title, const QString& text)
{
    // Nothing is taken from the queue, since about boxes return no button.
    calls_.append({"about", title, text, QVariant()});
}

void RecordingPrompts::aboutQt(QWidget*, const QString& title)
{
    calls_.append({"aboutQt", title, QString(), QVariant()});
}

int RecordingPrompts::getInt(QWidget*, const QString& title, const QString& label, int value, int, int, int,
                             bool* ok)
{
    const QVariant reply = input("getInt", title, label, value, ok);
    // Cancel gives back the starting value, as QInputDialog does; a queued number is returned
    // without applying the limits.
    return reply.isValid() ? reply.toInt() : value;
}

double RecordingPrompts::getDouble(QWidget*, const QString& title, const QString& label, double value, double,
                                   double, int, bool* ok)
{
    const QVariant reply = input("getDouble", title, label, value, ok);
    return reply.isValid() ? reply.toDouble() : value;
}

QString RecordingPrompts::getText(QWidget*, const QString& title, const QString& label, QLineEdit::EchoMode,
                                  const QString& text, bool* ok)
{
    return input("getText", title, label, text, ok).toString();
}

QString RecordingPrompts::getItem(QWidget*, const QString& title, const QString& label,
                                  const QStringList& items, int current, bool, bool* ok)
{
    // value() gives an empty string for an index outside the list, where at() would assert.
    return input("getItem", title, label, items.value(current), ok).toString();
}

QString RecordingPrompts::getOpenFileName(QWidget*, const QString& caption, const QString& dir,
                                          const QString& filter)
{
    // The order differs from the parameters: the filter goes into text and the directory into
    // preset.
    calls_.append({"getOpenFileName", caption, filter, dir});
    return next().toString();
}

QString RecordingPrompts::getSaveFileName(QWidget*, const QString& caption, const QString& dir,
                                          const QString& filter)
{
    calls_.append({"getSaveFileName", caption, filter, dir});
    return next().toString();
}

QString RecordingPrompts::getExistingDirectory(QWidget*, const QString& caption, const QString& dir)
{
    calls_.append({"getExistingDirectory", caption, QString(), dir});
    return next().toString();
}

}  // namespace desktop::testing
