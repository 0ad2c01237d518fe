// The status cell of a table row: the first matching line wins.
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "client/main/ChannelStatusCell.h"

namespace {

struct Case {
    int deviceClass;
    quint32 control;
    quint32 status;
    const char* text;
    Qt::GlobalColor colour;
};

TEST(ChannelStatusCell, TextAndColourForEveryCase)
{
    const Case cases[] = {
        // Measurement modules show their mode, whatever the status word says.
        {90, 0x6, 0x0000, "Both Measurements", Qt::green},
        {90, 0x2, 0x0000, "Voltage Measurement", Qt::green},
        {90, 0x4, 0x0000, "Ripple Measurement", Qt::green},
        {90, 0x0, 0x4028, "Off", Qt::yellow},
        {90, 0x8, 0x0008, "Off", Qt::yellow},
        // Other modules, in the order of precedence.
        {24, 0x0, 0x4010, "Current Limit", Qt::red},
        {24, 0x0, 0x4020, "Current Limit", Qt::red},
        {24, 0x0, 0x1020, "Emergency", Qt::red},
        {24, 0x0, 0x1010, "Inhibit", Qt::red},
        {24, 0x0, 0x0058, "Ramping", Qt::green},
        {24, 0x8, 0x0048, "Constant Current", Qt::green},
        {24, 0x0, 0x0048, "Constant Current", Qt::yellow},
        {24, 0x8, 0x0040, "Constant Current", Qt::yellow},
        {24, 0x8, 0x00C8, "Constant Current", Qt::green},
        {24, 0x8, 0x0088, "Constant Voltage", Qt::green},
        {24, 0x8, 0x0008, "On", Qt::green},
        {24, 0x8, 0x0000, "Off", Qt::lightGray},
        {0, 0x0, 0x0001, "Off", Qt::lightGray},
        {21, 0x6, 0x0000, "Off", Qt::lightGray},
    };
    for (const Case& c : cases) {
        const ChannelStatusCell cell = channelStatusCell(c.deviceClass, c.control, c.status);
        EXPECT_EQ(cell.text, QString(c.text))
            << "class " << c.deviceClass << " control " << c.control << " status " << c.status;
        EXPECT_EQ(cell.colour, QColor(c.colour)) << c.text << " status " << c.status;
        EXPECT_TRUE(channelStatusTexts().contains(cell.text)) << c.text << ": the status column fits it";
    }
}

}  // namespace
