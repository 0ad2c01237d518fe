// The module profile file: what a save writes (keys, number forms, groups)
// and what a load makes of a file, with its listing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "FakeDevices.h"
#include "client/device/DeviceUnits.h"
#include "client/procedures/ModuleProfile.h"

namespace {

using fakes::FakeModule;

// The default locale writes ',' as its decimal point: the file must not.
class GermanLocale {
public:
    // The default locale belongs to the whole process, so it is changed only for the life of this
    // object and put back by the destructor, also when a test returns early.
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(previous_); }

private:
    // A default-constructed QLocale is the current default. As a member it is built before the
    // constructor's body runs, so it holds the old locale and not the German one.
    QLocale previous_;
};

// Each test gets a temporary folder of its own, writes or saves a profile there and loads it
// against a FakeModule, whose values_ stand for what the hardware would answer.
class ProfileFile : public ::testing::Test {
protected:
    QString path(const QString& name = "profile.txt") const { return dir_.path() + "/" + name; }

    // Gives an empty text when the file cannot be opened, so a missing file and an empty one look
    // alike here.
    QString fileText(const QString& name = "profile.txt") const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // Replaces the whole file. A failed assertion in here leaves only this helper, not the test
    // that called it, but the test is marked as failed.
    void writeFile(const QByteArray& text, const QString& name = "profile.txt")
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }

    // Saves and expects success.
    void save(FakeModule& module, const QString& name = "profile.txt") const
    {
        // An empty text from ModuleProfile::save means success; otherwise it is the reason for the
        // failure.
        EXPECT_EQ(ModuleProfile::save(module, path(name)), QString());
    }

    LoadedProfile load(FakeModule& module, const QString& name = "profile.txt") const
    {
        return ModuleProfile::load(path(name), module);
    }

    // A module of `channels` channels, V and A, whose nominal and hardware
    // nominal values are 3000 V and 0.003 A.
    static void prepare(FakeModule& module, int channels)
    {
        module.values_["GetModuleChannelNumber"] = channels;
        // Set explicitly because a FakeModule left alone reports mA, as the save of an otherwise
        // filled module shows.
        module.values_["currentUnit"] = "A";
        module.values_["GetModuleAdcSamplesPerSecond"] = 500;
        module.values_["GetModuleDigitalFilter"] = 64;
        // A key with "/n" holds the answer for channel n. The nominal values are what a save
        // writes as VoltageMaxSet and CurrentMaxSet, the hardware nominal values are the limits a
        // load checks against.
        for (int n = 0; n < channels; ++n) {
            for (const char* key : {"GetChannelVoltageNominal/%1", "GetChannelVoltageHardwareNominal/%1"})
                module.values_[QString(key).arg(n)] = 3000.0f;
            for (const char* key : {"GetChannelCurrentNominal/%1", "GetChannelCurrentHardwareNominal/%1"})
                module.values_[QString(key).arg(n)] = 0.003f;
        }
    }

    // The text of one group of an ini file, from its heading to the next.
    static QStringList groupLines(const QString& text, const QString& group)
    {
        // Collects the lines that follow the wanted heading until another heading comes. Comment
        // lines are kept and empty lines are dropped; a group that is not in the text gives an
        // empty list, and one that appears twice gives the lines of both.
        QStringList lines;
        bool inside = false;
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith('['))
                inside = line == "[" + group + "]";
            else if (inside)
                lines << line;
        }
        return lines;
    }

    QTemporaryDir dir_;
};

// Gives each module key and each key of channel 1 a value of its own, so that a swapped key shows.
// Channel 0 is left to the fake's defaults. The values also exercise the number forms: the top bit
// of a 32-bit mask, and a voltage with more decimals than the file keeps.
void fillModule(FakeModule& module)
{
    auto& v = module.values_;
    v["GetModuleControl"] = 0x00AB;
    v["GetModuleEventMask"] = 0xBEEF;
    v["GetModuleEventChannelMask"] = 0x0000FFFFu;
    v["GetModuleEventGroupMask"] = 0x80000001u;
    v["GetModuleRestartTime"] = 1500;
    v["GetModuleAdcSamplesPerSecond"] = 50;
    v["GetModuleDigitalFilter"] = 16;
    v["GetModuleVoltageRampSpeed"] = 2.5f;
    v["GetModuleCurrentRampSpeed"] = 1000.0f;
    v["GetModuleChannelNumber"] = 2;
    v["GetChannelControl/1"] = 0x0C08;
    v["GetChannelEventMask/1"] = 0x1;
    v["GetChannelVoltageSet/1"] = 1234.5678f;
    v["GetChannelCurrentSet/1"] = 0.0005f;
    v["GetChannelVoltageIlkMinSet/1"] = 10.0f;
    v["GetChannelVoltageIlkMaxSet/1"] = 2000.0f;
    v["GetChannelCurrentIlkMinSet/1"] = 0.0001f;
    v["GetChannelCurrentIlkMaxSet/1"] = 0.002f;
    v["GetChannelVoltageNominal/1"] = 3000.0f;
    v["GetChannelCurrentNominal/1"] = 0.003f;
    v["GetChannelVoltageHardwareNominal/1"] = 3000.0f;
    v["GetChannelCurrentHardwareNominal/1"] = 0.003f;
}

