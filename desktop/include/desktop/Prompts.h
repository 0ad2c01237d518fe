#pragma once
// The one place where the desktop programs ask the user something modally:
// message boxes, input dialogs and file dialogs. Programs call prompts();
// tests install a recording stand-in with setPrompts(), so that no test waits
// for a click.

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace desktop {

class Prompts {
public:
    virtual ~Prompts() = default;

    virtual QMessageBox::StandardButton
    information(QWidget* parent, const QString& title, const QString& text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual QMessageBox::StandardButton
    question(QWidget* parent, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual QMessageBox::StandardButton
    warning(QWidget* parent, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual QMessageBox::StandardButton
    critical(QWidget* parent, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual void about(QWidget* parent, const QString& title, const QString& text);
    virtual void aboutQt(QWidget* parent, const QString& title = QString());

    virtual int getInt(QWidget* parent, const QString& title, const QString& label, int value = 0,
                       int minValue = -2147483647, int maxValue = 2147483647, int step = 1,
                       bool* ok = nullptr);
    virtual double getDouble(QWidget* parent, const QString& title, const QString& label, double value = 0,
                             double minValue = -2147483647, double maxValue = 2147483647, int decimals = 1,
                             bool* ok = nullptr);
    virtual QString getText(QWidget* parent, const QString& title, const QString& label,
                            QLineEdit::EchoMode mode = QLineEdit::Normal, const QString& text = QString(),
                            bool* ok = nullptr);
    virtual QString getItem(QWidget* parent, const QString& title, const QString& label,
                            const QStringList& items, int current = 0, bool editable = true,
                            bool* ok = nullptr);

    virtual QString getOpenFileName(QWidget* parent, const QString& caption = QString(),
                                    const QString& dir = QString(), const QString& filter = QString());
    virtual QString getSaveFileName(QWidget* parent, const QString& caption = QString(),
                                    const QString& dir = QString(), const QString& filter = QString());
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption = QString(),
                                         const QString& dir = QString());
};

// The program-wide prompts: Qt's own dialogs unless a test installed others.
Prompts& prompts();
// Installs `replacement` (not owned) in place of Qt's dialogs; nullptr restores them.
void setPrompts(Prompts* replacement);

}  // namespace desktop
