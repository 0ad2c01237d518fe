// The client settings (keys, defaults, scope) and the service word, which is
// kept only as a salted hash in the system-scope settings.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>

#include "FakeDevices.h"
#include "SettingsSandbox.h"
#include "client/main/ServiceSecret.h"

namespace {

using fakes::SettingsSandbox;
using fakes::TestWindow;

TEST(ClientSettings, DefaultsWhenNothingIsStored) {
    SettingsSandbox sandbox;
    EXPECT_EQ(client_settings::onExitBehaviour(), 0);
    EXPECT_EQ(client_settings::vmeController(), QString("VM-USB"));
    EXPECT_EQ(client_settings::ipAddress(), QString("192.168.1.100"));
    EXPECT_EQ(client_settings::defaultHexFileName(), QString());
}

TEST(ClientSettings, ValuesAreReadFromTheirKeysInTheUserFile) {
    SettingsSandbox sandbox;
    sandbox.setUser("OnExitBehaviour", "2");
    sandbox.setUser("VmeController", "V1718");
    sandbox.setUser("IpAddress", "10.0.0.7");
    sandbox.setUser("DefaultHexFileName", "/opt/fw/module.hex");
    EXPECT_EQ(client_settings::onExitBehaviour(), 2);
    EXPECT_EQ(client_settings::vmeController(), QString("V1718"));
    EXPECT_EQ(client_settings::ipAddress(), QString("10.0.0.7"));
    EXPECT_EQ(client_settings::defaultHexFileName(), QString("/opt/fw/module.hex"));

    sandbox.setUser("OnExitBehaviour", "soon");
    EXPECT_EQ(client_settings::onExitBehaviour(), 0) << "not a number: ask first";
}

TEST(ClientSettings, WritesGoToTheUserFileOfTheOrganisation) {
    SettingsSandbox sandbox;
    client_settings::setVmeController("V1718");
    client_settings::setIpAddress("10.1.2.3");
    QFile file(sandbox.userDir() + "/Vorn Instruments/vorncontrol.ini");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("VmeController=V1718"));
    EXPECT_TRUE(text.contains("IpAddress=10.1.2.3"));
}

TEST(ServiceSecret, OnlyTheStoredSecretMatches) {
    SettingsSandbox sandbox;
    sandbox.setSystem("ServiceWordHash", SettingsSandbox::hashedSecret("x9Fq", "abcd"));
    sandbox.setSystem("ServiceAccessCodeHash", SettingsSandbox::hashedSecret("k2", "7731"));
    const struct {
        QString key;
        QString candidate;
        bool matches;
    } cases[] = {
        {"ServiceWordHash", "abcd", true},
        {"ServiceWordHash", "ABCD", false},
        {"ServiceWordHash", "abc", false},
        {"ServiceWordHash", "abcd ", false},
        {"ServiceWordHash", "", false},
        {"ServiceWordHash", "7731", false},
        {"ServiceAccessCodeHash", "7731", true},
        {"ServiceAccessCodeHash", "abcd", false},
        {"SomeOtherKey", "abcd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service_secret::matches(c.key, c.candidate), c.matches)
            << c.key.toStdString() << " / '" << c.candidate.toStdString() << "'";
}

TEST(ServiceSecret, EmptyMalformedOrUserScopeValuesNeverMatch) {
    const QString emptyHash = SettingsSandbox::hashedSecret("s", "");
    const struct {
        const char* what;
        QString stored;
    } cases[] = {
        {"empty value", ""},
        {"hash of the empty word", emptyHash},
        {"no salt", emptyHash.mid(1)},
        {"the word in the clear", "abcd"},
        {"short hash", "s:" + SettingsSandbox::hashedSecret("s", "abcd").mid(2, 40)},
    };
    for (const auto& c : cases) {
        SettingsSandbox sandbox;
        sandbox.setSystem("ServiceWordHash", c.stored);
        EXPECT_FALSE(service_secret::matches("ServiceWordHash", "abcd")) << c.what;
        EXPECT_FALSE(service_secret::matches("ServiceWordHash", "")) << c.what;
    }
    SettingsSandbox sandbox;
    sandbox.setUser("ServiceWordHash", SettingsSandbox::hashedSecret("x", "abcd"));
    EXPECT_FALSE(service_secret::matches("ServiceWordHash", "abcd")) << "users cannot set it";
}

TEST(ServiceWord, TheFirstArgumentUnlocksSpecialModeAndTheFactoryDialogs) {
    SettingsSandbox sandbox;
    sandbox.setSystem("ServiceWordHash", SettingsSandbox::hashedSecret("x9Fq", "abcd"));
    const struct {
        QStringList arguments;
        bool unlocked;
    } cases[] = {
        {{"vornOpcControl", "abcd"}, true},
        {{"vornOpcControl", "abcd", "more"}, true},
        {{"vornOpcControl", "Abcd"}, false},
        {{"vornOpcControl", ""}, false},
        {{"vornOpcControl"}, false},
        {{"vornOpcControl", "x", "abcd"}, false},
    };
    for (const auto& c : cases) {
        TestWindow t({"can0.ma05."}, {}, c.arguments);
        const QString shown = c.arguments.join(' ');
        EXPECT_EQ(t.window->findChild<QAction*>("actionSpecialMode")->isEnabled(), c.unlocked)
            << shown.toStdString();
        for (int slot : {0, 1, 63})
            EXPECT_EQ(t.window->factoryFlag(slot), c.unlocked) << shown.toStdString() << " slot " << slot;
    }
}

}  // namespace
