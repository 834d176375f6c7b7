/*
 * Checks how pump samples are gated, stored, scaled and written to a file. Offer() takes the
 * running flag, rpm and voltage and returns whether the sample was kept; a running pump reopens
 * the gate and Tick() counts it down toward closing. Kept samples feed Count(), At(), the two
 * scales and FileText(), whose text is compared with a fixture file. Save() returns an empty
 * string on success and a reason otherwise.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "TestData.h"
#include "ecu/PumpSampleTable.h"

namespace fs = std::filesystem;

namespace {

fs::path DataDir() {
    return TestDataDir();
}

std::string ReadAll(const fs::path& p) {
    return ReadWholeFile(p);
}

TEST(PumpSampleTable, VoltagesAreHundredthsOfTheMillivolts) {
    struct Case {
        // The last digit is dropped, not rounded: 4175 / 10 gives 417 and 9 gives 0.
        uint32_t mv;
        int voltage;
    } cases[] = {{0, 0}, {9, 0}, {10, 1}, {4175, 417}, {12000, 1200}, {65535, 6553}};
    for (const Case& c : cases)
        EXPECT_EQ(CPumpSampleTable::VoltageOf(c.mv), c.voltage) << c.mv;
}

// A running pump opens the gate for 75 ticks; a stopped one is recorded until they have passed.
TEST(PumpSampleTable, SamplesFlowWhileRunningAndFor75TicksAfter) {
    CPumpSampleTable t;
    EXPECT_FALSE(t.Offer(false, 100, 10)) << "the gate starts closed";
    EXPECT_TRUE(t.Offer(true, 3000, 300));
    for (int tick = 0; tick < CPumpSampleTable::kHoldTicks - 1; ++tick)
        t.Tick();
    EXPECT_TRUE(t.Offer(false, 200, 20)) << "one tick left";
    t.Tick();
    EXPECT_FALSE(t.Offer(false, 100, 10));
    t.Tick(); // no further down than 0
    EXPECT_EQ(t.Countdown(), 0);
    // Without ticks (the page hidden) the gate stays open.
    EXPECT_TRUE(t.Offer(true, 3000, 300));
    EXPECT_TRUE(t.Offer(false, 0, 0));
    EXPECT_TRUE(t.Offer(false, 0, 0));
    t.CloseGate();
    EXPECT_FALSE(t.Offer(false, 0, 0));
    // Five offers were accepted: 3000, 200, 3000 and the two zeros. Refused ones leave no entry.
    EXPECT_EQ(t.Count(), 5);
}

TEST(PumpSampleTable, The20001stSampleDropsTheOldest) {
    CPumpSampleTable t;
    // One offer more than the limit: the sample with rpm 0 falls out, so rpm 1 moves to index 0
    // and the newest, equal to kMaxSamples, is last.
    for (int i = 0; i < CPumpSampleTable::kMaxSamples + 1; ++i)
        ASSERT_TRUE(t.Offer(true, uint32_t(i), i % 1000));
    EXPECT_EQ(t.Count(), CPumpSampleTable::kMaxSamples);
    EXPECT_EQ(t.At(0).rpm, 1);
    EXPECT_EQ(t.At(t.Count() - 1).rpm, CPumpSampleTable::kMaxSamples);
}

TEST(PumpSampleTable, ScalesGrowToTenPercentAboveAndClearResetsThem) {
    CPumpSampleTable t;
    EXPECT_EQ(t.RpmScale(), 300);
    EXPECT_EQ(t.VoltageScale(), 100);
    t.Offer(true, 10000, 417);
    EXPECT_EQ(t.RpmScale(), 11000);
    // 417 plus ten percent is 458.7, cut to 458.
    EXPECT_EQ(t.VoltageScale(), 458);
    t.Offer(true, 50, 5); // smaller values never shrink a scale
    EXPECT_EQ(t.RpmScale(), 11000);
    EXPECT_EQ(t.VoltageScale(), 458);
    t.Offer(true, 4000000000u, 6553); // beyond an int: held at the largest one
    EXPECT_EQ(t.At(2).rpm, INT_MAX);
    EXPECT_EQ(t.RpmScale(), INT_MAX);
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.RpmScale(), 300);
    EXPECT_EQ(t.VoltageScale(), 100);
    t.Offer(true, 10000, 0);
    EXPECT_EQ(t.RpmScale(), 11000);
    EXPECT_EQ(t.VoltageScale(), 100);
}

TEST(PumpSampleTable, FileBytesMatchTheFixture) {
    CPumpSampleTable t;
    EXPECT_EQ(t.FileText(), "");
    // Voltages pass through VoltageOf() first, so 55 mV is stored as 5 and 9 mV as 0.
    for (auto [rpm, mv] : {std::pair{3757u, 4175u}, {0u, 55u}, {12000u, 10000u}, {1u, 9u}})
        ASSERT_TRUE(t.Offer(true, rpm, CPumpSampleTable::VoltageOf(mv)));
    EXPECT_EQ(t.FileText(), ReadAll(DataDir() / "pump_rpm.csv"));
}

TEST(PumpSampleTable, SaveWritesTheBytesOrSaysWhyNot) {
    const fs::path dir = fs::temp_directory_path() / ("jv-pumpfile-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "taken");
    CPumpSampleTable t;
    t.Offer(true, 3757, 417);
    EXPECT_EQ(t.Save((dir / CPumpSampleTable::kDefaultName).string()), "");
    EXPECT_EQ(ReadAll(dir / CPumpSampleTable::kDefaultName), "3757,4.17\r\n");
    // A directory already has this name, so the file cannot be written and the reason must contain
    // the path.
    const std::string reason = t.Save((dir / "taken").string());
    EXPECT_NE(reason.find((dir / "taken").string()), std::string::npos) << reason;
    fs::remove_all(dir);
}

} // namespace
