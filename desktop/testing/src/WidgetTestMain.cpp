// main() of the widget test programs: a QApplication on the offscreen platform
// (unless the environment names another), then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>

// The offscreen platform of Qt 5.15 never frees its screen and cursor. Qt is
// built without frame pointers, so the leak reports stop at the first Qt frame:
// name those frames (indirect leaks of Qt's own objects only; a leaked object
// of ours is still reported at its own allocation). Qt Script keeps a few
// bytes of per-thread data of every thread that made a script engine; its
// frames are unnamed, so the library is named (which also hides a leak of
// ours made inside a script call).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:libQt5Script.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QPlatformCursor::QPlatformCursor\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
