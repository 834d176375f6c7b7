/*
 * Steps a simulated controller through starts, speed changes, stops, cool-down and output tests,
 * and checks the engine state, speed and temperature that its snapshots report. Commands arrive as
 * control frames, as output frames or through the receiver's stick and switch, and model time then
 * passes through Advance, except in the one test that lets a clock thread do it. Tests of a
 * running engine first wait for state 5, since stops and demands are measured from there. The
 * second half repeats start and stop from the receiver alone and lists conditions in which the
 * switch must not start anything.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SimECUTestUtil.h"
#include "sim/EngineModel.h"

namespace {

// The mode sets the scale of the control value: in mode 3 a value of 1000 is full throttle, in
// mode 4 the value counts tens of rpm, so 6000 asks for 60000.
constexpr uint8_t kThrottleMode = 3, kRpmMode = 4;
constexpr uint8_t kStop = 1, kStopCool = 2, kRun = 3;

// Records the distinct states the engine passes through while the clock is stepped.
std::vector<int> StatesUntil(CSimECU& ecu, int finalState, uint32_t budgetMs) {
    // The state before the first step is the first entry, so a command that has already acted
    // shows as 16, while one still waiting for a step shows as 0.
    std::vector<int> seen{ecu.Snapshot().status.engine_state};
    // A state that begins and ends inside one 20 ms step is not seen. When the budget runs out the
    // list simply lacks the final state, so the caller's comparison fails instead of hanging.
    for (uint32_t t = 0; t < budgetMs; t += 20) {
        ecu.Advance(20);
        const int s = ecu.Snapshot().status.engine_state;
        // Only the last entry is compared, so a state entered again later is listed again.
        if (s != seen.back())
            seen.push_back(s);
        // This is tested after a step, so an engine already in the final state still advances 20
        // ms and yields a single entry.
        if (s == finalState)
            break;
    }
    return seen;
}

TEST(EngineModel, RunCommandGoesThroughTheStartSequenceToRunning) {
    CSimECU ecu;
    ASSERT_TRUE(Control(ecu, kThrottleMode, kRun, 0));
    const std::vector<int> states = StatesUntil(ecu, 5, 60000);
    EXPECT_EQ(states, (std::vector<int>{16, 2, 3, 4, 5})); // the command acts at once
    const SSimECUSnapshot s = ecu.Snapshot();
    // The margin of 50 accepts 34950 rpm and above, because state 5 may be entered just short of
    // the idle speed.
    EXPECT_GE(s.status.engine_rpm, 35000u - 50);
    EXPECT_GT(s.status.temperature, 300);
    EXPECT_GT(s.status.pump_vol, 0);
    EXPECT_GT(s.thrust.thrust, 0.0f);
}

TEST(EngineModel, ThrottleAndRpmDemandMoveTheSpeedWithInertia) {
    CSimECU ecu;
    Control(ecu, kThrottleMode, kRun, 0);
    ASSERT_TRUE(AdvanceUntil(
        ecu, [](const SSimECUSnapshot& s) { return s.status.engine_state == 5; }, 60000));
    // Lets the speed settle at idle, since it is the divisor of the ratios below.
    ecu.Advance(3000);
    const uint32_t idle = ecu.Snapshot().status.engine_rpm;
    const float idleThrust = ecu.Snapshot().thrust.thrust;

    Control(ecu, kThrottleMode, kRun, 1000); // full throttle
    // Only 100 ms after the demand the speed must have left idle but still be far from its target.
    // A model that jumped straight to the new speed would fail the upper bound.
    ecu.Advance(100);
    const uint32_t early = ecu.Snapshot().status.engine_rpm;
    EXPECT_GT(early, idle);
    EXPECT_LT(early, 100000u) << "the rotor needs time to spool up";
    ecu.Advance(8000);
    const SSimECUSnapshot full = ecu.Snapshot();
    EXPECT_NEAR(full.status.engine_rpm, 120000.0, 1500.0);
    // Thrust grows with the square of the speed.
    const double ratio = static_cast<double>(full.status.engine_rpm) / idle;
    // From 35000 to 120000 rpm the ratio is about 3.43, so thrust should grow about 11.8 times.
    // The tolerance is 15 percent of that, roughly 1.8.
    EXPECT_NEAR(full.thrust.thrust / idleThrust, ratio * ratio, 0.15 * ratio * ratio);
    EXPECT_GT(full.status.temperature, 600);

    Control(ecu, kRpmMode, kRun, 6000); // 60000 rpm
    ecu.Advance(8000);
    EXPECT_NEAR(ecu.Snapshot().status.engine_rpm, 60000.0, 1000.0);
    // In this mode 100 means 1000 rpm, far below the idle speed of 35000, so the demand is raised
    // to idle and the engine keeps running.
    Control(ecu, kRpmMode, kRun, 100); // below idle is held at idle
    ecu.Advance(8000);
    EXPECT_NEAR(ecu.Snapshot().status.engine_rpm, 35000.0, 1000.0);
}

struct StopCase {
    const char* name;
    uint8_t command;
    // Includes the state seen right after the command, before any time passes; a plain stop
    // therefore lists just 0.
    std::vector<int> states;
};

class EngineStop : public ::testing::TestWithParam<StopCase> {};

// Stops an engine running at half throttle with the command of the case and compares the whole
// path to state 0.
TEST_P(EngineStop, EndsInStateZero) {
    CSimECU ecu;
    Control(ecu, kThrottleMode, kRun, 500);
    ASSERT_TRUE(AdvanceUntil(
        ecu, [](const SSimECUSnapshot& s) { return s.status.engine_state == 5; }, 60000));
    ecu.Advance(5000);
    Control(ecu, kThrottleMode, GetParam().command, 0);
    const std::vector<int> states = StatesUntil(ecu, 0, 60000);
    EXPECT_EQ(states, GetParam().states);
    // State 0 can be reported while the rotor still turns, so the speed gets another 20 s before
    // it must be exactly 0.
    ecu.Advance(20000);
    const SSimECUSnapshot s = ecu.Snapshot();
    EXPECT_EQ(s.status.engine_state, 0);
    EXPECT_EQ(s.status.engine_rpm, 0u);
    EXPECT_EQ(s.status.pump_vol, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, EngineStop,
                         ::testing::Values(StopCase{"Stop", kStop, {0}},
                                           StopCase{"StopAndCool", kStopCool, {6, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineModel, CoolingLowersTheExhaustTemperatureBeforeStopping) {
    CSimECU ecu;
    Control(ecu, kThrottleMode, kRun, 0);
    ASSERT_TRUE(AdvanceUntil(
        ecu, [](const SSimECUSnapshot& s) { return s.status.engine_state == 5; }, 60000));
    ecu.Advance(5000);
    Control(ecu, kThrottleMode, kStopCool, 0);
    ecu.Advance(20);
    ASSERT_EQ(ecu.Snapshot().status.engine_state, 6);
    // The starter has to turn during cool-down, as it moves the air once the fuel is off.
    EXPECT_GT(ecu.Snapshot().status.starter_rpm, 0u);
    ASSERT_TRUE(AdvanceUntil(
        ecu, [](const SSimECUSnapshot& s) { return s.status.engine_state == 0; }, 60000));
    // For whole degrees, less than the limit plus one means at or below the limit.
    EXPECT_LT(ecu.Snapshot().status.temperature, CEngineModel::kCooledTemperature + 1);
}

TEST(EngineModel, RepeatedRunFramesDoNotRestartAStoppedEngine) {
    CSimECU ecu;
    Control(ecu, kThrottleMode, kRun, 0);
    ASSERT_TRUE(AdvanceUntil(
        ecu, [](const SSimECUSnapshot& s) { return s.status.engine_state == 5; }, 60000));
    Control(ecu, kThrottleMode, kStop, 0);
    ecu.Advance(100);
    Control(ecu, kThrottleMode, kStop, 0);
    ecu.Advance(100);
    EXPECT_EQ(ecu.Snapshot().status.engine_state, 0);
    // A fresh run command (edge) starts it again.
    Control(ecu, kThrottleMode, kRun, 0);
    ecu.Advance(100);
    EXPECT_EQ(ecu.Snapshot().status.engine_state, 16);
    // The same run command again is no change; the start under way must not fall back to state 0.
    Control(ecu, kThrottleMode, kRun, 0);
    ecu.Advance(100);
    EXPECT_NE(ecu.Snapshot().status.engine_state, 0);
}

TEST(EngineModel, ControlFramesAreIgnoredWithoutEngineControl) {
    SSimECUOptions o;
    o.control_available = false;
    CSimECU ecu(o);
    // The frame is accepted even though it has no effect, so a sender cannot tell from the result
    // that control is unavailable.
    EXPECT_TRUE(Control(ecu, kThrottleMode, kRun, 300));
    ecu.Advance(2000);
    const SSimECUSnapshot s = ecu.Snapshot();
    EXPECT_EQ(s.status.engine_state, 0);
    ASSERT_EQ(s.control_frames.size(), 1u); // still recorded as received
    EXPECT_EQ(s.control_frames[0].mode, kThrottleMode);
    EXPECT_EQ(s.control_frames[0].command, kRun);
    EXPECT_EQ(s.control_frames[0].value, 300);
}

// Several channels share a test state: 13 reports state 9 like channel 9, 18 reports 10, and 19
// reports 11.
struct TestChannelCase {
    uint8_t channel;
    int state;
};

class OutputTest : public ::testing::TestWithParam<TestChannelCase> {};

TEST_P(OutputTest, EntersItsTestStateForAFewSecondsThenStops) {
    CSimECU ecu;
    // The frame is the byte 2, the channel and a 16-bit value with the low byte first. From rest,
    // a value of 0 still starts the test.
    ASSERT_TRUE(Write(ecu, 1, {2, GetParam().channel, 0, 0}));
    ecu.Advance(20);
    EXPECT_EQ(ecu.Snapshot().status.engine_state, GetParam().state);
    // With the 20 ms already spent, the clock is now just past the test's duration.
    ecu.Advance(CEngineModel::kTestMs);
    EXPECT_EQ(ecu.Snapshot().status.engine_state, 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, OutputTest,
                         ::testing::Values(TestChannelCase{8, 8}, TestChannelCase{9, 9},
                                           TestChannelCase{10, 10}, TestChannelCase{11, 11},
                                           TestChannelCase{12, 12}, TestChannelCase{13, 9},
                                           TestChannelCase{18, 10}, TestChannelCase{19, 11}),
                         [](const auto& info) { return "Channel" + std::to_string(info.param.channel); });

TEST(EngineModel, PumpTestCarriesItsVoltageAndTestsNeverInterruptARun) {
    CSimECU ecu;
    // Ex form: voltage 3000 mV, duration, options, pressure.
    ASSERT_TRUE(Write(ecu, 1, {2, 11, 0xB8, 0x0B, 0xE8, 0x03, 0, 0, 0, 0}));
    ecu.Advance(1500);
    EXPECT_EQ(ecu.Snapshot().status.engine_state, 11);
    EXPECT_NEAR(ecu.Snapshot().status.pump_vol, 3000, 100);
    // The same four bytes start the channel 11 test from rest; sent while that test runs, they end
    // it.
    ASSERT_TRUE(Write(ecu, 1, {2, 11, 0, 0})); // plain form, value 0: stop
    ecu.Advance(20);
    EXPECT_EQ(ecu.Snapshot().status.engine_state, 0);

    Control(ecu, kThrottleMode, kRun, 0);
    ASSERT_TRUE(AdvanceUntil(
        ecu, [](const SSimECUSnapshot& s) { return s.status.engine_state == 5; }, 60000));
    // The result of the write is left open. What matters is that the running engine stays in state
    // 5.
    Write(ecu, 1, {2, 8, 0, 0});
    ecu.Advance(20);
    EXPECT_EQ(ecu.Snapshot().status.engine_state, 5);
}

TEST(EngineModel, ApplicationRestartStopsTheEngineButKeepsTheLog) {
    CSimECU ecu;
    Control(ecu, kThrottleMode, kRun, 300);
    ASSERT_TRUE(AdvanceUntil(
        ecu, [](const SSimECUSnapshot& s) { return s.status.engine_state == 5; }, 60000));
    // Taken before the restart, so the later comparison shows both that old records survive and
    // that a resting engine adds none.
    const size_t records = ecu.Snapshot().records.size();
    ASSERT_GT(records, 0u);
    // Unlike a stop, which is given 20 s to run down, a restart must leave the speed at 0 within
    // 100 ms.
    ecu.OnApplicationStart();
    ecu.Advance(100);
    const SSimECUSnapshot s = ecu.Snapshot();
    EXPECT_EQ(s.status.engine_state, 0);
    EXPECT_EQ(s.status.engine_rpm, 0u);
    EXPECT_EQ(s.records.size(), records);
    // The first run frame after the restart is a fresh command.
    Control(ecu, kThrottleMode, kRun, 300);
    ecu.Advance(20);
    EXPECT_EQ(ecu.Snapshot().status.engine_state, 16);
}

TEST(EngineModel, ScaledClockThreadRunsTheStartOnItsOwn) {
    SSimECUOptions o;
    // Ten model seconds at a scale of 50 take about 0.2 s.
    o.time_scale = 50; // a start of about ten model seconds in a fraction of a real second
    CSimECU ecu(o, CSimECU::EClock::Thread);
    ASSERT_TRUE(ecu.Start());
    Control(ecu, kThrottleMode, kRun, 0);
    bool running = false;
    // At most 1000 waits of 10 ms, so the test gives up after about 10 s.
    for (int i = 0; i < 1000 && !running; ++i) { // bounded wait, generous
        running = ecu.Snapshot().status.engine_state == 5;
        if (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(running);
    ecu.Stop();
    ecu.Stop(); // idempotent
}

} // namespace

namespace {

// Receiver pulse widths in microseconds.
constexpr uint16_t kStickLow = 1000, kStickMid = 1500, kSwitchOff = 1000, kSwitchOn = 1900;

TEST(EngineReceiver, TheSwitchStartsAndStopsTheEngineAndTheStickSetsTheSpeed) {
    CSimECU ecu;
    ecu.SetStick(kStickLow, kSwitchOn);
    // The controller reads the switch at its next model step.
    EXPECT_EQ(StatesUntil(ecu, 5, 60000), (std::vector<int>{0, 16, 2, 3, 4, 5}));
    ecu.Advance(3000);
    const uint32_t idle = ecu.Snapshot().status.engine_rpm;
    ecu.SetStick(kStickMid, kSwitchOn);
    ecu.Advance(5000);
    EXPECT_GT(ecu.Snapshot().status.engine_rpm, idle + 10000);
    EXPECT_GT(ecu.Snapshot().status.throttle, 0);
    ecu.SetStick(kStickMid, kSwitchOff);
    // The list begins with 5 because the switch is read at the next step. Switching off takes the
    // cool-down path through state 6, not the direct stop.
    EXPECT_EQ(StatesUntil(ecu, 0, 60000), (std::vector<int>{5, 6, 0})); // cooled, then stopped
    // No start-control frame was ever involved.
    EXPECT_TRUE(ecu.Snapshot().control_frames.empty());
}

struct SwitchCase {
    const char* name;
    // Runs on a fresh controller, before the test sets the stick and switch.
    std::function<void(CSimECU&)> before; // what happened before the switch moves to on
    uint16_t switchUs;
};

class EngineReceiverNoStart : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(EngineReceiverNoStart, TheEngineStaysStopped) {
    CSimECU ecu;
    GetParam().before(ecu);
    ecu.SetStick(kStickLow, GetParam().switchUs);
    // Three seconds span many model steps, so a start that was merely waiting for the next step
    // would show.
    ecu.Advance(3000);
    EXPECT_EQ(ecu.Snapshot().status.engine_state, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineReceiverNoStart,
    ::testing::Values(SwitchCase{"SwitchBelowOn", [](CSimECU&) {}, 1550},
                      // The PC holds control: its frames decide, not the switch.
                      SwitchCase{"PcHoldsControl", [](CSimECU& e) { Control(e, kThrottleMode, kStop, 0); },
                                 kSwitchOn},
                      // A switch already on when the controller starts its application is no command.
                      SwitchCase{"SwitchOnAcrossARestart",
                                 [](CSimECU& e) {
                                     // No time passes between this and the restart, so the
                                     // controller never acts on the switch here. The test then
                                     // sets the same position again, which gives no change from
                                     // off to on.
                                     e.SetStick(kStickLow, kSwitchOn);
                                     e.OnApplicationStart();
                                 },
                                 kSwitchOn}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
