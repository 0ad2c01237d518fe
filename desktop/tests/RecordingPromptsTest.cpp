/*
 * Checks the recorder through prompts(), as a program would reach it: queued answers first, then
 * the defaults, then the recorded calls, and finally that Qt's dialogs return when the recorder
 * goes.
 */
#include <gtest/gtest.h>

#include "desktop/testing/RecordingPrompts.h"

using desktop::prompts;
using desktop::testing::RecordingPrompts;

TEST(RecordingPrompts, RecordsCallsAndAnswersFromTheQueueThenDefaults)
{
    RecordingPrompts recorder;
    recorder.answer(QMessageBox::No);
    recorder.answer(42);

    EXPECT_EQ(prompts().question(nullptr, "t", "Sure?"), QMessageBox::No);
    bool ok = false;
    EXPECT_EQ(prompts().getInt(nullptr, "t", "Value:", 7, 0, 100, 1, &ok), 42);
    EXPECT_TRUE(ok);
    // Queue empty: Cancel for inputs, Ok or Yes for message boxes.
    EXPECT_EQ(prompts().getInt(nullptr, "t", "Value:", 7, 0, 100, 1, &ok), 7);
    EXPECT_FALSE(ok);
    // The default buttons are Yes | No, without Ok, hence Yes.
    EXPECT_EQ(prompts().question(nullptr, "t", "Sure?"), QMessageBox::Yes);
    EXPECT_EQ(prompts().information(nullptr, "t", "Done"), QMessageBox::Ok);
    EXPECT_TRUE(prompts().getOpenFileName(nullptr, "Open", "/tmp", "*.txt").isEmpty());

    // Fatal on mismatch, because the indexes up to 5 below need all six entries.
    ASSERT_EQ(recorder.calls_.size(), 6);
    EXPECT_EQ(recorder.calls_[1].kind, "getInt");
    EXPECT_EQ(recorder.calls_[1].text, "Value:");
    EXPECT_EQ(recorder.calls_[1].preset.toInt(), 7);
    EXPECT_EQ(recorder.calls_[5].preset.toString(), "/tmp");
}

TEST(RecordingPrompts, RestoresQtDialogsWhenGone)
{
    desktop::Prompts* during = nullptr;
    {
        RecordingPrompts recorder;
        during = &prompts();
        EXPECT_EQ(during, &recorder);
    }
    // Only the address is compared; the recorder is already destroyed.
    EXPECT_NE(&prompts(), during);
}
