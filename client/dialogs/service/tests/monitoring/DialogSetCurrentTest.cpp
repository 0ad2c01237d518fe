#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QSpinBox>
#include <limits>

#include "client/dialogs/service/DialogSetCurrent.h"
#include "desktop/testing/FormWidget.h"

namespace {

using desktop::testing::formWidget;

class SetCurrentTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    QString label(const char* name) { return formWidget<QLabel>(dialog_, name)->text(); }

    DialogSetCurrent dialog_;
};

// In the order the main window presets the dialog.
TEST_F(SetCurrentTest, PromptAndNoteNameTheRangeUnitAndChannel)
{
    const double none = std::numeric_limits<double>::max();
    const struct {
        int channel;
        double maximum, limit;
        const char* unit;
        const char* prompt;
        const char* note;
    } cases[] = {
        {3, 2.5, 0.0, "mA", "Input a Set current (0...2.5 mA) for channel 3:", ""},
        {0, 1000, 0.0, "µA", "Input a Set current (0...1,000 µA) for channel 0:", ""},
        {-1, 1000, 500, "µA", "Input a Set current (0...1,000 µA) for all channels:",
         "Note: some channels will only allow 500 µA."},
        {-1, 3, 3, "mA", "Input a Set current (0...3 mA) for all channels:", ""},
        {-1, 0, none, "mA", "Input a Set current (0...0 mA) for all channels:", ""},
    };
    for (const auto& c : cases) {
        DialogSetCurrent d;
        d.setChannel(c.channel);
        d.setMaximum(c.maximum);
        if (c.channel < 0)
            d.setLimit(c.limit);
        d.setUnit(c.unit);
        EXPECT_EQ(formWidget<QLabel>(d, "labelText")->text(), QString::fromUtf8(c.prompt));
        EXPECT_EQ(formWidget<QLabel>(d, "labelNote")->text(), QString::fromUtf8(c.note));
        EXPECT_EQ(formWidget<QLabel>(d, "lblUnit")->text(), QString::fromUtf8(c.unit));
    }
}

TEST_F(SetCurrentTest, TheNoteFollowsTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    dialog_.setChannel(-1);
    dialog_.setMaximum(1.5);
    dialog_.setLimit(0.25);
    dialog_.setUnit("mA");
    EXPECT_EQ(label("labelText"), "Input a Set current (0...1,5 mA) for all channels:");
    EXPECT_EQ(label("labelNote"), "Note: some channels will only allow 0,25 mA.");
}

TEST_F(SetCurrentTest, ValueAndDelayStayInTheirRanges)
{
    dialog_.setMaximum(2.0);
    const struct {
        double preset, shown;
    } values[] = {{1.234567, 1.234567}, {5.0, 2.0}, {-1.0, 0.0}};
    for (const auto& v : values) {
        dialog_.setValue(v.preset);
        EXPECT_DOUBLE_EQ(dialog_.value(), v.shown) << v.preset;
    }
    const struct {
        int preset, shown;
    } delays[] = {{-1, 0}, {1500, 1500}, {5000, 4095}};
    for (const auto& d : delays) {
        dialog_.setDelay(d.preset);
        EXPECT_EQ(dialog_.delay(), d.shown) << d.preset;
    }
}

TEST_F(SetCurrentTest, TheDelayedTripBoxEnablesItsSettings)
{
    auto* group = formWidget<QGroupBox>(dialog_, "grpDelayedTrip");
    auto* delay = formWidget<QSpinBox>(dialog_, "sbDelay");
    EXPECT_FALSE(group->isEnabled());
    EXPECT_FALSE(delay->isEnabled());
    EXPECT_FALSE(dialog_.delayedTrip());
    EXPECT_TRUE(dialog_.rampDown());

    dialog_.setDelayedTrip(true);
    EXPECT_TRUE(group->isEnabled());
    EXPECT_TRUE(delay->isEnabled());
    dialog_.setRampDown(false);
    EXPECT_FALSE(dialog_.rampDown());
    EXPECT_TRUE(formWidget<QRadioButton>(dialog_, "chkShutDown")->isChecked());

    formWidget<QCheckBox>(dialog_, "chkDelayedTrip")->click();
    EXPECT_FALSE(dialog_.delayedTrip());
    EXPECT_FALSE(group->isEnabled());
    EXPECT_FALSE(delay->isEnabled());
}

}  // namespace
