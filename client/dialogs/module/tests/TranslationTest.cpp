/*
 * Checks that the dialogs translate their texts again when the language changes while they are
 * open, and that each text is looked up under its dialog's own class name. A translator that puts
 * the context in front of the source text stands in for a real language. The fixture installs it
 * in the middle of a test and removes it afterwards, so dialogs built before the switch start with
 * plain texts.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTranslator>
#include <QVariant>
#include <functional>
#include <memory>

#include "FormAccess.h"
#include "client/dialogs/module/DialogChannelBounds.h"
#include "client/dialogs/module/DialogChannelControl.h"
#include "client/dialogs/module/DialogFlexGroups.h"
#include "client/dialogs/module/DialogModuleControl.h"
#include "client/dialogs/module/DialogSuppliesTempLimits.h"

using formaccess::child;

namespace {

// Marks every text with the context it was translated in.
class ContextMarker : public QTranslator {
public:
    // A translator without loaded data counts as empty, and Qt sends no language change when an
    // empty one is installed.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // Both places are filled in one pass, so a %1 inside the source text survives for the
        // caller's own arg().
        return QStringLiteral("[%1] %2").arg(QLatin1String(context), QString::fromUtf8(source));
    }
};

class Translation : public ::testing::Test {
protected:
    void switchLanguage()
    {
        QCoreApplication::installTranslator(&marker_);
        // The application passes the language change on to its top-level windows as posted events,
        // which arrive only when events are processed.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The translator is a member of the fixture and must not stay installed beyond it; later
        // tests also expect unmarked texts.
        QCoreApplication::removeTranslator(&marker_);
        QCoreApplication::processEvents();
    }
    ContextMarker marker_;
};

TEST_F(Translation, EveryDialogTranslatesItsTextsAgainInItsOwnContext)
{
    const struct {
        const char* context;
        const char* title;
        const char* widget;  // a widget whose text the form sets
        std::function<QDialog*()> make;
    } dialogs[] = {
        {"DialogModuleControl", "Module Status / Control", "btnSetControl",
         [] { return new DialogModuleControl; }},
        {"DialogChannelControl", "Channel Status / Control", "btnClearEvents",
         [] { return new DialogChannelControl; }},
        {"DialogChannelBounds", "Channel Voltage / Current Bounds", "btnSetBounds",
         [] { return new DialogChannelBounds; }},
        {"DialogFlexGroups", "Variable Groups", "btnErase", [] { return new DialogFlexGroups; }},
        {"DialogSuppliesTempLimits", "Supplies, Temperature and Limits", "label_4",
         [] { return new DialogSuppliesTempLimits; }},
    };
    // All dialogs must exist before the switch, as one built later would get marked texts without
    // ever translating again. The order matches the table, so index i serves both.
    std::vector<std::unique_ptr<QDialog>> made;
    for (const auto& d : dialogs)
        made.emplace_back(d.make());
    switchLanguage();
    for (size_t i = 0; i < made.size(); ++i) {
        const auto& d = dialogs[i];
        SCOPED_TRACE(d.context);
        const QString mark = QStringLiteral("[%1] ").arg(d.context);
        EXPECT_EQ(made[i]->windowTitle(), mark + d.title);
        // The widgets are buttons and a label, which share no class with a text() method, so the
        // text is read as a property.
        EXPECT_TRUE(child<QWidget>(made[i].get(), d.widget)->property("text").toString().startsWith(mark));
    }
}

TEST_F(Translation, TextsSetAtRunTimeUseTheDialogsContext)
{
    DialogModuleControl module;
    DialogFlexGroups groups;
    switchLanguage();
    child<QPushButton>(&module, "btnSelectEGM")->click();
    child<QPushButton>(&groups, "btnHelp")->click();
    // Which of its two texts the button shows depends on the program-wide flag, which is not reset
    // here, so only the mark is compared.
    EXPECT_TRUE(child<QPushButton>(&module, "btnSelectEGM")->text().startsWith("[DialogModuleControl] "));
    EXPECT_EQ(child<QPushButton>(&groups, "btnHelp")->text(), "[DialogFlexGroups] &Help <<");

    // Built after the switch, to cover the title put together from the numbers 17 and 3 at run
    // time.
    DialogChannelControl channel;
    channel.updateChannelControl(17, 3, 0);
    EXPECT_EQ(channel.windowTitle(), "[DialogChannelControl] 17: Channel 3 Status / Control");
}

}  // namespace
