// The flight-log event scan, the statistics of a span and the log's time on a small recorded
// log (tests/ecu/data/flight_events.csv, 10 records a second, counters with gaps): a start,
// a run with an error that starts and ends, a stop with an error that is still on at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "TestData.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogEvents.h"
#include "ecu/FlightLogFile.h"
#include "ecu/FlightLogStats.h"
#include "ecu/FlightLogTime.h"
#include "ecu/LangText.h"
#include "runtime/MMutex.h"

namespace {

using E = CFlightLogEvents;

struct SLog {
    CDeviceECUTracker t;
    SLog() {
        const SFlightLogResult r = CFlightLogFile::Load((TestDataDir() / "flight_events.csv").string(), t);
        EXPECT_TRUE(r.Ok()) << r.reason;
        EXPECT_EQ(r.records, 10);
    }
};

int ChannelIndex(const char* column) {
    const auto& c = CFlightLogStats::Channels();
    for (size_t i = 0; i < c.size(); ++i)
        if (std::string(c[i].column) == column)
            return int(i);
    ADD_FAILURE() << column;
    return 0;
}

const CFlightLogStats::SChannelStats& Of(const CFlightLogStats::SResult& r, const char* column) {
    return r.channels.at(size_t(ChannelIndex(column)));
}

TEST(FlightLogEvents, StateChangesAndErrorsWithTheirCounters) {
    SLog log;
    CMLockGuard g(log.t.Mutex());
    const std::vector<E::SEvent> events = E::Scan(log.t);
    // Counter, kind, code; index from the newest of the ten records.
    const std::vector<E::SEvent> expected = {
        {E::kState, 100, 9, 0, -1},     {E::kState, 101, 8, 1, 0},     {E::kState, 105, 7, 2, 1},
        {E::kState, 110, 6, 4, 2},      {E::kFlagStart, 110, 6, 5, -1}, {E::kState, 112, 4, 5, 4},
        {E::kFlagEnd, 112, 4, 5, -1},   {E::kErrorStart, 120, 3, 2, -1}, {E::kState, 125, 2, 6, 5},
        {E::kErrorEnd, 125, 2, 2, -1},  {E::kState, 130, 1, 0, 6},     {E::kErrorStart, 130, 1, 1, -1},
        {E::kFlagStart, 130, 1, 6, -1},
    };
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i], expected[i]) << "event " << i << " at counter " << events[i].counter;
    // Without the flags: the same events, the flag ones left out.
    std::vector<E::SEvent> withoutFlags;
    for (const E::SEvent& e : expected)
        if (e.kind != E::kFlagStart && e.kind != E::kFlagEnd)
            withoutFlags.push_back(e);
    EXPECT_EQ(E::Scan(log.t, false), withoutFlags);
    // Times come from the counters at the log's rate, across the gaps in the counters.
    EXPECT_EQ(CFlightLogTime::Centis(events[3].counter, log.t.record_rate), 1100);
    EXPECT_EQ(CFlightLogTime::Centis(events[10].counter, log.t.record_rate), 1300);
}