TEST_F(ProfileFile, SaveWritesEveryKeyInItsNumberFormWhateverTheLocale)
{
    // Has to exist before the save, and stays until the end of the test, so that the numbers are
    // written while ',' is the default decimal point.
    GermanLocale german;
    FakeModule module("can0.Module1");
    fillModule(module);
    save(module);

    const QString text = fileText();
    // Control words and event masks take four hexadecimal digits, the 32-bit masks eight, and ramp
    // speeds three decimals.
    EXPECT_EQ(groupLines(text, "Module"),
              QStringList({"Control=0x00AB", "EventMask=0xBEEF", "EventChannelMask=0x0000FFFF",
                           "EventGroupMask=0x80000001", "RestartTime=1500", "AdcSamples=50",
                           "DigitalFilter=16", "VoltageRampSpeed=2.500", "CurrentRampSpeed=1000.000",
                           "VoltageUnit=V", "CurrentUnit=mA"}));
    // Voltages are rounded to three decimals, so 1234.5678 becomes 1234.568. Currents take six,
    // since 0.0005 would be lost with three.
    EXPECT_EQ(
        groupLines(text, "Channel1"),
        QStringList({"Control=0x0C08", "EventMask=0x0001", "VoltageSet=1234.568", "CurrentSet=0.000500",
                     "VoltageIlkMinSet=10.000", "VoltageIlkMaxSet=2000.000", "CurrentIlkMinSet=0.000100",
                     "CurrentIlkMaxSet=0.002000", "VoltageMaxSet=3000.000", "CurrentMaxSet=0.003000"}));
    // All ten keys are written for a channel even where the test gave the module no values for it.
    EXPECT_EQ(groupLines(text, "Channel0").size(), 10);
    EXPECT_TRUE(groupLines(text, "Channel2").isEmpty()) << "one group per channel of the module";
    // The closing line end matters to the loader, which takes a file whose last line has none as
    // cut short.
    EXPECT_TRUE(text.endsWith("\n"));
}

TEST_F(ProfileFile, SaveOverAnotherProfileKeepsWhatItDoesNotWrite)
{
    FakeModule wide("can0.Module1");
    fakes::makeConnected(wide, 1234, 32);
    wide.values_["GetChannelVoltageSet/20"] = 20.0f;
    save(wide);
    // The old text is read before writeFile empties the file, so this puts the saved profile back
    // with a comment and a foreign group added at its end.
    writeFile(fileText().toUtf8() + "\n; kept as written\n[Notes]\nOwner = bench 3, \"room 2\"\n");

    FakeModule narrow("can0.Module2");
    fakes::makeConnected(narrow, 1235, 16);
    narrow.values_["GetChannelVoltageSet/3"] = 300.0f;
    // Saving 16 channels over 32 rewrites Channel0 to Channel15. The groups from Channel16 on
    // belong to no channel of this module and stay, which is why Channel20 still has its 20 V.
    save(narrow);

    const QString text = fileText();
    EXPECT_TRUE(groupLines(text, "Channel3").contains("VoltageSet=300.000"));
    EXPECT_TRUE(groupLines(text, "Channel20").contains("VoltageSet=20.000"));
    EXPECT_TRUE(groupLines(text, "Channel31").contains("CurrentMaxSet=0.000000"));
    EXPECT_EQ(text.count("[Channel3]"), 1) << "a group is written where it stands";
    // The foreign part must survive character for character, with the spaces around '=' and the
    // quotation marks that a parse and rewrite would easily lose.
    EXPECT_TRUE(text.endsWith("; kept as written\n[Notes]\nOwner = bench 3, \"room 2\"\n"))
        << text.toStdString();
}

TEST_F(ProfileFile, SavedProfileLoadsBackToTheModulesValues)
{
    FakeModule module("can0.Module1");
    fillModule(module);
    save(module);

    const LoadedProfile loaded = load(module);
    // CurrentRampSpeed is 1000 here, far above the 100 that a load otherwise allows. It passes
    // because the module already holds this very value.
    EXPECT_TRUE(loaded.refusals.isEmpty()) << loaded.refusals.join('\n').toStdString();
    const ModuleProfile& profile = loaded.profile;
    EXPECT_EQ(profile.control, 0x00AB);
    EXPECT_EQ(profile.eventMask, 0xBEEF);
    EXPECT_EQ(profile.eventChannelMask, 0x0000FFFFu);
    EXPECT_EQ(profile.eventGroupMask, 0x80000001u);
    EXPECT_EQ(profile.restartTime, 1500);
    EXPECT_EQ(profile.adcSamples, 50);
    EXPECT_EQ(profile.digitalFilter, 16);
    EXPECT_FLOAT_EQ(profile.voltageRampSpeed, 2.5f);
    EXPECT_FLOAT_EQ(profile.currentRampSpeed, 1000.0f);
    const ModuleProfile::Channel& channel = profile.channels[1];
    // Index 1 is the channel that fillModule filled; the index in channels is the number in the
    // group's name.
    EXPECT_EQ(channel.control, 0x0C08);
    EXPECT_EQ(channel.eventMask, 1);
    EXPECT_FLOAT_EQ(channel.voltageSet, 1234.568f) << "three decimals are kept";
    EXPECT_FLOAT_EQ(channel.currentSet, 0.0005f);
    EXPECT_FLOAT_EQ(channel.voltageIlkMinSet, 10.0f);
    EXPECT_FLOAT_EQ(channel.voltageIlkMaxSet, 2000.0f);
    EXPECT_FLOAT_EQ(channel.currentIlkMinSet, 0.0001f);
    EXPECT_FLOAT_EQ(channel.currentIlkMaxSet, 0.002f);
    EXPECT_FLOAT_EQ(channel.voltageMaxSet, 3000.0f);
    EXPECT_FLOAT_EQ(channel.currentMaxSet, 0.003f);
}

