/*
 * Gives each test a reset recorder and an empty load failure handler, and empties the handler
 * again afterwards so that none outlives the test that set it. The printers let a failed
 * comparison show calls and strings as text.
 */
#pragma once
// Tests of the device layer against the recording stand-in of the OPC client
// access library.
#include <gtest/gtest.h>

#include "OpcRecorder.h"
#include "client/device/OpcController.h"

#include <QString>

#include <memory>
#include <ostream>

namespace opcrecorder {
inline std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << c.function << "(" << c.item << (c.item.empty() ? "" : ", ") << c.value << ")";
}
}  // namespace opcrecorder

// Sits in the global namespace beside QString, where GoogleTest finds it by argument-dependent
// lookup.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opcrecorder::reset();
        OpcController::setLoadFailureHandler({});
    }
    void TearDown() override { OpcController::setLoadFailureHandler({}); }

    static std::unique_ptr<OpcController> recorderController()
    {
        return std::make_unique<OpcController>(QStringLiteral(OPC_RECORDER_FILE));
    }
};