TEST(FlightLogEvents, LabelsInBothLanguages) {
    struct SCase {
        E::SEvent e;
        const char* english;
        const char* chinese;
    } cases[] = {
        {{E::kState, 0, 0, 5, 4}, "Running", "运行"},
        {{E::kErrorStart, 0, 0, 2, -1}, "Error: Low Battery", "错误: 电池低电压"},
        {{E::kErrorEnd, 0, 0, 2, -1}, "Error: Low Battery ended", "错误: 电池低电压 结束"},
        {{E::kFlagStart, 0, 0, 6, -1}, "Err.CurOver", "错误-电流过载"},
        {{E::kFlagEnd, 0, 0, 9, -1}, "Err.EningOnline ended", "错误-引擎链接 结束"},
        // Codes the tables do not name keep their number.
        {{E::kState, 0, 0, 25, 0}, "25", "25"},
        {{E::kErrorStart, 0, 0, 27, -1}, "Error 27", "Error 27"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(E::Label(c.e, CLangText::kEnglish), c.english);
        EXPECT_EQ(E::Label(c.e, CLangText::kChinese), c.chinese);
    }
}

TEST(FlightLogEvents, EmptyAndSingleRecordLogs) {
    CDeviceECUTracker t;
    CMLockGuard g(t.Mutex());
    EXPECT_TRUE(E::Scan(t).empty());
    CDeviceECUTItem r;
    r.counter = 7;
    r.engine_state = 5;
    r.error_coe = 0x200 | 13; // an error and the link flag from the first record on
    t.AddRecordCopy(r, false);
    const std::vector<E::SEvent> events = E::Scan(t);
    const std::vector<E::SEvent> expected = {
        {E::kState, 7, 0, 5, -1}, {E::kErrorStart, 7, 0, 13, -1}, {E::kFlagStart, 7, 0, 9, -1}};
    EXPECT_EQ(events, expected);
}

// A long log is scanned in stretches at once: the events are the ones a single walk from the
// oldest record finds, also where a state, an error or a flag changes right at the record
// where one stretch ends and the next begins.
TEST(FlightLogEvents, ALongLogScannedInStretchesFindsWhatOneWalkFinds) {
    constexpr int kCount = 4 * (1 << 16) + 3;
    CDeviceECUTracker t;
    CMLockGuard g(t.Mutex());
    // Records oldest first; a change every 997 records, and at each stretch's ends (index
    // kCount * k / parts and the one before it, for two, three and four stretches).
    std::vector<int> at;
    for (int parts : {2, 3, 4})
        for (int k = 1; k < parts; ++k) {
            at.push_back(kCount * k / parts);
            at.push_back(kCount * k / parts - 1);
        }
    int state = 0, error = 0, flags = 0;
    for (int age = 0; age < kCount; ++age) {
        const int index = kCount - 1 - age;
        const bool boundary = std::find(at.begin(), at.end(), index) != at.end();
        if (boundary || age % 997 == 0) {
            state = (state + 1) % 7;
            error = (error + 3) % 5;
            flags ^= 0x20 << (age % 5);
        }
        CDeviceECUTItem r;
        r.counter = age + 1;
        r.engine_state = state;
        r.error_coe = error | flags;
        t.AddRecordCopy(r, false);
    }
    ASSERT_EQ(t.Count(), kCount);
    for (bool flagsToo : {false, true}) {
        std::vector<E::SEvent> oneWalk;
        E::ScanRange(t, flagsToo, 0, kCount, oneWalk);
        ASSERT_GT(oneWalk.size(), size_t(kCount / 997));
        EXPECT_EQ(E::Scan(t, flagsToo), oneWalk) << "flags " << flagsToo;
        // Stretches scanned apart and joined from the oldest on.
        std::vector<E::SEvent> older, newer;
        E::ScanRange(t, flagsToo, at[0], kCount, older);
        E::ScanRange(t, flagsToo, 0, at[0], newer);
        older.insert(older.end(), newer.begin(), newer.end());
        EXPECT_EQ(older, oneWalk);
    }
}

TEST(FlightLogStats, WholeLogInEngineeringUnits) {
    ASSERT_EQ(CFlightLogStats::Channels().size(), size_t(CFlightLogStats::kChannelCount));
    SLog log;
    CMLockGuard g(log.t.Mutex());
    const CFlightLogStats::SResult r = CFlightLogStats::Whole(log.t);
    EXPECT_EQ(r.records, 10);
    EXPECT_EQ(r.firstCounter, 100);
    EXPECT_EQ(r.lastCounter, 131);
    EXPECT_EQ(r.centis, 310);
    struct SCase {
        const char* column;
        double min, max, mean;
    } cases[] = {
        {"engine_rpm", 0, 120000, 34500}, {"thrust", 0, 15.0, 2.8},   {"engine_vol", 11.5, 12.0, 11.83},
        {"pump_vol", 0, 8.0, 2.05},       {"current", 0, 6.5, 2.6},   {"temperature", 20, 650, 289.5},
        {"pressure", 101.3, 101.3, 101.3}, {"propeller_rpm", 0, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_DOUBLE_EQ(Of(r, c.column).min, c.min);
        EXPECT_DOUBLE_EQ(Of(r, c.column).max, c.max);
        EXPECT_NEAR(Of(r, c.column).mean, c.mean, 1e-9);
    }
    // Records per state at 10 a second, in the order the states first appear.
    const std::vector<std::pair<int, int64_t>> states = {{0, 30}, {1, 10}, {2, 10}, {4, 20}, {5, 20}, {6, 10}};
    ASSERT_EQ(r.states.size(), states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(r.states[i].state, states[i].first);
        EXPECT_EQ(r.states[i].centis, states[i].second);
    }
}

TEST(FlightLogStats, SpansAcrossTheLogsEndsAndOutsideIt) {
    SLog log;
    CMLockGuard g(log.t.Mutex());
    struct SCase {
        const char* what;
        int64_t from, to;
        int records;
        int32_t first, last;
        double maxRpm;
    } cases[] = {
        {"crosses the start", 0, 105, 3, 100, 105, 5000},
        {"crosses the end", 125, 100000, 3, 125, 131, 40000},
        {"given backwards", 100000, 125, 3, 125, 131, 40000},
        {"inside, ends between records", 106, 121, 4, 110, 120, 120000},
        {"both ends beyond", INT64_MIN, INT64_MAX, 10, 100, 131, 120000},
        {"in a gap of the counters", 113, 119, 0, 0, 0, 0},
        {"after the log", 200, 300, 0, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CFlightLogStats::SResult r = CFlightLogStats::Compute(log.t, c.from, c.to);
        EXPECT_EQ(r.records, c.records);
        if (c.records == 0) {
            EXPECT_TRUE(r.channels.empty());
            EXPECT_TRUE(r.states.empty());
            continue;
        }
        EXPECT_EQ(r.firstCounter, c.first);
        EXPECT_EQ(r.lastCounter, c.last);
        EXPECT_DOUBLE_EQ(Of(r, "engine_rpm").max, c.maxRpm);
    }
}

TEST(FlightLogStats, TextListsTheShownChannelsAndTheStates) {
    SLog log;
    CMLockGuard g(log.t.Mutex());
    const CFlightLogStats::SResult r = CFlightLogStats::Compute(log.t, 110, 112);
    const std::string text = CFlightLogStats::Text(r, 0x1 | 0x800, CLangText::kEnglish);
    EXPECT_EQ(text, "Records: 3\n"
                    "Channel\tmin\tmax\tmean\n"
                    "RPM 1\t30000\t100000\t60000\trpm\n"
                    "RPM 2\t0\t0\t0\trpm\n"
                    "Thrust\t1.00\t9.00\t4.00\tkg\n"
                    "Time in each state:\n"
                    "Fuelramp\t00:00.20\n"
                    "Running\t00:00.10\n");
    EXPECT_EQ(CFlightLogStats::Text(CFlightLogStats::Compute(log.t, 200, 300), 0x1, CLangText::kEnglish),
              "Records: 0\n");
}

TEST(FlightLogTime, ClockAndCounters) {
    struct SCase {
        int64_t centis;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 0, "00:00"},         {5999, 0, "00:59"},          {6000, 0, "01:00"},
        {359999, 2, "59:59.99"}, {360000, 0, "1:00:00"},      {3600 * 100 * 27 + 6150, 1, "27:01:01.5"},
        {-150, 1, "-00:01.5"},   {INT64_MIN, 0, "-25620477880152:09:18"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CFlightLogTime::Clock(c.centis, c.decimals), c.text) << c.centis;
    // Every rate the controller uses; counters and times map back and forth.
    for (int rate : {2, 4, 10, 20, 50, 100})
        for (int64_t counter : {0, 1, 7, 12345})
            EXPECT_EQ(CFlightLogTime::CounterAt(CFlightLogTime::Centis(counter, rate), rate), counter) << rate;
    EXPECT_EQ(CFlightLogTime::Centis(7, 2), 350);
    EXPECT_EQ(CFlightLogTime::Centis(7, 0), 700) << "a rate of 0 counts as 1";
    EXPECT_EQ(CFlightLogTime::CounterAt(351, 2), 8) << "the first record not before the time";
}

TEST(FlightLogTime, ParsesTypedTimes) {
    struct SCase {
        const char* text;
        bool ok;
        int64_t centis;
    } cases[] = {
        {"75", true, 7500},       {"75.5", true, 7550},    {"1:15", true, 7500},
        {"1:00:00", true, 360000}, {"0:00:01.25", true, 125}, {"90:00", true, 540000},
        {"", false, 0},           {"-5", false, 0},        {"1:60", false, 0},
        {"1:2:3:4", false, 0},    {"1.", false, 0},        {"abc", false, 0},
        {"1:", false, 0},         {"5 ", false, 0},        {"99999999999999999999", false, 0},
    };
    for (const SCase& c : cases) {
        int64_t centis = -1;
        EXPECT_EQ(CFlightLogTime::Parse(c.text, &centis), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(centis, c.centis) << c.text;
        }
    }
}

} // namespace