// A profile as the client wrote it before it recorded units: one channel.
const QByteArray kOneChannel =
    "[Channel0]\nControl=0x0C08\nCurrentIlkMaxSet=0.002\nCurrentIlkMinSet=0.0001\nCurrentMaxSet=0.003000\n"
    "CurrentSet=0.000500\nEventMask=0x0001\nVoltageIlkMaxSet=2000\nVoltageIlkMinSet=1.5\n"
    "VoltageMaxSet=3000.000\nVoltageSet=1000.000\n\n"
    "[Module]\nControl=0x00AB\nCurrentRampSpeed=12.5\nDigitalFilter=16\nEventChannelMask=0xFFFFFFFF\n"
    "EventGroupMask=0x10\nEventMask=0x1F\nRestartTime=250\nVoltageRampSpeed=2.500\n";

// With no unit recorded there is nothing to convert from, so the numbers are taken as they stand
// and listed with the units of the loading module.
TEST_F(ProfileFile, AProfileWithoutUnitsIsListedInTheModulesUnitsAsBefore)
{
    writeFile(kOneChannel);
    FakeModule module("can0.Module1");
    prepare(module, 1);
    const LoadedProfile loaded = load(module);
    EXPECT_TRUE(loaded.refusals.isEmpty()) << loaded.refusals.join('\n').toStdString();
    // The listing keeps its own fixed order, module first, although the file has Channel0 first
    // and its keys sorted by name. Numbers lose their trailing zeros, so 1000.000 is listed as
    // 1000, and AdcSamples is listed although the file has no such key.
    EXPECT_EQ(loaded.listing, QStringList({
                                  "Module.Control\t\t0x00ab",
                                  "Module.EventMask\t\t0x001f",
                                  "Module.EventChannelMask\t\t0xffffffff",
                                  "Module.EventGroupMask\t\t0x00000010",
                                  "Module.RestartTime (ms)\t\t250",
                                  "Module.AdcSamples (1/s)\t\t500",
                                  "Module.DigitalFilter\t\t16",
                                  "Module.VoltageRampSpeed (%)\t2.5",
                                  "Module.CurrentRampSpeed (%)\t12.5",
                                  "",
                                  "Channel0.Control\t\t0x0c08",
                                  "Channel0.EventMask\t\t0x0001",
                                  "Channel0.VoltageSet (V)\t\t1000",
                                  "Channel0.CurrentSet (A)\t\t0.0005",
                                  "Channel0.VoltageIlkMinSet (V)\t1.5",
                                  "Channel0.VoltageIlkMaxSet (V)\t2000",
                                  "Channel0.CurrentIlkMinSet (A)\t0.0001",
                                  "Channel0.CurrentIlkMaxSet (A)\t0.002",
                                  "Channel0.VoltageMaxSet (V)\t\t3000",
                                  "Channel0.CurrentMaxSet (A)\t0.003",
                              }));

    // A module shown in kV and mA takes the same numbers, and says so.
    module.values_["voltageUnit"] = "kV";
    module.values_["currentUnit"] = "mA";
    // The limit is again 3000, now meant in kV, so the unconverted 1000 still lies below it.
    module.values_["GetChannelVoltageHardwareNominal/0"] = 3000.0f;
    const LoadedProfile shown = load(module);
    EXPECT_FLOAT_EQ(shown.profile.channels[0].voltageSet, 1000.0f);
    // Entries 0 to 8 are the module's nine lines and 9 is the empty line. Control and EventMask of
    // channel 0 follow at 10 and 11, which puts its set voltage at 12 and its set current at 13.
    EXPECT_EQ(shown.listing[12], QString("Channel0.VoltageSet (kV)\t\t1000"));
    EXPECT_EQ(shown.listing[13], QString("Channel0.CurrentSet (mA)\t\t0.0005"));
}

