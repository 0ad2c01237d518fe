/*
 * Prompts go through one object that prompts() picks at each call: the pointer set by
 * setPrompts(), or a built-in instance whose methods pass their arguments straight to Qt's static
 * dialog functions. Those functions block until the user answers, and their result is returned
 * unchanged. Fetch the object again for each prompt, since a kept reference misses a later
 * replacement.
 */
#include "desktop/Prompts.h"

#include <QApplication>

namespace desktop {

namespace {
// Borrowed pointer, null while Qt's dialogs are in force; whoever sets it must clear it before the
// object dies, because prompts() dereferences it.
Prompts* installed = nullptr;
}

Prompts& prompts()
{
    // Built on the first call, whichever branch is then taken, and kept until the program ends; it
    // holds no data, so one instance serves all callers.
    static Prompts qtDialogs;
    return installed ? *installed : qtDialogs;
}

void setPrompts(Prompts* replacement)
{
    // Replaces the previous pointer without remembering it, so nested installations do not unwind
    // by themselves.
    installed = replacement;
}

// The default buttons sit on the base class declarations, so a call through prompts() gets them
// even when the override that runs declares none.
QMessageBox::StandardButton Prompts::information(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::information(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Prompts::question(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::question(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Prompts::warning(QWidget* parent, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::warning(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Prompts::critical(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::critical(parent, title, text, buttons, defaultButton);
}

void Prompts::about(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::about(parent, title, text);
}

void Prompts::aboutQt(QWidget* parent, const QString& title)
{
    QMessageBox::aboutQt(parent, title);
}

int Prompts::getInt(QWidget* parent, const QString& title, const QString& label, int value, int minValue,
                    int maxValue, int step, bool* ok)
{
    // A null ok is accepted; on Cancel Qt sets *ok to false and returns the starting value, so
    // only ok tells Cancel from an unchanged number.
    return QInputDialog::getInt(parent, title, label, value, minValue, maxValue, step, ok);
}

double Prompts::getDouble(QWidget* parent, const QString& title, const QString& label, double value,
                          double minValue, double maxValue, int decimals, bool* ok)
{
    return QInputDialog::getDouble(parent, title, label, value, minValue, maxValue, decimals, ok);
}

QString Prompts::getText(QWidget* parent, const QString& title, const QString& label,
                         QLineEdit::EchoMode mode, const QString& text, bool* ok)
{
    return QInputDialog::getText(parent, title, label, mode, text, ok);
}

QString Prompts::getItem(QWidget* parent, const QString& title, const QString& label,
                         const QStringList& items, int current, bool editable, bool* ok)
{
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}

QString Prompts::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter)
{
    // Cancel comes back as a null string, so callers test isEmpty() before using the path.
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString Prompts::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString Prompts::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

}  // namespace desktop
