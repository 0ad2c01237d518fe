/*
 * Checks how the bounds dialog turns reported nominals, interlock values and control words into
 * field ranges, labels and check boxes, and what it sends back. The fixture holds one dialog and
 * two signal spies; a test feeds the dialog through its update methods, clicks or edits widgets
 * found by name, then reads the widgets and the recorded signals. The control word goes out as
 * soon as an asymmetric box toggles, while the bounds wait for the Set button, so the two signals
 * are counted separately.
 */
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "FormAccess.h"
#include "client/dialogs/module/DialogChannelBounds.h"

using formaccess::child;

namespace {

constexpr int serial = 555;

class ChannelBoundsTest : public ::testing::Test {
protected:
    ChannelBoundsTest()
        : control_(&dialog_, &DialogChannelBounds::setChannelControl),
          bounds_(&dialog_, &DialogChannelBounds::setChannelBounds)
    {}

    QCheckBox* box(const char* name) { return child<QCheckBox>(&dialog_, name); }
    QDoubleSpinBox* spin(const char* name) { return child<QDoubleSpinBox>(&dialog_, name); }
    QLabel* label(const char* name) { return child<QLabel>(&dialog_, name); }
    QPushButton* setBounds() { return child<QPushButton>(&dialog_, "btnSetBounds"); }

