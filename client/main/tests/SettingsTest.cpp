// The client settings (keys, defaults, scope) and the service word, which is
// kept only as a slow salted derivation in the fixed system-wide file.
#include <gtest/gtest.h>

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FakeDevices.h"
#include "SettingsSandbox.h"
#include "client/main/ServiceSecret.h"

namespace {

using fakes::SettingsSandbox;
using fakes::TestWindow;

TEST(ClientSettings, DefaultsWhenNothingIsStored)
{
    SettingsSandbox sandbox;
    EXPECT_EQ(client_settings::onExitBehaviour(), 0);
    EXPECT_EQ(client_settings::vmeController(), QString("VM-USB"));
    EXPECT_EQ(client_settings::ipAddress(), QString("192.168.1.100"));
    EXPECT_EQ(client_settings::defaultHexFileName(), QString());
}

TEST(ClientSettings, ValuesAreReadFromTheirKeysInTheUserFile)
{
    SettingsSandbox sandbox;
    sandbox.setUser("OnExitBehaviour", "2");
    sandbox.setUser("VmeController", "V1718");
    sandbox.setUser("IpAddress", "10.0.0.7");
    sandbox.setUser("DefaultHexFileName", "/opt/fw/module.hex");
    EXPECT_EQ(client_settings::onExitBehaviour(), 2);
    EXPECT_EQ(client_settings::vmeController(), QString("V1718"));
    EXPECT_EQ(client_settings::ipAddress(), QString("10.0.0.7"));
    EXPECT_EQ(client_settings::defaultHexFileName(), QString("/opt/fw/module.hex"));

    // Text that is not a number falls back to 0, the same as a missing key.
    sandbox.setUser("OnExitBehaviour", "soon");
    EXPECT_EQ(client_settings::onExitBehaviour(), 0) << "not a number: ask first";
}

TEST(ClientSettings, WritesGoToTheUserFileOfTheOrganisation)
{
    SettingsSandbox sandbox;
    client_settings::setVmeController("V1718");
    client_settings::setIpAddress("10.1.2.3");
    // Read as a plain file rather than through the settings functions. This checks the folder, the
    // file name and the key names, and that the setters have already written to disk.
    QFile file(sandbox.userDir() + "/Vorn Instruments/vorncontrol.ini");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("VmeController=V1718"));
    EXPECT_TRUE(text.contains("IpAddress=10.1.2.3"));
}

