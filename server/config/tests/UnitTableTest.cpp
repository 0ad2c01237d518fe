/*
 * Checks how the unit table gives each device class its digits, unit and factor, separately for
 * voltage and current. The table is read as a sequence of blocks: "[voltage]" starts one,
 * "[current]" switches to the current lines and "[end]" closes it. Classes without a usable line
 * keep the defaults, so a test recognises a skipped line by 53 digits or by the units V and mA.
 */
#include "ConfigFixture.h"

class UnitTableTest : public ConfigFixture {
protected:
    void writeTable(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\r\n";
        write("cfg/res.cfg", text);
    }
};

TEST_F(UnitTableTest, DefaultsWithoutFile)
{
    auto config = load();
    for (int deviceClass : {0, 24, 255}) {
        EXPECT_EQ(config->voltageDigits(deviceClass), 53);
        EXPECT_EQ(config->voltageUnit(deviceClass), "V");
        EXPECT_FLOAT_EQ(config->voltageFactor(deviceClass), 1.0f);
        EXPECT_EQ(config->currentDigits(deviceClass), 53);
        EXPECT_EQ(config->currentUnit(deviceClass), "mA");
        EXPECT_FLOAT_EQ(config->currentFactor(deviceClass), 1e-3f);
    }
    // A missing unit table is accepted without a beep, unlike a missing ini file.
    EXPECT_EQ(sink.beeps, 1);  // the missing ini file only
}

TEST_F(UnitTableTest, BlocksGiveDigitsExponentsAndUnits)
{
    // The micro sign is given once as the single byte B5 and once as the UTF-8 pair C2 B5; both
    // must come out as the pair, with the factor 1e-6. The literals are split before "A" because a
    // hex escape would take that letter as another digit.
    writeTable({"; unit table", "[voltage]", "class 24 digits 5 kV", "class 2 digits 4 V",
                "class 25 digits 6 mV", "[current]", "class 24 digits 4 mA",
                "class 2 digits 3 \xB5"
                "A",
                "class 3 digits 4 nA",
                "class 5 digits 2 \xC2\xB5"
                "A",
                "class 6 digits 7 A", "[end]"});
    auto config = load();
    struct Row {
        int cls;
        int digits;
        const char* unit;
        float factor;
    };
    // Class 3 has only a current line, so its voltage row expects the defaults; class 25 is the
    // reverse case among the current rows.
    const Row voltage[] = {{24, 5, "kV", 1e3f}, {2, 4, "V", 1.0f}, {25, 6, "mV", 1e-3f}, {3, 53, "V", 1.0f}};
    for (const auto& r : voltage) {
        SCOPED_TRACE(r.cls);
        EXPECT_EQ(config->voltageDigits(r.cls), r.digits);
        EXPECT_EQ(config->voltageUnit(r.cls), r.unit);
        EXPECT_FLOAT_EQ(config->voltageFactor(r.cls), r.factor);
    }
    const Row current[] = {{24, 4, "mA", 1e-3f},
                           {2, 3,
                            "\xC2\xB5"
                            "A",
                            1e-6f},
                           {3, 4, "nA", 1e-9f},
                           {5, 2,
                            "\xC2\xB5"
                            "A",
                            1e-6f},
                           {6, 7, "A", 1.0f},
                           {25, 53, "mA", 1e-3f}};
    for (const auto& r : current) {
        SCOPED_TRACE(r.cls);
        EXPECT_EQ(config->currentDigits(r.cls), r.digits);
        EXPECT_EQ(config->currentUnit(r.cls), r.unit);
        EXPECT_FLOAT_EQ(config->currentFactor(r.cls), r.factor);
    }
}

TEST_F(UnitTableTest, FirstLineAfterVoltageIsAlwaysAVoltageLine)
{
    // The voltage block holds at least one data line, so an immediate
    // "[current]" is read as a (useless) voltage line and the block runs on.
    writeTable(
        {"[voltage]", "[current]", "class 7 digits 4 kV", "[current]", "class 7 digits 2 nA", "[end]"});
    auto config = load();
    // Had the first "[current]" switched blocks, the kV line would have counted as a current line
    // and class 7 would still show V here.
    EXPECT_EQ(config->voltageUnit(7), "kV");
    EXPECT_EQ(config->currentUnit(7), "nA");
    EXPECT_EQ(config->currentDigits(7), 2);
}

TEST_F(UnitTableTest, OddShapesAreSurvivedAndPassedOver)
{
    writeTable({"[current]", "class 1 digits 1 nA",  // no voltage block yet: words only
                "[voltage]", "digits 4 kV", "class 8 digits", "class 99999999999 digits 3 kV",
                "class 300 digits 6 kV",  // 300 mod 256 = 44
                "class 9 digits 4 kV" + std::string(40, ' ') + "class 10 digits 4 kV", "[current]",
                "class 8 digits 2 nA"});  // the file ends inside the block
    auto config = load();
    EXPECT_EQ(config->currentUnit(1), "mA");
    // "class 8 digits" lacks the number and the unit, so the voltage default stays.
    EXPECT_EQ(config->voltageUnit(8), "V");
    EXPECT_EQ(config->voltageDigits(44), 6);
    EXPECT_EQ(config->voltageUnit(44), "kV");
    // A line longer than 38 characters: its rest is dropped, not read as another line.
    EXPECT_EQ(config->voltageUnit(9), "kV");
    // The first entry and the blanks take 19 + 40 = 59 characters, so the text for class 10 lies
    // wholly in the dropped rest.
    EXPECT_EQ(config->voltageUnit(10), "V");
    // The line counts although no "[end]" follows: values are not held back until the block is
    // closed.
    EXPECT_EQ(config->currentUnit(8), "nA");
}

TEST_F(UnitTableTest, WordsAfterTheEndStartANewBlock)
{
    // Text after the keyword on the "[voltage]" line does no harm. The first current block is
    // empty and "[end]" still closes it, whereas the line right after "[voltage]" is taken as data
    // whatever it says.
    writeTable({"[voltage] ignored", "class 1 digits 4 kV", "[current]", "[end]", "some words", "[voltage]",
                "class 2 digits 3 mV", "[current]", "class 2 digits 3 nA", "[end]"});
    auto config = load();
    EXPECT_EQ(config->voltageUnit(1), "kV");
    EXPECT_EQ(config->voltageUnit(2), "mV");
    EXPECT_EQ(config->currentUnit(2), "nA");
}

TEST_F(UnitTableTest, DataLinesAreCutAfter38Characters)
{
    // "kV" ends at character 38 (read in full) or at character 39 (its 'V' is dropped).
    const std::string head = "class 11 digits 4";
    const std::string within = head + std::string(19, ' ') + "kV";
    const std::string beyond = "class 12 digits 4" + std::string(20, ' ') + "kV";
    // The limit applies to the text without its line end: writeTable adds CR LF to these 38
    // characters, and the unit must still be read in full.
    ASSERT_EQ(within.size(), 38u);
    ASSERT_EQ(beyond.size(), 39u);
    writeTable({"[voltage]", within, beyond, "[current]", "[end]"});
    auto config = load();
    EXPECT_EQ(config->voltageUnit(11), "kV");
    EXPECT_EQ(config->voltageUnit(12), "V");
    // What is left of the unit is "k", which falls back to V, but the digits before it are still
    // used: 4 and not the default 53.
    EXPECT_EQ(config->voltageDigits(12), 4);
}