TEST_F(ProfileFile, UnitsAreRecordedAndValuesConvertedIntoTheLoadingModulesUnits)
{
    FakeModule source("can0.Module1");
    prepare(source, 1);
    source.values_["voltageUnit"] = "kV";
    source.values_["currentUnit"] = "mA";
    source.values_["GetChannelVoltageSet/0"] = 1.5f;
    source.values_["GetChannelCurrentSet/0"] = 0.5f;
    // Saved as VoltageMaxSet and CurrentMaxSet in the source's units, 3 kV and 1 mA, so the limits
    // take part in the conversion as well.
    source.values_["GetChannelVoltageNominal/0"] = 3.0f;
    source.values_["GetChannelCurrentNominal/0"] = 1.0f;
    save(source);
    EXPECT_TRUE(groupLines(fileText(), "Module").contains("VoltageUnit=kV"));
    EXPECT_TRUE(groupLines(fileText(), "Module").contains("CurrentUnit=mA"));

    // One loading module's units and what the saved 1.5 kV and 0.5 mA must become in them: 1500 V
    // and 0.0005 A, the same numbers again, or 500 microamperes. The micro sign is given as UTF-8
    // bytes, and the literal is split after it because the A that follows would otherwise be read
    // as another hexadecimal digit.
    const struct {
        const char* voltageUnit;
        const char* currentUnit;
        float voltageSet, currentSet, voltageNominal, currentNominal;
        const char* voltageLine;
        const char* currentLine;
    } cases[] = {
        {"V", "A", 1500.0f, 0.0005f, 3000.0f, 0.001f, "Channel0.VoltageSet (V)\t\t1500",
         "Channel0.CurrentSet (A)\t\t0.0005"},
        {"kV", "mA", 1.5f, 0.5f, 3.0f, 1.0f, "Channel0.VoltageSet (kV)\t\t1.5",
         "Channel0.CurrentSet (mA)\t\t0.5"},
        {"kV",
         "\xC2\xB5"
         "A",
         1.5f, 500.0f, 3.0f, 1000.0f, "Channel0.VoltageSet (kV)\t\t1.5",
         "Channel0.CurrentSet (\xC2\xB5"
         "A)\t\t500"},
    };
    for (const auto& c : cases) {
        FakeModule target("can0.Module2");
        prepare(target, 1);
        target.values_["voltageUnit"] = QString::fromUtf8(c.voltageUnit);
        target.values_["currentUnit"] = QString::fromUtf8(c.currentUnit);
        // The limits are given in the loading module's units, since values are checked after
        // conversion. With the 0.003 that prepare sets, the 500 microamperes of the last case
        // would be refused.
        target.values_["GetChannelVoltageHardwareNominal/0"] = c.voltageNominal;
        target.values_["GetChannelCurrentHardwareNominal/0"] = c.currentNominal;
        const LoadedProfile loaded = load(target);
        EXPECT_TRUE(loaded.refusals.isEmpty()) << c.voltageUnit << loaded.refusals.join('\n').toStdString();
        const ModuleProfile::Channel& channel = loaded.profile.channels[0];
        EXPECT_FLOAT_EQ(channel.voltageSet, c.voltageSet) << c.voltageUnit;
        EXPECT_FLOAT_EQ(channel.currentSet, c.currentSet) << c.currentUnit;
        // The converted maximum equals the hardware limit exactly, so this also shows that a value
        // on the limit is accepted.
        EXPECT_FLOAT_EQ(channel.voltageMaxSet, c.voltageNominal) << c.voltageUnit;
        EXPECT_FLOAT_EQ(channel.currentMaxSet, c.currentNominal) << c.currentUnit;
        EXPECT_TRUE(loaded.listing.contains(QString::fromUtf8(c.voltageLine))) << c.voltageLine;
        EXPECT_TRUE(loaded.listing.contains(QString::fromUtf8(c.currentLine))) << c.currentLine;
    }
}

TEST_F(ProfileFile, AChannelInAnotherUnitIsSavedInTheUnitsTheFileRecords)
{
    FakeModule module("can0.Module1");
    prepare(module, 2);
    // The unit for the module as a whole, which is the one the file records; a key with a channel
    // number overrides it for that channel alone.
    module.values_["voltageUnit"] = "kV";
    module.values_["voltageUnit/1"] = "V";  // a controller unit of its own
    module.values_["GetChannelVoltageSet/1"] = 1500.0f;
    save(module);
    // The file has one voltage unit for all channels. Channel 1 reports 1500 in V, so it is
    // written as 1.500 to be right under the recorded kV.
    EXPECT_TRUE(groupLines(fileText(), "Channel1").contains("VoltageSet=1.500"));
}

TEST_F(ProfileFile, UnitsThatCannotBeToldAreNeverGuessed)
{
    FakeModule module("can0.Module1");
    prepare(module, 1);
    // An identical copy to compare with, since the refused save below must not change a character
    // of profile.txt.
    writeFile("[Module]\nVoltageUnit=V\n[Channel0]\nVoltageSet=1\n", "before.txt");
    writeFile("[Module]\nVoltageUnit=V\n[Channel0]\nVoltageSet=1\n");

    module.values_["voltageUnit"] = "";  // the server's unit could not be read
    EXPECT_EQ(ModuleProfile::save(module, path()),
              QString("The module's voltage and current units are not known."));
    EXPECT_EQ(fileText(), fileText("before.txt")) << "left as it was";
    // The file names its unit, but without the module's own there is no unit to convert into, so
    // the load is refused with this one reason.
    EXPECT_EQ(load(module).refusals,
              QStringList{"The module's units are not known: the profile's values cannot be converted."});

    // The module's unit is known again, so what is refused from here on is the unit in the file.
    module.values_["voltageUnit"] = "V";
    // A current unit under the voltage key is as wrong as an unknown word, and quotation marks are
    // not stripped, so even "V" in quotes is no unit.
    for (const char* unit : {"furlong", "%", "mA", "\"V\""}) {
        writeFile(QByteArray("[Module]\nVoltageUnit=") + unit + "\n[Channel0]\n");
        const QStringList refusals = load(module).refusals;
        // Must hold before refusals[0] is used. It also shows that a bad unit gives one reason and
        // not a further one for each value.
        ASSERT_EQ(refusals.size(), 1) << unit;
        EXPECT_TRUE(refusals[0].startsWith("Module.VoltageUnit ")) << refusals[0].toStdString();
        EXPECT_TRUE(refusals[0].endsWith(" is not a voltage unit.")) << refusals[0].toStdString();
    }
}

