// The module profile file: what a save writes (keys, number forms, groups)
// and what a load makes of a file, with its listing.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include "FakeDevices.h"
#include "client/main/ModuleProfile.h"

namespace {

using fakes::FakeModule;

// The default locale writes ',' as its decimal point: the file must not.
class GermanLocale {
public:
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

class ProfileFile : public ::testing::Test {
protected:
    QString path(const QString& name = "profile.txt") const { return m_dir.path() + "/" + name; }

    QString fileText(const QString& name = "profile.txt") const {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(file.readAll());
    }

    // Each file written gets a name of its own: Qt's settings keep a file they
    // read cached, and do not notice a rewrite of the same size within a second.
    void writeFile(const QByteArray& text) {
        m_loadName = QStringLiteral("written%1.txt").arg(++m_written);
        QFile file(path(m_loadName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    void save(FakeModule& module, const QString& name = "profile.txt") const {
        QSettings settings(path(name), QSettings::IniFormat);
        ModuleProfile::save(module, settings);
    }

    ModuleProfile load(int channelCount, QStringList* log = nullptr) const {
        QSettings settings(path(m_loadName), QSettings::IniFormat);
        QStringList lines;
        ModuleProfile profile =
            ModuleProfile::load(settings, channelCount, [&](const QString& line) { lines << line; });
        if (log) *log = lines;
        return profile;
    }

    // The text of one group of an ini file, from its heading to the next.
    static QStringList groupLines(const QString& text, const QString& group) {
        QStringList lines;
        bool inside = false;
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith('[')) inside = line == "[" + group + "]";
            else if (inside) lines << line;
        }
        return lines;
    }

    QTemporaryDir m_dir;
    QString m_loadName = "profile.txt";
    int m_written = 0;
};

void fillModule(FakeModule& module) {
    auto& v = module.values;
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
}

TEST_F(ProfileFile, SaveWritesEveryKeyInItsNumberFormWhateverTheLocale) {
    GermanLocale german;
    FakeModule module("can0.Module1");
    fillModule(module);
    save(module);

    const QString text = fileText();
    EXPECT_EQ(groupLines(text, "Module"),
              QStringList({"AdcSamples=50", "Control=0x00AB", "CurrentRampSpeed=1000.000",
                           "DigitalFilter=16", "EventChannelMask=0x0000FFFF",
                           "EventGroupMask=0x80000001", "EventMask=0xBEEF", "RestartTime=1500",
                           "VoltageRampSpeed=2.500"}));
    EXPECT_EQ(groupLines(text, "Channel1"),
              QStringList({"Control=0x0C08", "CurrentIlkMaxSet=0.002000",
                           "CurrentIlkMinSet=0.000100", "CurrentMaxSet=0.003000",
                           "CurrentSet=0.000500", "EventMask=0x0001", "VoltageIlkMaxSet=2000.000",
                           "VoltageIlkMinSet=10.000", "VoltageMaxSet=3000.000",
                           "VoltageSet=1234.568"}));
    EXPECT_EQ(groupLines(text, "Channel0").size(), 10);
    EXPECT_TRUE(groupLines(text, "Channel2").isEmpty()) << "one group per channel of the module";
}

TEST_F(ProfileFile, SaveOverAnotherProfileKeepsWhatItDoesNotWrite) {
    FakeModule wide("can0.Module1");
    fakes::makeConnected(wide, 1234, 32);
    wide.values["GetChannelVoltageSet/20"] = 20.0f;
    save(wide);
    {
        QSettings settings(path(), QSettings::IniFormat);
        settings.setValue("Notes/Owner", "bench 3");
    }

    FakeModule narrow("can0.Module2");
    fakes::makeConnected(narrow, 1235, 16);
    narrow.values["GetChannelVoltageSet/3"] = 300.0f;
    save(narrow);

    QSettings settings(path(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Channel3/VoltageSet").toString(), QString("300.000"));
    EXPECT_EQ(settings.value("Channel20/VoltageSet").toString(), QString("20.000"));
    EXPECT_TRUE(settings.contains("Channel31/CurrentMaxSet"));
    EXPECT_EQ(settings.value("Notes/Owner").toString(), QString("bench 3"));
}

TEST_F(ProfileFile, SavedProfileLoadsBackToTheModulesValues) {
    FakeModule module("can0.Module1");
    fillModule(module);
    save(module);

    const ModuleProfile profile = load(2);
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

TEST_F(ProfileFile, LoadListsEveryValueItRead) {
    writeFile("[Module]\nControl=0x00AB\nEventMask=0x1F\nEventChannelMask=0xFFFFFFFF\n"
              "EventGroupMask=0x10\nRestartTime=250\nDigitalFilter=8\n"
              "VoltageRampSpeed=2.500\nCurrentRampSpeed=1234567\n"
              "[Channel0]\nControl=0x0C08\nEventMask=0x0001\nVoltageSet=1000.000\n"
              "CurrentSet=0.000500\nVoltageIlkMinSet=1.5\nVoltageIlkMaxSet=2000\n"
              "CurrentIlkMinSet=0.0001\nCurrentIlkMaxSet=0.002\nVoltageMaxSet=3000.000\n"
              "CurrentMaxSet=0.003000\n");
    QStringList log;
    load(1, &log);
    EXPECT_EQ(log, QStringList({
                       "Module.Control\t\t0x00ab",
                       "Module.EventMask\t\t0x001f",
                       "Module.EventChannelMask\t\t0xffffffff",
                       "Module.EventGroupMask\t\t0x00000010",
                       "Module.RestartTime (ms)\t\t250",
                       "Module.AdcSamples (1/s)\t\t500",
                       "Module.DigitalFilter\t\t8",
                       "Module.VoltageRampSpeed (%)\t2.5",
                       "Module.CurrentRampSpeed (%)\t1.23457e+06",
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
}

TEST_F(ProfileFile, LoadConvertsTextsByTheirPrefixAndKeepsZeroForWhatDoesNotConvert) {
    const struct {
        const char* text;
        quint16 control;   // the module control word, kept in 16 bits
        quint32 groupMask;  // an unsigned 32-bit mask
        qint32 restartTime;
    } cases[] = {
        {"0x1F", 0x1F, 0x1F, 0x1F},
        {"017", 15, 15, 15},            // a leading 0: octal
        {"42", 42, 42, 42},
        {"0x12345", 0x2345, 0x12345, 0x12345},
        {"0xFFFFFFFF", 0, 0xFFFFFFFFu, 0},  // beyond a signed int: not converted
        {"-2", 0xFFFE, 0, -2},
        {"0x", 0, 0, 0},
        {"ten", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        writeFile(QByteArray("[Module]\nControl=") + c.text + "\nEventGroupMask=" + c.text +
                  "\nRestartTime=" + c.text + "\n");
        const ModuleProfile profile = load(0);
        EXPECT_EQ(profile.control, c.control) << c.text;
        EXPECT_EQ(profile.eventGroupMask, c.groupMask) << c.text;
        EXPECT_EQ(profile.restartTime, c.restartTime) << c.text;
    }
}

TEST_F(ProfileFile, LoadTakesNoFloatThatIsNotAFiniteNumber) {
    for (const char* text : {"1,5", "abc", "nan", "inf", "-inf", "1e39"}) {
        writeFile(QByteArray("[Channel0]\nVoltageSet=") + text + "\n");
        QStringList log;
        const ModuleProfile profile = load(1, &log);
        EXPECT_EQ(profile.channels[0].voltageSet, 0.0f) << text;
        EXPECT_TRUE(log.contains("Channel0.VoltageSet (V)\t\t0")) << text;
    }
}

TEST_F(ProfileFile, MissingKeysAndGroupsGiveTheirDefaults) {
    writeFile("[Other]\nKey=1\n");
    QStringList log;
    const ModuleProfile profile = load(1, &log);
    EXPECT_EQ(profile.adcSamples, 500);
    EXPECT_EQ(profile.digitalFilter, 64);
    EXPECT_FLOAT_EQ(profile.voltageRampSpeed, 1.0f);
    EXPECT_FLOAT_EQ(profile.currentRampSpeed, 50.0f);
    EXPECT_EQ(profile.control, 0);
    EXPECT_EQ(profile.channels[0].voltageMaxSet, 0.0f);
    EXPECT_TRUE(log.contains("Module.AdcSamples (1/s)\t\t500"));
    EXPECT_TRUE(log.contains("Module.DigitalFilter\t\t64"));
}

TEST_F(ProfileFile, LoadReadsOnlyTheGroupsOfTheModulesChannelsAndAtMostSixtyFour) {
    QByteArray text;
    for (int n = 0; n < 70; ++n) {
        text += "[Channel" + QByteArray::number(n) + "]\nVoltageSet=" + QByteArray::number(n + 1) + "\n";
    }
    writeFile(text);

    const struct {
        int moduleChannels;
        int groupsRead;
    } cases[] = {{8, 8}, {0, 0}, {-3, 0}, {64, 64}, {200, 64}};
    for (const auto& c : cases) {
        QStringList log;
        const ModuleProfile profile = load(c.moduleChannels, &log);
        EXPECT_EQ(log.size(), 9 + 11 * c.groupsRead) << c.moduleChannels;
        const int lastRead = c.groupsRead - 1;
        if (lastRead >= 0) {
            EXPECT_FLOAT_EQ(profile.channels[lastRead].voltageSet, lastRead + 1.0f);
        }
        if (c.groupsRead < ModuleProfile::kMaxChannels) {
            EXPECT_EQ(profile.channels[c.groupsRead].voltageSet, 0.0f) << c.moduleChannels;
        }
    }
}

}  // namespace
