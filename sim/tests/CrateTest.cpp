/*
 * Checks the crate model by handing it frames and comparing what it puts in the outbox. Each test
 * gets a fresh crate, so changes made by one never reach another. Reads go to the identifier with
 * bit 0 set and are answered with it clear, while set(), get() and emcy() reach the same model
 * without a frame.
 */
#include "Crate.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

using namespace vornsim;
using namespace vornsim::test;

namespace {

constexpr uint16_t kId = 0x618;  // crate 3
constexpr uint16_t kRead = kId | 1;

struct CrateFixture : ::testing::Test {
    Crate crate{spec(DeviceKind::Crate, kId, 0, 0, 0x480001)};
};

TEST_F(CrateFixture, ProbeWithoutReadBitIsAnsweredWithTheStatus)
{
    Outbox out = exchange(crate, kId, {0xA7});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], makeFrame(kId, {0xA7, 0x01, 0x00}));
}

TEST_F(CrateFixture, ReadsAnswerInTheCrateEncoding)
{
    struct Case {
        std::vector<uint8_t> request;
        std::vector<uint8_t> answer;
    };
    // Voltages are scaled so that the nominal value gives 2048: 24 x 256/3 and 5 x 409.6 both make
    // 0x0800, sent high byte first.
    const std::vector<Case> cases{
        {{0xA0}, {0xA0, 0x08, 0x00}},      // 24 V x 256/3
        {{0xA1}, {0xA1, 0x08, 0x00}},      // 5 V x 409.6
        {{0xA2}, {0xA2, 0x08, 0x00}},      // battery 24 V
        {{0xA3}, {0xA3, 0x00, 30, 0x01}},  // 30 degrees, fan stage 1
        {{0xA4}, {0xA4, 0x00, 35, 0x01}},
        {{0xA7}, {0xA7, 0x01, 0x00}},  // AC line good, status 0
        {{0xC1}, {0xC1, 0x00}},        // 0 means on
        {{0xC3}, {0xC3, 125}},
        {{0xC6}, {0xC6, 0x48, 0x00, 0x01, 0x02, 0x15, 0x00}},  // serial 480001, release 2.15
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(frameText(makeFrame(kRead, c.request)));
        Outbox out = exchange(crate, kRead, c.request);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], makeFrame(kId, c.answer));
    }
}

TEST_F(CrateFixture, NegativeTemperatureIsSigned)
{
    Outbox out;
    ASSERT_EQ(crate.set(-1, "tempbp", "-10", out), "");
    ASSERT_EQ(crate.set(-1, "fanbp", "2", out), "");
    // -10 goes out as a 16-bit two's complement number, 0xFFF6, and the fan stage follows in the
    // last byte.
    EXPECT_EQ(exchange(crate, kRead, {0xA3})[0].data, (std::vector<uint8_t>{0xA3, 0xFF, 0xF6, 0x02}));
}

TEST_F(CrateFixture, WritesChangeTheModelAndAreNotAnswered)
{
    EXPECT_TRUE(exchange(crate, kId, {0xC1, 0x01, 0x00}).empty());  // off
    EXPECT_EQ(crate.get(-1, "on"), "0");
    // The sense is inverted between the two sides: off reads as 1 on the bus but as "0" through
    // get().
    EXPECT_EQ(exchange(crate, kRead, {0xC1})[0].data, (std::vector<uint8_t>{0xC1, 0x01}));
    EXPECT_TRUE(exchange(crate, kId, {0xC1, 0x00, 0xFF}).empty());  // on
    EXPECT_EQ(crate.get(-1, "on"), "1");
    EXPECT_TRUE(exchange(crate, kId, {0xA7, 0x00, 0x05}).empty());
    EXPECT_EQ(crate.get(-1, "status"), "5");
    EXPECT_TRUE(exchange(crate, kId, {0xC6}).empty());
}

TEST_F(CrateFixture, AnnouncesItselfAndAnswersTheRemoteQuery)
{
    // Bytes 5 and 6 hold the identifier shifted left by four bits: 0x618 becomes 0x6180.
    const std::vector<uint8_t> announcement{0, 0, 0, 0, 0, 0x61, 0x80, 0};
    Outbox powerUp;
    crate.appear(powerUp);
    ASSERT_EQ(powerUp.size(), 1u);
    EXPECT_EQ(powerUp[0], makeFrame(0x7E7, announcement));

    SimFrame query{0x7E8, true, {}};
    ASSERT_TRUE(crate.accepts(query));
    Outbox out;
    crate.receive(query, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], makeFrame(0x7E8, announcement));

    // The line command 2 on identifier 0 asks crates to announce themselves.
    EXPECT_EQ(exchange(crate, 0x000, {0x02}), Outbox{makeFrame(0x7E7, announcement)});
    EXPECT_TRUE(exchange(crate, 0x000, {0x01}).empty());
}

TEST_F(CrateFixture, EmcyFramesCarryCodeAndRawValue)
{
    struct Case {
        int code;
        std::vector<uint8_t> data;
    };
    // After the code come the same bytes that the matching read answers with: code 3 carries what
    // 0xA3 gives, the temperature and the fan stage.
    const std::vector<Case> cases{
        {0, {0x00, 0x08, 0x00}}, {1, {0x01, 0x08, 0x00}}, {3, {0x03, 0x00, 30, 0x01}},
        {5, {0x05, 0x00, 0x00}}, {7, {0x07, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        Outbox out;
        ASSERT_EQ(crate.emcy(c.code, out), "");
        ASSERT_EQ(out.size(), 1u);
        // On the crate's identifier with bit 9 clear, routed to the crate all the same.
        EXPECT_EQ(out[0], makeFrame(0x418, c.data));
    }
    Outbox out;
    // A code out of range is refused with an error text, and no frame goes out.
    EXPECT_NE(crate.emcy(8, out), "");
    EXPECT_TRUE(out.empty());
}

TEST_F(CrateFixture, AcceptsOnlyItsOwnFrames)
{
    EXPECT_TRUE(crate.accepts(makeFrame(kRead, {0xA0})));
    EXPECT_FALSE(crate.accepts(makeFrame(0x621, {0xA0})));
    EXPECT_FALSE(crate.accepts(makeFrame(0x229, {0xA0})));
    // A remote request is refused even on the crate's own identifier; the one it takes is the
    // query on 0x7E8.
    EXPECT_FALSE(crate.accepts(SimFrame{kId, true, {}}));
}

}  // namespace