TEST_F(ProfileFile, LoadConvertsTextsByTheirPrefixAndRefusesWhatDoesNotConvertOrFit)
{
    // The same text goes to three keys of different types, so one row shows each conversion.
    // 0x12345 keeps its low 16 bits in the control word, giving 0x2345, but fits the mask whole.
    // 0xFFFFFFFF fits only the unsigned mask and gives 0 elsewhere; -2 gives 0 only in the mask. A
    // value that converts but is out of range is still stored, and refused besides.
    const struct {
        const char* text;
        quint16 control;    // the module control word, kept in 16 bits
        quint32 groupMask;  // an unsigned 32-bit mask
        qint32 restartTime;
        const char* refusal;  // for Control, if any
    } cases[] = {
        {"0x1F", 0x1F, 0x1F, 0x1F, nullptr},
        {"017", 15, 15, 15, nullptr},  // a leading 0: octal
        {"42", 42, 42, 42, nullptr},
        {"0x12345", 0x2345, 0x12345, 0x12345, "Module.Control 0x12345 is outside 0x0000...0xffff."},
        {"0xFFFFFFFF", 0, 0xFFFFFFFFu, 0, "Module.Control \"0xFFFFFFFF\" is not a number."},
        {"-2", 0xFFFE, 0, -2, "Module.Control -2 is outside 0x0000...0xffff."},
        {"0x", 0, 0, 0, "Module.Control \"0x\" is not a number."},
        {"ten", 0, 0, 0, "Module.Control \"ten\" is not a number."},
        {"", 0, 0, 0, "Module.Control \"\" is not a number."},
    };
    FakeModule module("can0.Module1");
    // With no channels the load asks for no channel group, so the file needs only [Module].
    prepare(module, 0);
    for (const auto& c : cases) {
        writeFile(QByteArray("[Module]\nControl=") + c.text + "\nEventGroupMask=" + c.text +
                  "\nRestartTime=" + c.text + "\n");
        const LoadedProfile loaded = load(module);
        EXPECT_EQ(loaded.profile.control, c.control) << c.text;
        EXPECT_EQ(loaded.profile.eventGroupMask, c.groupMask) << c.text;
        EXPECT_EQ(loaded.profile.restartTime, c.restartTime) << c.text;
        if (c.refusal) {
            ASSERT_FALSE(loaded.refusals.isEmpty()) << c.text;
            // Control is reported before the other keys, so its refusal comes first. More may
            // follow: 0x12345 is 74565, which is also too large for RestartTime.
            EXPECT_EQ(loaded.refusals[0], QString(c.refusal));
        } else {
            EXPECT_TRUE(loaded.refusals.isEmpty()) << c.text;
        }
    }
}

TEST_F(ProfileFile, ValuesThatAreNotPlainNumbersAreListedAsNotConvertedAndRefused)
{
    FakeModule module("can0.Module1");
    prepare(module, 1);
    // What a lenient reader might let through: a decimal comma, the special values of floating
    // point, 1e39, which is beyond the range of a float, a quoted number, and the @ forms in which
    // QSettings stores other types. They all count as plain text that is no number.
    const char* texts[] = {
        "1,5",
        "abc",
        "nan",
        "inf",
        "-inf",
        "1e39",
        "\"12.5\"",
        "@ByteArray(12)",
        // A stored variant that claims 2^31 list entries.
        "@Variant(\\x0\\x0\\x0\\xb\\x7f\\xff\\xff\\xff)",
        "@Variant(\\0\\0\\0\\x87\\x41\\x20\\0\\0)",
    };
    for (const char* text : texts) {
        writeFile(QByteArray("[Module]\n[Channel0]\nVoltageSet=") + text + "\n");
        const LoadedProfile loaded = load(module);
        // A refused text gives 0 and not the part that could be read: "1,5" must not become 1.
        EXPECT_EQ(loaded.profile.channels[0].voltageSet, 0.0f) << text;
        // The line stays in the listing, marked, so that the 0 is not mistaken for a value from
        // the file.
        EXPECT_TRUE(loaded.listing.contains("Channel0.VoltageSet (V)\t\t0 (not converted)")) << text;
        ASSERT_EQ(loaded.refusals.size(), 1) << text;
        EXPECT_TRUE(loaded.refusals[0].startsWith("Channel0.VoltageSet \""))
            << loaded.refusals[0].toStdString();
        EXPECT_TRUE(loaded.refusals[0].endsWith("\" is not a number.")) << loaded.refusals[0].toStdString();
    }
}

