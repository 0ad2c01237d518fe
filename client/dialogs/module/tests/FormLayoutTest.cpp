/*
 * Checks that a tabbed dialog reserves enough room for its largest tab from the start. Two
 * instances of each dialog are built, one is sent a language change, and both size hints must
 * equal the one measured after every tab has been opened.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTabWidget>
#include <functional>
#include <memory>

#include "FormAccess.h"
#include "client/dialogs/module/DialogFlexGroups.h"
#include "client/dialogs/module/DialogModuleControl.h"

using formaccess::child;

namespace {

// The minimum size of a dialog with tabs, once every tab has been shown.
QSize minimumWithEveryTabShown(QDialog& dialog)
{
    dialog.show();
    auto* tabs = child<QTabWidget>(&dialog, "tabWidget");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }
    return dialog.minimumSizeHint();
}

TEST(FormLayout, TheMinimumSizeCoversTabsNotYetOpenedAlsoAfterALanguageChange)
{
    const struct {
        const char* name;
        std::function<QDialog*()> make;
    } dialogs[] = {
        {"DialogModuleControl", [] { return new DialogModuleControl; }},
        {"DialogFlexGroups", [] { return new DialogFlexGroups; }},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<QDialog> built(d.make());
        std::unique_ptr<QDialog> retranslated(d.make());
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(retranslated.get(), &change);
        // Read before the call below shows this dialog and opens its tabs; a later reading would
        // only compare the opened state with itself. The event above needs no event loop, as
        // sendEvent delivers it before returning.
        const QSize atStart = built->minimumSizeHint();
        const QSize afterChange = retranslated->minimumSizeHint();
        const QSize everyTab = minimumWithEveryTabShown(*built);
        EXPECT_EQ(atStart, everyTab);
        EXPECT_EQ(afterChange, everyTab);
    }
}

}  // namespace
