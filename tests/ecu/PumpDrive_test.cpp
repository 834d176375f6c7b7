/*
 * Checks voltage text parsing, millivolt limits and set point steps through CPumpDrive's static
 * functions, then the start, ramp and stop states on one object whose RampTick() rewrites the
 * caller's set point string in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "ecu/PumpDrive.h"

namespace {

TEST(PumpDrive, SetPointTextToVolts) {
    // Leading blanks and trailing text are accepted, so " 1.25V" gives 1.25; text without a finite
    // number gives 0.
    struct Case {
        const char* text;
        double volts;
    } cases[] = {{"0.5", 0.5}, {" 1.25V", 1.25}, {"+2", 2},  {"-1", -1}, {"1e3", 1000},
                 {"abc", 0},   {"", 0},          {"nan", 0}, {"inf", 0}, {".5", 0.5}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CPumpDrive::ParseVolts(c.text), c.volts) << c.text;
}

TEST(PumpDrive, MillivoltsSentForASetPoint) {
    // Values sent lie between 100 and 32000 mV: 0.05 V is raised from 50 to 100 and 40 V is cut to
    // 32000. Zero and 0.0005 V send nothing.
    struct Case {
        double volts;
        int mv; // 0 = nothing sent
    } cases[] = {
        {0.05, 100},    {0.5, 500},   {3.3, 3300}, {0.29, 290}, {40, 32000}, {32, 32000},
        {1e300, 32000}, {0.001, 100}, {0, 0},      {0.0005, 0}, {-1, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPumpDrive::DriveMillivolts(c.volts), c.mv) << c.volts;
}

TEST(PumpDrive, StepsStayBetween02AndTheMaximum) {
    // The floor wins over a lower maximum: 1.0 + 0.1 with maximum 0 gives 0.2.
    struct Case {
        double volts, step, maximum, result;
    } cases[] = {
        {0.5, 0.1, 5, 0.6},  {4.95, 0.1, 5, 5.0}, {5.0, 0.01, 5, 5.0},  {0.25, -0.1, 5, 0.2},
        {0.0, 0.01, 5, 0.2}, {1.0, 0.1, 0, 0.2},  {9.0, -0.01, 5, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volts << " + " << c.step << " max " << c.maximum);
        EXPECT_NEAR(CPumpDrive::StepVolts(c.volts, c.step, c.maximum), c.result, 1e-9);
    }
    EXPECT_EQ(CPumpDrive::FormatVolts(0.1 + 0.2), "0.30");
}

// Without a controller: the states change, nothing is sent, the set point stays as typed.
TEST(PumpDrive, RampsOnlyWhileRunningAndOneAtATime) {
    CPumpDrive d;
    std::string setPoint = "0.05";
    EXPECT_FALSE(d.ToggleAutoUp()) << "AU while not running does nothing";
    EXPECT_FALSE(d.Apply(setPoint));
    d.Start(setPoint);
    EXPECT_TRUE(d.IsRunning());
    EXPECT_EQ(setPoint, "0.05");
    EXPECT_TRUE(d.ToggleAutoUp());
    EXPECT_FALSE(d.ToggleAutoDown()) << "AD is locked while AU runs";
    EXPECT_TRUE(d.IsAutoUp());
    EXPECT_FALSE(d.IsAutoDown());
    d.RampTick(setPoint);
    EXPECT_EQ(setPoint, "0.20") << "no maximum known yet: the floor";
    // A second call turns the upward ramp off, which frees the lock for the downward ramp.
    EXPECT_TRUE(d.ToggleAutoUp());
    EXPECT_TRUE(d.ToggleAutoDown());
    EXPECT_TRUE(d.Stop());
    EXPECT_FALSE(d.IsRunning() || d.IsAutoUp() || d.IsAutoDown());
    EXPECT_FALSE(d.Stop()) << "nothing left to stop";
}

} // namespace
