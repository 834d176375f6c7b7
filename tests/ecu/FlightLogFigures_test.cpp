// The key figures of a report on a small recorded log (tests/ecu/data/report_flight.csv, 10
// records a second from counter 1000): ready, ignition, a run with the peaks placed at known
// records (the EGT peak reached twice) and an error, then cooling with an error still on at the
// end. The largest current falls in the ignition, outside the running span.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "TestData.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFigures.h"
#include "ecu/FlightLogFile.h"
#include "runtime/MMutex.h"

namespace {

using F = CFlightLogFigures;

struct SLog {
    CDeviceECUTracker t;
    SLog() {
        const SFlightLogResult r = CFlightLogFile::Load((TestDataDir() / "report_flight.csv").string(), t);
        EXPECT_TRUE(r.Ok()) << r.reason;
        EXPECT_EQ(r.records, 160);
    }
};

struct SPeakCase {
    const char* name;
    F::SPeak F::SResult::*peak;
    double whole;
    int32_t wholeCounter;
    double running;
    int32_t runningCounter;
};

TEST(FlightLogFigures, PeaksOverTheWholeLogAndTheRunningSpanWithTheirRecords) {
    SLog log;
    CMLockGuard g(log.t.Mutex());
    int32_t first = 0, last = 0;
    ASSERT_TRUE(F::RunningSpan(log.t, INT64_MIN, INT64_MAX, &first, &last));
    EXPECT_EQ(first, 1030);
    EXPECT_EQ(last, 1129);
    const F::SResult whole = F::Compute(log.t, INT64_MIN, INT64_MAX);
    const F::SResult run = F::Compute(log.t, first, last);
    EXPECT_EQ(whole.records, 160);
    EXPECT_EQ(run.records, 100);
    const SPeakCase cases[] = {
        {"max rpm", &F::SResult::maxRpm, 125000, 1070, 125000, 1070},
        // 712 again at 1100: the first record that reached it dates it.
        {"max EGT", &F::SResult::maxEgt, 712, 1080, 712, 1080},
        {"max thrust", &F::SResult::maxThrust, 12.34, 1075, 12.34, 1075},
        {"min battery", &F::SResult::minBattery, 11.05, 1090, 11.05, 1090},
        {"max current", &F::SResult::maxCurrent, 15.0, 1020, 12.0, 1060},
    };
    for (const SPeakCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE((whole.*c.peak).valid);
        EXPECT_DOUBLE_EQ((whole.*c.peak).value, c.whole);
        EXPECT_EQ((whole.*c.peak).counter, c.wholeCounter);
        EXPECT_DOUBLE_EQ((run.*c.peak).value, c.running);
        EXPECT_EQ((run.*c.peak).counter, c.runningCounter);
    }
    // Errors with the record they started at; the one still on at the end counts too.
    ASSERT_EQ(whole.errors.size(), 2u);
    EXPECT_EQ(whole.errors[0].code, 8);
    EXPECT_EQ(whole.errors[0].counter, 1090);
    EXPECT_EQ(whole.errors[1].code, 2);
    EXPECT_EQ(whole.errors[1].counter, 1150);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].code, 8);
    // The log's events handed in give the same errors as a scan of its own.
    const std::vector<CFlightLogEvents::SEvent> events = CFlightLogEvents::Scan(log.t, false);
    const F::SResult given = F::Compute(log.t, first, last, &events);
    ASSERT_EQ(given.errors.size(), 1u);
    EXPECT_EQ(given.errors[0], run.errors[0]);
    // Time in each state, in the order they came.
    ASSERT_EQ(whole.states.size(), 4u);
    const int states[] = {1, 2, 5, 6};
    const int64_t centis[] = {200, 100, 1000, 300};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(whole.states[i].state, states[i]);
        EXPECT_EQ(whole.states[i].centis, centis[i]);
    }
    ASSERT_EQ(run.states.size(), 1u);
    EXPECT_EQ(run.states[0].centis, 1000);
}

TEST(FlightLogFigures, SpansWithoutRecordsOrWithoutARunGiveNothing) {
    SLog log;
    CMLockGuard g(log.t.Mutex());
    int32_t first = -1, last = -1;
    // Ready and ignition only: no running record.
    EXPECT_FALSE(F::RunningSpan(log.t, 1000, 1029, &first, &last));
    EXPECT_EQ(first, -1);
    // A span given backwards is the same span.
    EXPECT_TRUE(F::RunningSpan(log.t, 1040, 1010, &first, &last));
    EXPECT_EQ(first, 1030);
    EXPECT_EQ(last, 1040);
    const F::SResult none = F::Compute(log.t, 5000, 6000);
    EXPECT_EQ(none.records, 0);
    EXPECT_FALSE(none.maxEgt.valid);
    EXPECT_TRUE(none.errors.empty());
    EXPECT_TRUE(none.states.empty());
    CDeviceECUTracker empty;
    CMLockGuard ge(empty.Mutex());
    EXPECT_FALSE(F::RunningSpan(empty, INT64_MIN, INT64_MAX, &first, &last));
    EXPECT_EQ(F::Compute(empty, INT64_MIN, INT64_MAX).records, 0);
}

} // namespace