TEST_F(ProfileFile, FilesThatAreNotProfilesAreRefusedWithNothingListed)
{
    // The literal is split because E and F are hexadecimal digits and would be drawn into the \x7F
    // before them. The length of 7 counts the bytes in front of the generated ones.
    QByteArray garbage("\x7F"
                       "ELF\x02\x01\x01",
                       7);
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 7919 + 13) % 256);
    // In order for a module with one channel. The cases cut it short, re-encode it, or load it as
    // it is into a module with two channels.
    const QByteArray valid = "[Module]\nControl=0x0000\n[Channel0]\nVoltageSet=100.000\n";
    // The byte order mark of little-endian UTF-16; each ASCII character is then followed by a zero
    // byte, and it is those bytes that are no text.
    QByteArray utf16("\xFF\xFE");
    for (char c : valid)
        utf16 += QByteArray(1, c) + '\0';
    QByteArray huge;
    // Adds 24 bytes at a time until the text just exceeds 1 MiB, at 1048584 bytes. Its lines are
    // well formed, so only the size can be the reason for the refusal.
    while (huge.size() <= 1024 * 1024)
        huge += "[Module]\nControl=0x0000\n";

    // The file cut short ends in "VoltageSet=100.", which would still read as a number; the
    // missing line end is the only sign that something is gone. The long line has 5008 characters,
    // 8 for "Control=" and 5000 zeros.
    const struct {
        const char* what;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"empty", "", "The file is empty."},
        {"blank", " \n\r\n\t\n", "The file is empty."},
        {"binary", garbage, "Line 1 holds bytes that are not text: this is not a profile."},
        {"UTF-16", utf16, "Line 1 holds bytes that are not text: this is not a profile."},
        {"huge", huge, "The file is larger than 1024 KiB."},
        {"long line", "[Module]\nControl=" + QByteArray(5000, '0') + "\n",
         "Line 2 is longer than 4096 characters."},
        {"cut short", valid.left(valid.size() - 4),
         "The file ends inside line 4: it may have been cut short."},
        {"no line", "[Module]\nControl 0x0000\n",
         "Line 2 is neither a [group] heading nor a key=value line."},
        {"bad heading", "[Module\n", "Line 1 is not a [group] heading."},
        {"no key", "[Module]\n=5\n", "Line 2 is neither a [group] heading nor a key=value line."},
        {"other groups", "[Other]\nKey=1\n", "The file has no group [Module]: it is not a module profile."},
        {"only Module", "[Module]\nEventMask=0x0000\n",
         "The file has no group [Channel0], and the module has 2 channels."},
        {"one channel short", valid, "The file has no group [Channel1], and the module has 2 channels."},
    };
    FakeModule module("can0.Module1");
    // Two channels, so that a file with only [Channel0] is one short.
    prepare(module, 2);
    for (const auto& c : cases) {
        writeFile(c.bytes);
        const LoadedProfile loaded = load(module);
        // The list must hold this reason alone: the first thing that shows the file to be no
        // profile ends the load, with no refusals of single values after it.
        EXPECT_EQ(loaded.refusals, QStringList{c.reason}) << c.what;
        EXPECT_TRUE(loaded.listing.isEmpty()) << c.what;
    }
}

TEST_F(ProfileFile, LineEndsOfEveryKindAndAByteOrderMarkReadAlike)
{
    FakeModule module("can0.Module1");
    prepare(module, 1);
    for (const char* end : {"\n", "\r\n", "\r"}) {
        for (const char* start : {"", "\xEF\xBB\xBF"}) {
            // Also covers the small liberties of a file edited by hand: spaces around '=' and
            // after the value, a comment line and an empty line at the end.
            writeFile(QByteArray(start) + "[Module]" + end + "Control = 0x1000 " + end + "; a comment" + end +
                      "[Channel0]" + end + "VoltageSet=12.5" + end + "VoltageMaxSet=3000" + end + end);
            const LoadedProfile loaded = load(module);
            EXPECT_TRUE(loaded.refusals.isEmpty()) << loaded.refusals.join('\n').toStdString();
            EXPECT_EQ(loaded.profile.control, 0x1000);
            EXPECT_FLOAT_EQ(loaded.profile.channels[0].voltageSet, 12.5f);
        }
    }
}

TEST_F(ProfileFile, MissingKeysGiveTheirDefaultsAndTheLastOfARepeatedKeyCounts)
{
    // [Module] comes twice, and its keys count as one group wherever they stand. Within a group
    // the later line wins, so Control is 2 and VoltageSet is 2.
    writeFile("[Module]\n[Channel0]\nVoltageSet=1\nVoltageSet=2\n[Module]\nControl=0x0001\nControl=0x0002\n");
    FakeModule module("can0.Module1");
    prepare(module, 1);
    const LoadedProfile loaded = load(module);
    const ModuleProfile& profile = loaded.profile;
    // For the two keys that the file lacks, the load gives the same figures as the prepared module
    // reports. The ramp speeds and the channel's maximum have defaults of their own, 1, 50 and 0.
    EXPECT_EQ(profile.adcSamples, 500);
    EXPECT_EQ(profile.digitalFilter, 64);
    EXPECT_FLOAT_EQ(profile.voltageRampSpeed, 1.0f);
    EXPECT_FLOAT_EQ(profile.currentRampSpeed, 50.0f);
    EXPECT_EQ(profile.control, 0x0002);
    EXPECT_FLOAT_EQ(profile.channels[0].voltageSet, 2.0f);
    EXPECT_EQ(profile.channels[0].voltageMaxSet, 0.0f);
    EXPECT_TRUE(loaded.listing.contains("Module.AdcSamples (1/s)\t\t500"));
    EXPECT_TRUE(loaded.listing.contains("Module.DigitalFilter\t\t64"));
}

