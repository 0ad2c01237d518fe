#pragma once
// What a script run from the main window wrote to its console.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTextEdit>

#include "client/dialogs/service/DialogScriptConsole.h"
#include "client/script/ScriptThread.h"
#include "client/main/VornControl.h"

// The console's output once the script thread has ended and its messages
// have arrived. Waiting for the end first keeps the GUI thread off the
// thread's messages while they are being made.
inline QString outputAfterTheRun(VornControl& window)
{
    ScriptThread& thread = *window.scriptThread();
    EXPECT_TRUE(thread.wait(60000));
    thread.abortAndWait();  // returns once the thread is gone for good
    QCoreApplication::sendPostedEvents();
    for (QTextEdit* edit : window.findChild<DialogScriptConsole*>()->findChildren<QTextEdit*>())
        if (edit->isReadOnly())
            return edit->toPlainText();
    return QString();
}
