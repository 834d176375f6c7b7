/*
 * Checks that parameter writes in the paged, length-prefixed and flat forms come back with the
 * right values when decoded by the client's codecs. ClientParams and ClientSignals play the
 * client: one reads the full set, the other the status with its change signal. Their order
 * matters, because reading the set lowers the signal while reading the status leaves it raised.
 * Calibration, display edits and changes on the controller's side go through the same two helpers.
 */
#include <gtest/gtest.h>

#include <string>

#include "SimECUTestUtil.h"
#include "ecu/ECUParamCodec.h"
#include "ecu/ECUStatusCodec.h"

namespace {

// The client's view of the parameter set after a full read.
SECUParams ClientParams(CSimECU& ecu) {
    // Flat controllers deliver the set in two images, registers 2 and 3; paged ones take three
    // reads of register 2, each page filling its part of the same structure.
    SECUParams p;
    if (ecu.Options().flat) {
        const auto one = Read(ecu, 2), two = Read(ecu, 3);
        CECUParamCodec::DecodeFlatImage1(one.data(), p);
        CECUParamCodec::DecodeFlatImage2(two.data(), p);
        return p;
    }
    for (int i = 0; i < 3; ++i) {
        const auto page = Read(ecu, 2);
        CECUParamCodec::DecodePage((page[0] >> 3) & 7, page.data() + 1, p);
    }
    return p;
}

// The client's view of the status (and its change signals) after a full pass.
SECUStatusSignals ClientSignals(CSimECU& ecu, SECUStatus* status = nullptr) {
    SECUStatus s;
    SECUStatusSignals sig;
    if (ecu.Options().flat) {
        const auto a = Read(ecu, 1), b = Read(ecu, 4);
        CECUStatusCodec::DecodeFlat(a.data(), b.data(), false, s, sig);
    } else {
        // The request comes before the three page reads, which together make up one full status
        // pass.
        Write(ecu, 1, {0xFF, 0x29});
        for (int i = 0; i < 3; ++i) {
            const auto page = Read(ecu, 1);
            CECUStatusCodec::DecodePage((page[0] >> 3) & 7, page.data() + 1, s, sig);
        }
    }
    // The decoded status is an optional extra for callers that need more than the signals.
    if (status)
        *status = s;
    return sig;
}

// One frame with the controller options it needs and the parameters it must change.
struct FrameCase {
    const char* name;
    bool lengthPrefixed;
    bool groupedRpm;
    std::vector<uint8_t> frame;
    std::vector<std::pair<int, double>> expect; // parameter id, value read back
};

class CommandFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CommandFrames, ChangeTheParametersTheClientReadsBack) {
    const FrameCase& c = GetParam();
    SSimECUOptions o;
    o.length_prefixed = c.lengthPrefixed;
    o.grouped_rpm = c.groupedRpm;
    // Enabled for all cases, though only the high-altitude one writes parameters 39 and 40.
    o.high_altitude_run = true;
    CSimECU ecu(o);
    ASSERT_TRUE(Write(ecu, 2, c.frame));
    const SECUParams p = ClientParams(ecu);
    for (auto [id, value] : c.expect)
        EXPECT_NEAR(p.value[id], value, 1e-6) << "id " << id;
    const SSimECUSnapshot s = ecu.Snapshot();
    ASSERT_EQ(s.command_frames.size(), 1u);
    // The frame is kept exactly as sent, lead bytes included.
    EXPECT_EQ(s.command_frames[0], c.frame);
}