    // Declared before the spies because members are built in this order and each spy's constructor
    // needs a finished dialog to connect to.
    DialogChannelBounds dialog_;
    QSignalSpy control_;
    QSignalSpy bounds_;
};

TEST_F(ChannelBoundsTest, StartsSymmetricWithTheMinimumFieldsOff)
{
    EXPECT_EQ(dialog_.windowTitle(), "Channel Voltage / Current Bounds");
    EXPECT_EQ(label("lblChannel")->text(), "Voltage and Current Bounds");
    EXPECT_EQ(label("lblVoltageIlkMax")->text(), "VoltageBounds ()");
    EXPECT_EQ(label("lblCurrentIlkMax")->text(), "CurrentBounds ()");
    for (const char* name : {"lblVoltageIlkMin", "spbVoltageIlkMin", "lblCurrentIlkMin", "spbCurrentIlkMin"})
        EXPECT_FALSE(child<QWidget>(&dialog_, name)->isEnabled()) << name;
    EXPECT_EQ(spin("spbVoltageIlkMax")->decimals(), 1);
    EXPECT_EQ(spin("spbCurrentIlkMax")->decimals(), 3);
    EXPECT_DOUBLE_EQ(spin("spbCurrentIlkMin")->singleStep(), 0.01);
}

TEST_F(ChannelBoundsTest, NominalsSetTheRangesAndTheUnitsOfTheLabels)
{
    // Voltage and current go through the same steps. The current row uses a unit outside ASCII, so
    // a label that mangled UTF-8 text would fail here.
    const struct {
        const char* what;
        void (DialogChannelBounds::*update)(int, int, float, QString);
        float nominal;
        const char* unit;
        const char* maxField;
        const char* minField;
        double maxLimit;
        const char* maxLabel;
        const char* minLabel;
        const char* minLabelText;
    } cases[] = {
        {"voltage", &DialogChannelBounds::updateChannelVoltageNominal, 3000.0f, "kV", "spbVoltageIlkMax",
         "spbVoltageIlkMin", 3030.0, "lblVoltageIlkMax", "lblVoltageIlkMin", "VoltageInterlockMinSet (kV)"},
        {"current", &DialogChannelBounds::updateChannelCurrentNominal, 4.0f, "\u00b5A", "spbCurrentIlkMax",
         "spbCurrentIlkMin", 4.04, "lblCurrentIlkMax", "lblCurrentIlkMin",
         "CurrentInterlockMinSet (\u00b5A)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (dialog_.*c.update)(serial, 0, c.nominal, QString::fromUtf8(c.unit));
        QDoubleSpinBox* max = spin(c.maxField);
        QDoubleSpinBox* min = spin(c.minField);
        // A value far above any range makes the spin box clamp to its maximum, so reading the
        // value back shows the upper limit.
        max->setValue(1e9);
        min->setValue(1e9);
        // The maximum field reaches 1% above the nominal, 3000 * 1.01 = 3030 and 4 * 1.01 = 4.04,
        // while the minimum field stops at the nominal itself.
        EXPECT_DOUBLE_EQ(max->value(), c.maxLimit);
        EXPECT_DOUBLE_EQ(min->value(), c.nominal);
        EXPECT_DOUBLE_EQ(min->minimum(), 0.0);
        // Only the ending is compared, because the words before the unit depend on whether the
        // asymmetric box is ticked.
        EXPECT_TRUE(label(c.maxLabel)->text().endsWith(QString(" (%1)").arg(QString::fromUtf8(c.unit))));
        EXPECT_EQ(label(c.minLabel)->text(), QString::fromUtf8(c.minLabelText));
    }
    EXPECT_EQ(label("lblVoltageIlkMax")->text(), "VoltageBounds (kV)");
    box("chkAVBND")->click();
    EXPECT_EQ(label("lblVoltageIlkMax")->text(), "VoltageInterlockMaxSet (kV)");
    box("chkACBND")->click();
    EXPECT_EQ(label("lblCurrentIlkMax")->text(), QString::fromUtf8("CurrentInterlockMaxSet (\u00b5A)"));
}

TEST_F(ChannelBoundsTest, TogglingAnAsymmetricBoxSendsTheControlWordAtOnce)
{
    // The bounds bits are clear in this word, so the report toggles no box and sends nothing; the
    // spy then counts just the clicks.
    dialog_.updateChannelControl(serial, 6, 0x0008);
    box("chkAVBND")->click();
    EXPECT_TRUE(spin("spbVoltageIlkMin")->isEnabled());
    EXPECT_TRUE(label("lblVoltageIlkMin")->isEnabled());
    EXPECT_FALSE(spin("spbCurrentIlkMin")->isEnabled());
    ASSERT_EQ(control_.size(), 1);
    EXPECT_EQ(control_[0][0].value<quint16>(), 6);
    // The click adds bit 11 to the reported word: 0x0008 | 0x0800 = 0x0808. Bit 3 has no box here
    // and must survive.
    EXPECT_EQ(control_[0][1].value<quint16>(), 0x0808);
    box("chkACBND")->click();
    box("chkAVBND")->click();
    ASSERT_EQ(control_.size(), 3);
    // The current box adds bit 10, giving 0x0C08; unticking the voltage box then takes bit 11 away
    // and leaves 0x0408.
    EXPECT_EQ(control_[1][1].value<quint16>(), 0x0C08);
    EXPECT_EQ(control_[2][1].value<quint16>(), 0x0408);
    EXPECT_FALSE(spin("spbVoltageIlkMin")->isEnabled());
    EXPECT_TRUE(bounds_.isEmpty());
}

TEST_F(ChannelBoundsTest, ReportedBoundsBitsSetTheBoxesAndAreSentBackOncePerChangedBox)
{
    dialog_.updateChannelControl(serial, 2, 0x0C01);
    EXPECT_TRUE(box("chkAVBND")->isChecked());
    EXPECT_TRUE(box("chkACBND")->isChecked());
    // Two boxes change, so two words go out. Both carry the full 0x0C01 rather than 0x0801 first,
    // which means the reported word has to be kept before the first box is toggled.
    ASSERT_EQ(control_.size(), 2);
    for (const auto& call : control_) {
        EXPECT_EQ(call[0].value<quint16>(), 2);
        EXPECT_EQ(call[1].value<quint16>(), 0x0C01);
    }
    dialog_.updateChannelControl(serial, 2, 0x0C03);  // other bits only
    EXPECT_EQ(control_.size(), 2);
    // Bit 11 goes from 1 to 0 while bit 10 stays, so one box changes and one more word is sent.
    dialog_.updateChannelControl(serial, 2, 0x0403);
    EXPECT_FALSE(box("chkAVBND")->isChecked());
    ASSERT_EQ(control_.size(), 3);
    EXPECT_EQ(control_[2][1].value<quint16>(), 0x0403);
}

TEST_F(ChannelBoundsTest, TheBoxesFollowOnlyAReportedBitThatDiffersFromTheLastOneTheyFollowed)
{
    dialog_.updateChannelControl(serial, 1, 0x0000);
    box("chkAVBND")->click();                         // operator: asymmetric
    dialog_.updateChannelControl(serial, 1, 0x0800);  // device took it
    dialog_.updateChannelControl(serial, 1, 0x0000);  // and reports it cleared again
    // The last bit the box followed is still the 0 from the first report, as the echo of the click
    // did not count as followed. This 0 therefore equals it and leaves the box ticked.
    EXPECT_TRUE(box("chkAVBND")->isChecked());
    dialog_.updateChannelControl(serial, 1, 0x0800);  // differs from the bit last followed
    EXPECT_TRUE(box("chkAVBND")->isChecked());
    dialog_.updateChannelControl(serial, 1, 0x0000);
    // The 0x0800 just before was followed, so this 0 now differs from it and unticks the box.
    EXPECT_FALSE(box("chkAVBND")->isChecked());
}

TEST_F(ChannelBoundsTest, SetBoundsSendsTheFieldsAndTheBoxesForTheKeptChannel)
{
    setBounds()->click();
    ASSERT_EQ(bounds_.size(), 1);
    // Until a report names a channel, the request carries -1.
    EXPECT_EQ(bounds_[0][0].toInt(), -1);
    EXPECT_FALSE(bounds_[0][1].toBool());

    // The nominals come first because they set the ranges; a value reported before them could be
    // clamped to a smaller range.
    dialog_.updateChannelVoltageNominal(serial, 4, 3000.0f, "V");
    dialog_.updateChannelCurrentNominal(serial, 4, 4.0f, "mA");
    // Bit 10 is set and bit 11 is clear, hence the false voltage flag and the true current flag in
    // the request.
    dialog_.updateChannelControl(serial, 4, 0x0400);
    dialog_.updateChannelVoltageInterlockMaxSet(serial, 4, 2500.5f, "V");
    dialog_.updateChannelVoltageInterlockMinSet(serial, 4, 100.0f, "V");  // sent, though its field is off
    dialog_.updateChannelCurrentInterlockMaxSet(serial, 4, 3.125f, "mA");
    dialog_.updateChannelCurrentInterlockMinSet(serial, 4, 0.5f, "mA");
    setBounds()->click();
    ASSERT_EQ(bounds_.size(), 2);
    const QList<QVariant>& sent = bounds_[1];
    EXPECT_EQ(sent[0].toInt(), 4);
    EXPECT_FALSE(sent[1].toBool());
    EXPECT_FLOAT_EQ(sent[2].toFloat(), 2500.5f);
    EXPECT_FLOAT_EQ(sent[3].toFloat(), 100.0f);
    EXPECT_TRUE(sent[4].toBool());
    EXPECT_FLOAT_EQ(sent[5].toFloat(), 3.125f);
    EXPECT_FLOAT_EQ(sent[6].toFloat(), 0.5f);
}

TEST_F(ChannelBoundsTest, AReportedInterlockValueIsShownOnceAndClampedToTheRange)
{
    dialog_.updateChannelVoltageNominal(serial, 0, 1000.0f, "V");
    dialog_.updateChannelVoltageInterlockMaxSet(serial, 0, 5000.0f, "V");
    // 5000 lies above the range, so the field shows its maximum, 1000 * 1.01 = 1010.
    EXPECT_DOUBLE_EQ(spin("spbVoltageIlkMax")->value(), 1010.0);
    spin("spbVoltageIlkMax")->setValue(900.0);  // the operator's edit
    dialog_.updateChannelVoltageInterlockMaxSet(serial, 0, 5000.0f, "V");
    // The repeated 5000 is compared with the last reported value, not with the 900 on screen, so
    // the edit stays.
    EXPECT_DOUBLE_EQ(spin("spbVoltageIlkMax")->value(), 900.0);
    dialog_.updateChannelVoltageInterlockMaxSet(serial, 0, 950.0f, "V");
    EXPECT_DOUBLE_EQ(spin("spbVoltageIlkMax")->value(), 950.0);
}

TEST_F(ChannelBoundsTest, ANewChannelRenamesTheWindowAndTheHeading)
{
    dialog_.updateChannelControl(serial, 12, 0);
    EXPECT_EQ(dialog_.windowTitle(), "Channel 12 Voltage / Current Bounds");
    EXPECT_EQ(label("lblChannel")->text(), "Voltage and Current Bounds for Channel 12");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&dialog_, &change);
    // Setting the texts again brings back the form's own title without a number, and the heading
    // keeps no channel until a new one is reported.
    EXPECT_EQ(dialog_.windowTitle(), "Channel Voltage / Current Bounds");
    EXPECT_EQ(label("lblVoltageIlkMax")->text(), "VoltageInterlockMaxSet (V)");
    dialog_.updateChannelControl(serial, 13, 0);
    EXPECT_EQ(label("lblChannel")->text(), "Voltage and Current Bounds for Channel 13");
}

}  // namespace
