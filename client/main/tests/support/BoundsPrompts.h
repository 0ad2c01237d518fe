#pragma once
// Recording prompts that also keep the range, step and decimals of the last
// number prompt and the echo mode of the last text prompt, which the plain
// recording leaves out.

#include "desktop/testing/RecordingPrompts.h"

namespace fakes {

class BoundsPrompts : public desktop::testing::RecordingPrompts {
public:
    double lower_ = 0;
    double upper_ = 0;
    int decimals_ = -1;
    int step_ = 0;
    QLineEdit::EchoMode echo_ = QLineEdit::Normal;

    double getDouble(QWidget* parent, const QString& title, const QString& label, double value,
                     double minValue, double maxValue, int decimalCount, bool* ok) override
    {
        lower_ = minValue;
        upper_ = maxValue;
        decimals_ = decimalCount;
        return RecordingPrompts::getDouble(parent, title, label, value, minValue, maxValue, decimalCount, ok);
    }
    QString getText(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                    const QString& text, bool* ok) override
    {
        echo_ = mode;
        return RecordingPrompts::getText(parent, title, label, mode, text, ok);
    }
    int getInt(QWidget* parent, const QString& title, const QString& label, int value, int minValue,
               int maxValue, int stepSize, bool* ok) override
    {
        lower_ = minValue;
        upper_ = maxValue;
        step_ = stepSize;
        return RecordingPrompts::getInt(parent, title, label, value, minValue, maxValue, stepSize, ok);
    }
};

}  // namespace fakes
