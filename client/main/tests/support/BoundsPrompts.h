#pragma once
// Recording prompts that also keep the range, step and decimals of the last
// number prompt and the echo mode of the last text prompt, which the plain
// recording leaves out.

#include "desktop/testing/RecordingPrompts.h"

namespace fakes {

class BoundsPrompts : public desktop::testing::RecordingPrompts {
public:
    double lower = 0;
    double upper = 0;
    int decimals = -1;
    int step = 0;
    QLineEdit::EchoMode echo = QLineEdit::Normal;

    double getDouble(QWidget* parent, const QString& title, const QString& label, double value,
                     double minValue, double maxValue, int decimalCount, bool* ok) override
    {
        lower = minValue;
        upper = maxValue;
        decimals = decimalCount;
        return RecordingPrompts::getDouble(parent, title, label, value, minValue, maxValue, decimalCount, ok);
    }
    QString getText(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                    const QString& text, bool* ok) override
    {
        echo = mode;
        return RecordingPrompts::getText(parent, title, label, mode, text, ok);
    }
    int getInt(QWidget* parent, const QString& title, const QString& label, int value, int minValue,
               int maxValue, int stepSize, bool* ok) override
    {
        lower = minValue;
        upper = maxValue;
        step = stepSize;
        return RecordingPrompts::getInt(parent, title, label, value, minValue, maxValue, stepSize, ok);
    }
};

}  // namespace fakes
