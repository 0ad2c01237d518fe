#pragma once
// Answers the next modal dialog or popup menu that a command runs, from the
// event loop of that dialog or menu, so that no test waits for a click.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>

#include <functional>
#include <memory>

namespace fakes {

namespace detail {

template <class Widget>
void retryUntilShown(std::function<Widget*()> find, std::function<void(Widget&)> answer, int attemptsLeft)
{
    QTimer::singleShot(attemptsLeft == 200 ? 0 : 10, [=] {
        if (Widget* shown = find()) {
            answer(*shown);
            return;
        }
        if (attemptsLeft > 0) {
            retryUntilShown<Widget>(find, answer, attemptsLeft - 1);
            return;
        }
        ADD_FAILURE() << "no modal dialog or menu came up";
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top))
                dialog->reject();
    });
}

}  // namespace detail

// `answer` runs once the modal dialog of type Dialog is shown; it must close it.
template <class Dialog>
void answerNextDialog(std::function<void(Dialog&)> answer)
{
    detail::retryUntilShown<Dialog>([] { return qobject_cast<Dialog*>(QApplication::activeModalWidget()); },
                                    answer, 200);
}

// `answer` runs once a popup menu is shown; it must close it or trigger an entry.
inline void answerNextMenu(std::function<void(QMenu&)> answer)
{
    detail::retryUntilShown<QMenu>([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                                   answer, 200);
}

}  // namespace fakes