// Scales differ by command: 90 becomes 9000 rpm, 40 becomes 8.0, and command 29 carries its value
// plus one, so 8 reads back as 7. Grouped speeds are 16-bit, low byte first, in steps of 50: 0x8A,
// 0x02 is 650, or 32500 rpm. The length byte counts itself, so 17 and 90 give 3.
INSTANTIATE_TEST_SUITE_P(
    Paged, CommandFrames,
    ::testing::Values(
        FrameCase{"CoolingRpm", false, false, {0xAA, 0x55, 17, 90}, {{22, 9000}}},
        FrameCase{"LengthPrefixed", true, false, {0xAA, 0x66, 0x03, 17, 90}, {{22, 9000}}},
        FrameCase{"SeveralCommands",
                  false,
                  false,
                  {0xAA, 0x55, 28, 40, 17, 90, 18, 70, 2, 1},
                  {{72, 8.0}, {22, 9000}, {23, 7000}, {92, 1}}},
        FrameCase{"GroupedRpm",
                  false,
                  true,
                  {0xAA, 0x55, 71, 0x8A, 0x02, 0xBC, 0x02, 0x60, 0x09, 0x28, 0x0A},
                  {{53, 32500}, {54, 35000}, {55, 120000}, {73, 130000}}},
        FrameCase{"HighAltitudeGroup", false, false, {0xAA, 0x55, 61, 100, 50}, {{39, 50000}, {40, 300}}},
        FrameCase{"PlusOneWire", false, false, {0xAA, 0x55, 29, 8}, {{62, 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandFrames, MalformedFramesChangeNothingAfterTheBadPoint) {
    CSimECU ecu;
    const double before23 = ecu.Snapshot().params.value[23];
    // The write still succeeds, as the command before the unknown id was applied. Parsing stops
    // there, and 9000 stays in parameter 22.
    EXPECT_TRUE(Write(ecu, 2, {0xAA, 0x55, 17, 90, 0xEE, 1})); // unknown id after a good command
    EXPECT_FALSE(Write(ecu, 2, {0x12, 0x34, 0x56}));           // no lead bytes
    // The lead bytes are right but no known command follows, so nothing is applied and the write
    // fails.
    EXPECT_FALSE(Write(ecu, 2, {0xAA, 0x55, 0xEE}));
    const SECUParams p = ClientParams(ecu);
    EXPECT_EQ(p.value[22], 9000);
    EXPECT_EQ(p.value[23], before23);
}

struct CalibrationCase {
    const char* name;
    bool flat;
    bool lengthPrefixed;
    std::vector<uint8_t> frame;
};

class Calibration : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(Calibration, StoresTheReferenceTemperature) {
    SSimECUOptions o;
    o.flat = GetParam().flat;
    o.length_prefixed = GetParam().lengthPrefixed;
    CSimECU ecu(o);
    if (o.flat) {
        // The flat form takes two frames: this one opens the calibration, and the longer one in
        // the case carries the reference temperature.
        ASSERT_TRUE(Write(ecu, 2, {0xFF, 0x09, 0x37, 0xC8}));
        EXPECT_TRUE(ecu.Snapshot().calibration_started);
    }
    SECUStatus before;
    // Called for the status it fills in; the signals are not needed here.
    ClientSignals(ecu, &before);
    ASSERT_EQ(before.temperature, 20) << "at rest the exhaust reads ambient";
    ASSERT_TRUE(Write(ecu, 2, GetParam().frame));
    EXPECT_EQ(ecu.Snapshot().calibration_temp, 25);
    SECUStatus after;
    ClientSignals(ecu, &after);
    EXPECT_EQ(after.temperature, 25) << "the sensor now reads the reference";
}

// The last byte of each frame is the reference, 25 degrees, which differs from the ambient 20 so
// that the change is visible.
INSTANTIATE_TEST_SUITE_P(
    Frames, Calibration,
    ::testing::Values(CalibrationCase{"Paged", false, false, {0xAA, 0x55, 0xD4, 0x37, 25}},
                      CalibrationCase{"Prefixed", false, true, {0xAA, 0x66, 0x04, 0xD4, 0x37, 25}},
                      CalibrationCase{"Flat", true, false, {0xFF, 0x09, 0x37, 0xC8, 0xF4, 0x01, 25}}),
    [](const auto& info) { return std::string(info.param.name); });

class FlatVersions : public ::testing::TestWithParam<int> {};

TEST_P(FlatVersions, ImageWritesChangeTheParameters) {
    SSimECUOptions o;
    o.flat = true;
    o.flat_version = GetParam();
    CSimECU ecu(o);
    // Images are written whole, so the test reads them, alters one byte and sends all of it back;
    // the other settings keep their values.
    auto one = Read(ecu, 2), two = Read(ecu, 3);
    ASSERT_EQ(one[0], GetParam());
    // One unit is 200 rpm from version 3 on (45 gives 9000) and 1000 rpm before that (9 gives
    // 9000).
    one[12] = GetParam() >= 3 ? 45 : 9; // parameter 22 = 9000 rpm in this version's scale
    two[7] = 120;                       // parameter 90
    ASSERT_TRUE(Write(ecu, 2, one));
    ASSERT_TRUE(Write(ecu, 3, two));
    const SECUParams p = ClientParams(ecu);
    EXPECT_EQ(p.value[22], 9000);
    EXPECT_EQ(p.value[90], 120);
    EXPECT_EQ(p.flat_version, GetParam());
    EXPECT_FALSE(Write(ecu, 2, std::vector<uint8_t>(31, 0))) << "an image is always whole";

    // Valve voltages travel as plain bytes of image 2 and stay with the controller.
    two = Read(ecu, 3);
    two[13] = 9;
    two[14] = 11;
    ASSERT_TRUE(Write(ecu, 3, two));
    const auto back = Read(ecu, 3);
    EXPECT_EQ(back[13], 9);
    EXPECT_EQ(back[14], 11);
    // Byte 14 of image 2 is parameter 28.
    EXPECT_EQ(ecu.Snapshot().params.value[28], 11);
}

INSTANTIATE_TEST_SUITE_P(Versions, FlatVersions, ::testing::Values(2, 3, 4),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

TEST(FlatImmediateFrames, SwitchParameters56And91) {
    SSimECUOptions o;
    o.flat = true;
    CSimECU ecu(o);
    // For parameter 56 the last byte 0x77 means off and 0x33 on; for parameter 91, 0x55 means on
    // and 0x88 off. Another value, such as 0x12 below, is refused.
    ASSERT_TRUE(Write(ecu, 2, {0xFF, 0x02, 0x77}));
    ASSERT_TRUE(Write(ecu, 2, {0xFF, 0x0A, 0x55}));
    EXPECT_EQ(ClientParams(ecu).value[56], 0);
    EXPECT_EQ(ClientSignals(ecu).rpm_control, 1) << "parameter 91 travels in status image B";
    ASSERT_TRUE(Write(ecu, 2, {0xFF, 0x02, 0x33}));
    ASSERT_TRUE(Write(ecu, 2, {0xFF, 0x0A, 0x88}));
    EXPECT_EQ(ClientParams(ecu).value[56], 1);
    EXPECT_EQ(ClientSignals(ecu).rpm_control, 0);
    EXPECT_FALSE(Write(ecu, 2, {0xFF, 0x02, 0x12}));
}

class ChangeCounter : public ::testing::TestWithParam<bool> {};

TEST_P(ChangeCounter, AControllerSideChangeIsSignalledUntilTheClientReadsTheSet) {
    SSimECUOptions o;
    o.flat = GetParam();
    CSimECU ecu(o);
    EXPECT_FALSE(ClientSignals(ecu).ParamsChanged());
    ASSERT_TRUE(ecu.ChangeParameter(54, 36000));
    EXPECT_TRUE(ClientSignals(ecu).ParamsChanged());
    EXPECT_TRUE(ClientSignals(ecu).ParamsChanged()) << "stays raised until the set is read";
    EXPECT_EQ(ClientParams(ecu).value[54], 36000);
    // The full read just above acknowledged the change, so the signal is down again.
    EXPECT_FALSE(ClientSignals(ecu).ParamsChanged());
    // Ids 0 and 99 lie outside the set and are refused.
    EXPECT_FALSE(ecu.ChangeParameter(0, 1));
    EXPECT_FALSE(ecu.ChangeParameter(99, 1));
}

INSTANTIATE_TEST_SUITE_P(Generations, ChangeCounter, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Flat" : "Paged"); });

TEST(ChangeCounter, DisplayTerminalEditRaisesIt) {
    CSimECU ecu;
    ASSERT_TRUE(Write(ecu, 10, {1}));
    ASSERT_TRUE(Write(ecu, 10, {1})); // to the idle page
    ASSERT_TRUE(Write(ecu, 10, {4})); // '+'
    EXPECT_TRUE(ClientSignals(ecu).ParamsChanged());
    // One press of '+' raises the idle speed by 500, from 35000 to 35500.
    EXPECT_EQ(ClientParams(ecu).value[54], 35500);
}

} // namespace