TEST_F(ProfileFile, LoadReadsOnlyTheGroupsOfTheModulesChannelsAndAtMostSixtyFour)
{
    QByteArray text = "[Module]\n";
    // Each group holds its channel number plus one as its voltage, so a value tells which group it
    // came from and is never the 0 of a channel that was not read.
    for (int n = 0; n < 70; ++n) {
        text += "[Channel" + QByteArray::number(n) + "]\nVoltageSet=" + QByteArray::number(n + 1) +
                "\nVoltageMaxSet=3000\n";
    }
    writeFile(text);

    // The channel count comes from the module and is not taken on trust: below 0 it counts as 0,
    // and above 64 it is cut to 64, although the file has 70 groups.
    const struct {
        int moduleChannels;
        int groupsRead;
    } cases[] = {{8, 8}, {0, 0}, {-3, 0}, {64, 64}, {200, 64}};
    for (const auto& c : cases) {
        FakeModule module("can0.Module1");
        // prepare needs a usable count for its loop over the channels. The raw count, which may be
        // -3, is set only afterwards.
        prepare(module, qBound(0, c.moduleChannels, 200));
        module.values_["GetModuleChannelNumber"] = c.moduleChannels;
        const LoadedProfile loaded = load(module);
        EXPECT_TRUE(loaded.refusals.isEmpty())
            << c.moduleChannels << loaded.refusals.join('\n').toStdString();
        // Nine lines for the module, then an empty line and ten values for each channel: 8
        // channels give 97 lines and 64 give 713.
        EXPECT_EQ(loaded.listing.size(), 9 + 11 * c.groupsRead) << c.moduleChannels;
        const int lastRead = c.groupsRead - 1;
        if (lastRead >= 0) {
            EXPECT_FLOAT_EQ(loaded.profile.channels[lastRead].voltageSet, lastRead + 1.0f);
        }
        // The channel after the last one read must be untouched although the file has a group for
        // it. With all 64 read there is no such channel, and the index would lie past the end of
        // the array.
        if (c.groupsRead < ModuleProfile::kMaxChannels) {
            EXPECT_EQ(loaded.profile.channels[c.groupsRead].voltageSet, 0.0f) << c.moduleChannels;
        }
    }
}

// A two-channel profile whose every value the prompts accept on a module
// prepared by ProfileFile::prepare; each case changes one line.
const QByteArray kInRange =
    "[Module]\nControl=0x0000\nEventMask=0x0000\nRestartTime=0\nAdcSamples=500\nDigitalFilter=64\n"
    "VoltageRampSpeed=10.000\nCurrentRampSpeed=50.000\n"
    "[Channel0]\nVoltageSet=100.000\nCurrentSet=0.001000\nVoltageIlkMinSet=0.000\nVoltageIlkMaxSet=3030.000\n"
    "CurrentIlkMinSet=0.000000\nCurrentIlkMaxSet=0.003000\nVoltageMaxSet=3000.000\nCurrentMaxSet=0.003000\n"
    "[Channel1]\nVoltageSet=0.000\nCurrentSet=0.000000\nVoltageMaxSet=2000.000\nCurrentMaxSet=0.002000\n";

TEST_F(ProfileFile, EveryValueIsCheckedAgainstWhatItsPromptAccepts)
{
    // The prepared module sets the limits: 3000 V and 0.003 A for set and maximum values and for
    // the lower interlock bound, and one percent more, 3030 V and 0.00303 A, for the upper one.
    // Values on a limit are accepted.
    const struct {
        const char* line;      // replaces the line of its key in channel 0 or the module
        const char* refusal;   // empty: accepted
        bool bipolar = false;  // on a module with set voltages of either sign
    } cases[] = {
        {"VoltageSet=3000.000", ""},
        {"VoltageSet=99000.000", "Channel0.VoltageSet 99000 V is outside 0...3000 V."},
        {"VoltageSet=1e30", "Channel0.VoltageSet 1e+30 V is outside 0...3000 V."},
        {"VoltageSet=-100", "Channel0.VoltageSet -100 V is outside 0...3000 V."},
        {"VoltageSet=-100", "", true},
        {"VoltageSet=-3001", "Channel0.VoltageSet -3001 V is outside -3000...3000 V.", true},
        {"CurrentSet=-1", "Channel0.CurrentSet -1 A is outside 0...0.003 A."},
        {"CurrentSet=0.004", "Channel0.CurrentSet 0.004 A is outside 0...0.003 A."},
        {"VoltageMaxSet=99000", "Channel0.VoltageMaxSet 99000 V is outside 0...3000 V."},
        {"VoltageMaxSet=-1", "Channel0.VoltageMaxSet -1 V is outside 0...3000 V."},
        {"CurrentMaxSet=1", "Channel0.CurrentMaxSet 1 A is outside 0...0.003 A."},
        {"VoltageIlkMaxSet=3031", "Channel0.VoltageIlkMaxSet 3031 V is outside 0...3030 V."},
        {"VoltageIlkMinSet=3001", "Channel0.VoltageIlkMinSet 3001 V is outside 0...3000 V."},
        {"CurrentIlkMaxSet=-0.001", "Channel0.CurrentIlkMaxSet -0.001 A is outside 0...0.00303 A."},
        {"CurrentIlkMinSet=0.0031", "Channel0.CurrentIlkMinSet 0.0031 A is outside 0...0.003 A."},
        {"VoltageRampSpeed=-50.000", "Module.VoltageRampSpeed -50 %/s is outside 0.001...100 %/s."},
        {"VoltageRampSpeed=0.001", ""},
        {"CurrentRampSpeed=0.5", "Module.CurrentRampSpeed 0.5 %/s is outside 1...100 %/s."},
        {"CurrentRampSpeed=101", "Module.CurrentRampSpeed 101 %/s is outside 1...100 %/s."},
        {"AdcSamples=75", "Module.AdcSamples 75 is not one of 50, 60, 100, 500."},
        {"AdcSamples=60", ""},
        {"DigitalFilter=3", "Module.DigitalFilter 3 is not one of 1, 16, 64, 256, 1024."},
        {"RestartTime=70000", "Module.RestartTime 70000 is outside 0...65535."},
        {"EventMask=0x10000", "Module.EventMask 0x10000 is outside 0x0000...0xffff."},
    };
    for (const auto& c : cases) {
        const QByteArray line(c.line);
        // The '=' belongs to the key, so that a key which merely begins another one does not
        // match.
        const QByteArray key = line.left(line.indexOf('=') + 1);
        QByteArray text = kInRange;
        // The line end in front makes the key match only at the start of a line; the 1 added steps
        // over it. The first match is taken, which for a channel key is the one in [Channel0].
        const int at = text.indexOf("\n" + key) + 1;
        // Replaces up to the next line end but not the line end itself, so the other lines stay
        // whole.
        text.replace(at, text.indexOf('\n', at) - at, line);
        writeFile(text);

        FakeModule module("can0.Module1");
        prepare(module, 2);
        // The load tells from the device class whether set voltages may be negative. For this one
        // the range becomes -3000...3000 V, so -100 is accepted and -3001 is not.
        if (c.bipolar)
            module.setFirmwareName(deviceunits::deviceClassOfModel("T08H0"));
        // Only the first refusal is compared below. value(0) gives an empty text when there is
        // none, so a missing refusal shows as a failed comparison.
        const QStringList refusals = load(module).refusals;
        if (QString(c.refusal).isEmpty())
            EXPECT_TRUE(refusals.isEmpty()) << c.line << refusals.join('\n').toStdString();
        else
            EXPECT_EQ(refusals.value(0), QString(c.refusal)) << c.line;
    }
}