TEST(ServiceSecret, OnlyTheStoredSecretMatches)
{
    SettingsSandbox sandbox;
    // Two words under two keys, each with its own salt, so that the table can offer the word of
    // one key for the other.
    sandbox.setSystem("ServiceWordHash", SettingsSandbox::hashedSecret("x9Fq", "abcd"));
    sandbox.setSystem("ServiceAccessCodeHash", SettingsSandbox::hashedSecret("k2", "7731"));
    // Near misses of the stored word: other case, a prefix, a trailing space, nothing at all. The
    // last row asks for a key that is not stored.
    const struct {
        QString key;
        QString candidate;
        bool matches;
    } cases[] = {
        {"ServiceWordHash", "abcd", true},       {"ServiceWordHash", "ABCD", false},
        {"ServiceWordHash", "abc", false},       {"ServiceWordHash", "abcd ", false},
        {"ServiceWordHash", "", false},          {"ServiceWordHash", "7731", false},
        {"ServiceAccessCodeHash", "7731", true}, {"ServiceAccessCodeHash", "abcd", false},
        {"SomeOtherKey", "abcd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service_secret::matches(c.key, c.candidate, sandbox.secretsFile()), c.matches)
            << c.key.toStdString() << " / '" << c.candidate.toStdString() << "'";
}

// The stored form names its method, rounds and salt; PBKDF2-HMAC-SHA256 of
// "password" with salt "salt" is a published test vector.
TEST(ServiceSecret, TheStoredFormIsASlowSaltedDerivation)
{
    // Four fields joined by '$': method, rounds, salt and the hash as 64 hex digits, the 32 bytes
    // of SHA-256.
    EXPECT_EQ(service_secret::storedForm("password", "salt", 4096),
              QString("pbkdf2-sha256$4096$salt$"
                      "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"));
    // Same word and same rounds, so a difference can come from the salt alone.
    EXPECT_NE(service_secret::storedForm("abcd", "s1", 100000),
              service_secret::storedForm("abcd", "s2", 100000))
        << "the salt counts";
}

TEST(ServiceSecret, EmptyMalformedWeakOrUserScopeValuesNeverMatch)
{
    const QString good = SettingsSandbox::hashedSecret("s", "abcd");
    QString tooManyRounds = good;
    // The dollar signs keep the match to the rounds field. This depends on hashedSecret using
    // 100000 rounds: with another number nothing would be replaced, and the row would fail because
    // the value still matches.
    tooManyRounds.replace("$100000$", "$20000000$");
    const QString oldForm = "s:" + QCryptographicHash::hash("sabcd", QCryptographicHash::Sha256).toHex();
    // The row with 1000 rounds holds a correct hash of the word, so what refuses it is the low
    // number of rounds. The short hash lacks two hex digits, which is one byte.
    const struct {
        const char* what;
        QString stored;
    } cases[] = {
        {"empty value", ""},
        {"hash of the empty word", SettingsSandbox::hashedSecret("s", "")},
        {"the single salted SHA-256 of earlier versions", oldForm},
        {"the word in the clear", "abcd"},
        {"too few rounds", service_secret::storedForm("abcd", "s", 1000)},
        {"too many rounds", tooManyRounds},
        {"no salt", QString(good).replace("$s$", "$$")},
        {"another method", QString(good).replace("pbkdf2-sha256", "pbkdf2-sha1")},
        {"short hash", good.left(good.size() - 2)},
        {"rounds not a number", QString(good).replace("$100000$", "$1e5$")},
    };
    for (const auto& c : cases) {
        SettingsSandbox sandbox;
        sandbox.setSystem("ServiceWordHash", c.stored);
        EXPECT_FALSE(service_secret::matches("ServiceWordHash", "abcd", sandbox.secretsFile())) << c.what;
        // The empty word is tried too, because the second row stores its correct hash and must
        // still refuse it.
        EXPECT_FALSE(service_secret::matches("ServiceWordHash", "", sandbox.secretsFile())) << c.what;
    }
    SettingsSandbox sandbox;
    // The value itself is good; it is refused because it lies in the user's file.
    sandbox.setUser("ServiceWordHash", good);
    EXPECT_FALSE(service_secret::matches("ServiceWordHash", "abcd", sandbox.secretsFile()))
        << "users cannot set it";
}

// A user who points the system-wide settings elsewhere (XDG_CONFIG_DIRS) at a
// file with a hash of their own unlocks nothing: the fixed file is read.
TEST(ServiceSecret, AUserChosenSystemFileIsNotRead)
{
    SettingsSandbox sandbox;
    sandbox.setSystem("ServiceWordHash", SettingsSandbox::hashedSecret("x9Fq", "abcd"));
    const QFileInfo planted(sandbox.secretsFile());
    // Checked before the environment is changed, since a failed assertion returns at once and
    // would skip restoring it.
    ASSERT_TRUE(planted.exists());
    const QByteArray saved = qgetenv("XDG_CONFIG_DIRS");
    // The path loses its last folder, the organisation's, which QSettings adds again to an
    // XDG_CONFIG_DIRS entry: "/a/Vorn Instruments" becomes "/a".
    qputenv("XDG_CONFIG_DIRS", planted.dir().absolutePath().section('/', 0, -2).toUtf8());
    EXPECT_EQ(VornControlEnvironment::standard().serviceSecretsFile,
              QString("/etc/xdg/Vorn Instruments/vorncontrol.ini"));
    // Called without a file, so the default one is used and not the sandbox's.
    EXPECT_FALSE(service_secret::matches("ServiceWordHash", "abcd"));

    // The program's own window, started with the word.
    VornControlEnvironment environment{std::make_shared<fakes::FakeDeviceFactory>(QStringList{}),
                                       [](QObject* parent) { return new fakes::SteppedTimer(parent); },
                                       {"vornOpcControl", "abcd"}};
    // Built directly instead of through TestWindow, so the environment names no secrets file and
    // keeps its default.
    VornControl window(std::move(environment));
    EXPECT_FALSE(window.findChild<QAction*>("actionSpecialMode")->isEnabled());
    // The environment belongs to the whole process, so later tests would see the changed value.
    qputenv("XDG_CONFIG_DIRS", saved);
}

TEST(ServiceWord, TheFirstArgumentUnlocksSpecialModeAndTheFactoryDialogs)
{
    SettingsSandbox sandbox;
    sandbox.setSystem("ServiceWordHash", SettingsSandbox::hashedSecret("x9Fq", "abcd"));
    // Position counts: the word is looked for directly after the program name and further
    // arguments change nothing, so "x" before "abcd" leaves the mode locked.
    const struct {
        QStringList arguments;
        bool unlocked;
    } cases[] = {
        {{"vornOpcControl", "abcd"}, true},  {{"vornOpcControl", "abcd", "more"}, true},
        {{"vornOpcControl", "Abcd"}, false}, {{"vornOpcControl", ""}, false},
        {{"vornOpcControl"}, false},         {{"vornOpcControl", "x", "abcd"}, false},
    };
    for (const auto& c : cases) {
        TestWindow t({"can0.ma05."}, {}, c.arguments);
        const QString shown = c.arguments.join(' ');
        EXPECT_EQ(t.window->findChild<QAction*>("actionSpecialMode")->isEnabled(), c.unlocked)
            << shown.toStdString();
        // The flag does not depend on a module being there: this window has one module, yet slot
        // 63 is checked.
        for (int slot : {0, 1, 63})
            EXPECT_EQ(t.window->factoryFlag(slot), c.unlocked) << shown.toStdString() << " slot " << slot;
    }
}

}  // namespace
