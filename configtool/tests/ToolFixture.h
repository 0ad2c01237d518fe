#pragma once
// A fresh installation for each window test: the registry store names a
// temporary installation directory, the tool's settings live beside it, every
// prompt is recorded instead of shown, and the CAN library is the stand-in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

#include "StandinCan.h"
#include "configtool/MainWindow.h"
#include "configtool/can/CanScan.h"
#include "desktop/testing/RecordingPrompts.h"

class ToolFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        install_ = root_.filePath("install");
        ASSERT_TRUE(QDir().mkpath(install_ + "/Cfg"));
        useInstallation(install_);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root_.filePath("user"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, root_.filePath("system"));
        // The window binds the scriptable stand-in of the CAN library, afresh.
        standin::reset();
    }

    // The registry store names `directory` as the installation.
    void useInstallation(const QString& directory)
    {
        const QString registry = root_.filePath("registry.ini");
        write(registry, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\ninitQMA_QMB_QCR_Svr_DA30=" +
                            directory.toUtf8() + "\n");
        qputenv("VORN_REGISTRY_FILE", registry.toUtf8());
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // A shell script standing in for a program the tool starts.
    QString standIn(const QString& name, const QByteArray& body)
    {
        const QString path = root_.filePath(name);
        write(path, "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    static void setSetting(const QString& key, const QVariant& value)
    {
        QSettings("Vorn Instruments", "vornopcconfig").setValue(key, value);
    }

    std::unique_ptr<MainWindow> openWindow()
    {
        auto window = std::make_unique<MainWindow>();
        scanOf(*window).setLibraryFile(canLibraryFile_);
        window->show();
        return window;
    }
    template <typename T>
    static T* child(MainWindow& window, const char* name)
    {
        T* found = window.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The window's scan: its CAN library binding and the modules it found.
    static CanScan& scanOf(MainWindow& window) { return *child<CanScan>(window, "canScan"); }

    // Entering the second tab disables Finish until the scan has run ten good
    // ticks: these ticks run first, then the button is clicked.
    static void clickFinish(MainWindow& window)
    {
        auto* finish = child<QPushButton>(window, "pushButton_6");
        for (int tick = 0; tick < 11 && !finish->isEnabled(); ++tick)
            QMetaObject::invokeMethod(&window, "TimerLogOn");
        finish->click();
    }

    // Processes events until the condition holds or the limit passes.
    static bool eventually(const std::function<bool()>& condition, int limitMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return true;
    }

    QTemporaryDir root_;
    QString install_;
    // The CAN library file the windows that openWindow opens bind.
    std::string canLibraryFile_ = STANDIN_LIBRARY;
    desktop::testing::RecordingPrompts prompts_;
};