TEST_F(ProfileFile, AModuleWideValueTheModuleAlreadyHoldsIsAccepted)
{
    // Modules that do not report a digital filter or ADC rate give 0: a
    // profile saved from them must load into them again.
    FakeModule module("can0.Module1");
    prepare(module, 2);
    // 0 is in neither list of allowed values, and a ramp speed of 0 lies below the minimum of 1.
    // The profile can pass only because the module holds the same values.
    module.values_["GetModuleDigitalFilter"] = 0;
    module.values_["GetModuleAdcSamplesPerSecond"] = 0;
    module.values_["GetModuleCurrentRampSpeed"] = 0.0f;
    QByteArray text = kInRange;
    text.replace("AdcSamples=500", "AdcSamples=0")
        .replace("DigitalFilter=64", "DigitalFilter=0")
        .replace("CurrentRampSpeed=50.000", "CurrentRampSpeed=0.000");
    writeFile(text);
    EXPECT_TRUE(load(module).refusals.isEmpty()) << load(module).refusals.join('\n').toStdString();

    // The exception looks at each value by itself. The filter of 0 no longer matches the module
    // and is refused, while the ADC rate and the ramp speed still match, so one refusal is all
    // there is.
    module.values_["GetModuleDigitalFilter"] = 16;
    EXPECT_EQ(load(module).refusals,
              QStringList{"Module.DigitalFilter 0 is not one of 1, 16, 64, 256, 1024."});
}

TEST_F(ProfileFile, ASaveThatFailsSaysWhyAndLeavesTheFileThereAsItWas)
{
    FakeModule module("can0.Module1");
    // With 32 channels the profile is far longer than the 200 bytes allowed further down, so that
    // the write is sure to fail.
    prepare(module, 32);
    // Readable text in the form of an ini file, though not a profile. A save may add its groups to
    // such a file, so here it is the failed write that has to leave it alone.
    const QByteArray before = "; someone else's file\n[Other]\nKey=1\n";
    writeFile(before);
    writeFile(QByteArray(16, '\0'), "binary.txt");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.txt"));

    // An empty reason means that any text will do, as long as there is one.
    const struct {
        QString file;
        QString reason;
    } cases[] = {
        {path("binary.txt"),
         "The file there is not a profile and is left as it is. Line 1 holds bytes that are not text: "
         "this is not a profile."},
        {path("folder.txt"), "The file there is not a profile and is left as it is. It is a folder."},
        {path("missing/p.txt"), ""},  // the reason the system gives
    };
    for (const auto& c : cases) {
        const QString reason = ModuleProfile::save(module, c.file);
        if (c.reason.isEmpty())
            EXPECT_FALSE(reason.isEmpty()) << c.file.toStdString();
        else
            EXPECT_EQ(reason, c.reason);
    }
    // Read directly and not through fileText, so that the bytes are compared without a conversion
    // to text.
    QFile binary(path("binary.txt"));
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    EXPECT_EQ(binary.readAll(), QByteArray(16, '\0'));

    // A file system that takes no more than a few bytes: the write fails
    // part way, and the file there stays as it was.
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead and the save can report it.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString reason = ModuleProfile::save(module, path());
    // Limit and signal handler apply to the whole process, so both are put back before the checks,
    // which may themselves write output.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(fileText().toUtf8(), before);
    // The two files are profile.txt and binary.txt; the filter leaves out folder.txt because it is
    // a folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";
}

}  // namespace
