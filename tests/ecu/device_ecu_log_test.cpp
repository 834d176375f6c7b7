// The flight-log loop against a scripted register 13: start handshake, two records per reply,
// resend after a lost reply, answers lost at either end of the dump, end frame, live feed,
// erase with progress, and a connection lost in the middle of a download.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "EcuRig.h"
#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUStatus.h"

namespace {

// The controller's side of register 13 for a log of `count` long records (format 2).
class CScriptedLog {
  public:
    static constexpr int kFormat = 2;

    explicit CScriptedLog(int count) : m_count(count) {}

    bool OnWrite(const uint8_t* d, int len) {
        std::lock_guard<std::mutex> g(m_lock);
        m_writes.emplace_back(d, d + len);
        if (len == 2 && d[0] == 0xC3) {
            m_mode = d[1] ? Mode::Download : Mode::Live;
            m_cursor = 0;
            if (d[1])
                ++m_runs;
        } else if (len == 3 && d[0] == 0xD2 && (d[1] || d[2])) {
            m_cursor = m_cursor >= 2 ? m_cursor - 2 : 0; // serve the lost pair again
            m_ackNext = true;
        } else if (len == 1 && d[0] == 0x8F) {
            m_mode = Mode::Erasing;
            m_progress = 0;
        }
        return true;
    }

    Bytes OnRead(int len) {
        std::lock_guard<std::mutex> g(m_lock);
        Bytes b(32, 0);
        if (m_mode == Mode::Erasing) {
            m_progress += 25;
            b[0] = b[1] = b[2] = 0xFF;
            b[3] = 0x03;
            if (m_progress <= 100) {
                b[4] = static_cast<uint8_t>(m_progress);
            } else {
                m_count = 0;
                m_mode = Mode::Live;
            }
            return b;
        }
        if (m_mode == Mode::Live || len < 32) {
            CDeviceECURecordCodec::EncodeEmpty(kFormat, b.data(), 32);
            return b;
        }
        if (m_ackNext) {
            m_ackNext = false;
            return b; // the first reply after a resend request is not a record
        }
        const bool lost = LoseThisAnswer();
        const bool drop = m_dropAt >= 0 && m_reads == m_dropAt;
        // A pair handed to a first try whose answer was lost: the link's second try gets the next.
        if (m_skipAt >= 0 && m_reads == m_skipAt)
            m_cursor += 2;
        ++m_reads;
        for (int k = 0; k < 2; ++k) {
            uint8_t* out = b.data() + k * 16;
            while (m_holes.count(m_cursor))
                ++m_cursor;
            const bool endsEarly = m_runs <= m_shortRuns && m_cursor >= m_shortAt;
            if (m_cursor < m_count && !endsEarly)
                Encode(m_cursor++, out);
            else if (m_repeatNewest && m_count > 0)
                Encode(m_count - 1, out);
            else
                CDeviceECURecordCodec::EncodeEmpty(kFormat, out, 15);
        }
        b[15] = 0xA3;
        if (drop || lost)
            return {}; // lost: the client has to ask again
        return b;
    }

    // Status image B: stored records (in units of 512), log format 2, rate index 1.
    Bytes ImageB() {
        std::lock_guard<std::mutex> g(m_lock);
        Bytes b(32, 0);
        b[2] = static_cast<uint8_t>((m_count + 511) / 512);
        b[3] = static_cast<uint8_t>((kFormat << 4) | (1 << 6));
        return b;
    }

    static int32_t RpmOf(int counter) { return (counter % 150) * 50; }

    void DropReadAt(int n) {
        std::lock_guard<std::mutex> g(m_lock);
        m_dropAt = n;
    }
    // The n-th download read answers with the pair after the one it should carry.
    void SkipPairAtRead(int n) {
        std::lock_guard<std::mutex> g(m_lock);
        m_skipAt = n;
    }
    // The first `runs` runs through the dump end after `at` records, as if the log ended there.
    void EndRunsEarly(int at, int runs) {
        std::lock_guard<std::mutex> g(m_lock);
        m_shortAt = at;
        m_shortRuns = runs;
    }
    // In each of the first `runs` runs through the dump, the answers to `reads` reads of a pair
    // in a row are lost, from the one that hands out the pair at `cursor` on; resends included.
    // The controller has handed each pair out, so after the last one it has moved on.
    void LoseAnswersFrom(int cursor, int reads, int runs) {
        std::lock_guard<std::mutex> g(m_lock);
        m_loseAt = cursor;
        m_loseReads = reads;
        m_loseRuns = runs;
    }
    // Past its newest record the controller sends that record again instead of empty slots.
    void RepeatNewestPastTheEnd() {
        std::lock_guard<std::mutex> g(m_lock);
        m_repeatNewest = true;
    }
    // Counters the controller never sends.
    void LoseCounters(std::set<int> counters) {
        std::lock_guard<std::mutex> g(m_lock);
        m_holes = std::move(counters);
    }
    std::vector<Bytes> Writes() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_writes;
    }
    size_t CountWrites(const Bytes& w) {
        size_t n = 0;
        for (auto& x : Writes())
            n += x == w;
        return n;
    }

  private:
    enum class Mode { Live, Download, Erasing };

    bool LoseThisAnswer() {
        if (m_runs > m_loseRuns)
            return false;
        if (m_loseLeft == 0 && m_cursor == m_loseAt && m_lostInRun != m_runs) {
            m_loseLeft = m_loseReads;
            m_lostInRun = m_runs;
        }
        if (m_loseLeft == 0)
            return false;
        --m_loseLeft;
        return true;
    }

    static void Encode(int counter, uint8_t* out) {
        CDeviceECUTItem item;
        item.counter = counter;
        item.subtype = static_cast<uint8_t>(counter % 4);
        item.engine_rpm = RpmOf(counter);
        CDeviceECURecordCodec::Encode(kFormat, item, SRecordScales{}, out, 15);
    }

    std::mutex m_lock;
    int m_count;
    int m_cursor = 0;
    int m_progress = 0;
    int m_reads = 0;
    int m_dropAt = -1;
    int m_skipAt = -1;
    int m_runs = 0;
    int m_shortAt = 0, m_shortRuns = 0;
    int m_loseAt = -1, m_loseReads = 0, m_loseRuns = 0, m_loseLeft = 0, m_lostInRun = 0;
    std::set<int> m_holes;
    bool m_ackNext = false;
    bool m_repeatNewest = false;
    Mode m_mode = Mode::Live;
    std::vector<Bytes> m_writes;
};

// A rig whose controller keeps a scripted log.
struct LogRig {
    explicit LogRig(int records) : log(records) {
        rig.SetReplyFn(4, [this](int) { return log.ImageB(); });
        rig.SetReadFn(13, [this](int len) { return log.OnRead(len); });
        rig.SetWriteFn(13, [this](const uint8_t* d, int len) { return log.OnWrite(d, len); });
    }
    void Start() {
        rig.Start();
        rig.ecu->SetLogDownloadEnabled(true);
    }
    int Count() {
        CDeviceECUTracker& t = rig.ecu->Tracker();
        CMLockGuard g(t.Mutex());
        return t.Count();
    }
    // Every listed record carries the value the controller stored for its counter.
    bool AllMatch(int expected) {
        CDeviceECUTracker& t = rig.ecu->Tracker();
        CMLockGuard g(t.Mutex());
        if (t.Count() != expected)
            return false;
        int32_t want = expected - 1; // newest first
        for (CDeviceECUTItem* r = t.FirstItem(); r; r = r->Older(), --want)
            if (r->counter != want || r->engine_rpm != CScriptedLog::RpmOf(want))
                return false;
        return true;
    }

    CScriptedLog log;
    EcuRig rig;
};

TEST(LogLoop, DownloadsEverythingThenErasesToEmpty) {
    LogRig r(300);
    r.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.log.CountWrites({0xC3, 0x00}) >= 1; }, 30000));
    EXPECT_TRUE(r.AllMatch(300));
    // The start handshake in its order, then the end frame.
    const std::vector<Bytes> w = r.log.Writes();
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(w[0], (Bytes{0xE1, 0x01, 0x00}));
    EXPECT_EQ(w[1], (Bytes{0xD2, 0x00, 0x00}));
    EXPECT_EQ(w[2], (Bytes{0x7C}));
    EXPECT_EQ(w[3], (Bytes{0xC3, 0x01}));
    EXPECT_EQ(w[4], (Bytes{0xC3, 0x00}));
    EXPECT_EQ(r.rig.CountEvents(304, 1), 1u);
    ASSERT_EQ(r.rig.DownloadEnds().size(), 1u);
    EXPECT_EQ(r.rig.DownloadEnds()[0].end, EECUDownloadEnd::kComplete);
    EXPECT_EQ(r.rig.DownloadEnds()[0].records, 300);
    {
        CDeviceECUTracker& t = r.rig.ecu->Tracker();
        CMLockGuard g(t.Mutex());
        EXPECT_EQ(t.record_rate, 4) << "rate index 1";
    }

    r.rig.ecu->RequestErase();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.rig.CountEvents(305, 0) >= 1; }, 30000));
    std::vector<int> progress;
    for (auto& e : r.rig.Events())
        if (e.first == 305)
            progress.push_back(e.second);
    EXPECT_EQ(progress, (std::vector<int>{1, 25, 50, 75, 100, 0}));
    EXPECT_EQ(r.log.CountWrites({0x8F}), 1u);
    EXPECT_EQ(r.Count(), 0);
    EXPECT_FALSE(r.rig.ecu->IsErasePending());
}

TEST(LogLoop, LostReplyIsAskedForAgain) {
    LogRig r(200);
    r.log.DropReadAt(10);
    r.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.rig.CountEvents(304, 0) >= 1; }, 30000));
    EXPECT_TRUE(r.AllMatch(200));
    size_t resends = 0;
    for (auto& w : r.log.Writes())
        resends += w.size() == 3 && w[0] == 0xD2 && (w[1] || w[2]);
    EXPECT_GE(resends, 1u);
}

size_t CountHandshakes(CScriptedLog& log) {
    return log.CountWrites({0xE1, 0x01, 0x00});
}

TEST(LogLoop, AControllerThatRepeatsItsNewestRecordPastTheEndGivesAWholeLog) {
    LogRig r(200);
    r.log.RepeatNewestPastTheEnd();
    r.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.rig.CountEvents(304, 0) >= 1; }, 30000));
    EXPECT_TRUE(r.AllMatch(200));
    ASSERT_EQ(r.rig.DownloadEnds().size(), 1u);
    EXPECT_EQ(r.rig.DownloadEnds()[0].end, EECUDownloadEnd::kComplete);
    EXPECT_EQ(CountHandshakes(r.log), 1u);
}

TEST(LogLoop, ReplyThatSkipsAheadIsFetchedByANewRunThroughTheDump) {
    LogRig r(200);
    r.log.SkipPairAtRead(10); // counters 20 and 21 went to an answer that was lost
    r.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.rig.CountEvents(304, 0) >= 1; }, 30000));
    EXPECT_TRUE(r.AllMatch(200));
    ASSERT_EQ(r.rig.DownloadEnds().size(), 1u);
    EXPECT_EQ(r.rig.DownloadEnds()[0].end, EECUDownloadEnd::kComplete);
    EXPECT_EQ(CountHandshakes(r.log), 2u) << "one more run from the start handshake";
    EXPECT_EQ(r.rig.CountEvents(304, 1), 1u) << "still one download for the views";
}

TEST(LogLoop, CountersThatNeverArriveEndTheDownloadIncompleteWithTheirRanges) {
    LogRig r(200);
    r.log.LoseCounters({50, 51, 52, 53, 120});
    r.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.rig.CountEvents(304, 0) >= 1; }, 60000));
    const auto ends = r.rig.DownloadEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].end, EECUDownloadEnd::kIncomplete);
    EXPECT_EQ(ends[0].missing, (std::vector<SECUCounterRange>{{50, 53}, {120, 120}}));
    EXPECT_EQ(ends[0].records, 195);
    EXPECT_EQ(ends[0].MissingText(), "50-53, 120");
    EXPECT_EQ(CountHandshakes(r.log), 3u) << "two more runs, then it gives up";
}

// The status block's storage figure (in units of 512) is no record count the dump must reach:
// a dump that ends by the end rule with the figure several units ahead is the whole log, taken
// in one run, and the figure is reported beside it.
TEST(LogLoop, AStorageFigureAheadOfTheRecordsNeitherFailsNorRepeatsTheDump) {
    LogRig r(2000);
    r.log.EndRunsEarly(1000, 3); // every run ends after 1000 records; the figure says 2048
    r.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.rig.CountEvents(304, 0) >= 1; }, 120000));
    const auto ends = r.rig.DownloadEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].end, EECUDownloadEnd::kComplete);
    EXPECT_EQ(ends[0].records, 1000);
    EXPECT_TRUE(ends[0].missing.empty());
    EXPECT_EQ(ends[0].storageFigure, 2048u);
    EXPECT_EQ(CountHandshakes(r.log), 1u) << "one run through the dump";
}

// A lost answer that no resend brings back shows as a gap only between two listed records.
// Lost right before the oldest record or right after the newest, it leaves none: the records
// it carried are fetched by a new run, or the download says which end it could not see.
constexpr int kEndsRecords = 200;
constexpr int kNewestPair = kEndsRecords - 2;

struct SEndLossCase {
    const char* name;
    int cursor;
    int runs; // runs through the dump that lose the answers
    EECUDownloadEnd end;
    int records;
    bool oldestLost, newestLost;
    size_t handshakes;
};

class LostEndOfTheDump : public testing::TestWithParam<SEndLossCase> {};

TEST_P(LostEndOfTheDump, IsFetchedAgainOrReported) {
    constexpr int kReadsLost = 1 + 10; // the read, then the pair read of every resend try
    const SEndLossCase c = GetParam();
    LogRig r(kEndsRecords);
    r.log.LoseAnswersFrom(c.cursor, kReadsLost, c.runs);
    r.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.rig.CountEvents(304, 0) >= 1; }, 60000));
    const auto ends = r.rig.DownloadEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].end, c.end);
    EXPECT_EQ(ends[0].records, c.records);
    EXPECT_TRUE(ends[0].missing.empty()) << "no gap inside the list";
    EXPECT_EQ(ends[0].oldestEndLost, c.oldestLost);
    EXPECT_EQ(ends[0].newestEndLost, c.newestLost);
    EXPECT_EQ(CountHandshakes(r.log), c.handshakes);
    if (c.end == EECUDownloadEnd::kComplete) {
        EXPECT_TRUE(r.AllMatch(kEndsRecords));
    }
}

INSTANTIATE_TEST_SUITE_P(
    LogLoop, LostEndOfTheDump,
    testing::Values(SEndLossCase{"OldestPairInTheFirstRun", 0, 1, EECUDownloadEnd::kComplete, kEndsRecords,
                                 false, false, 2},
                    SEndLossCase{"NewestPairInTheFirstRun", kNewestPair, 1, EECUDownloadEnd::kComplete,
                                 kEndsRecords, false, false, 2},
                    SEndLossCase{"OldestPairInEveryRun", 0, 3, EECUDownloadEnd::kIncomplete, kEndsRecords - 2,
                                 true, false, 3},
                    SEndLossCase{"NewestPairInEveryRun", kNewestPair, 3, EECUDownloadEnd::kIncomplete,
                                 kEndsRecords - 2, false, true, 3}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(LogLoop, EngineStartingEndsTheDownloadForTheLiveFeed) {
    // Enough records that the download is still running when the next status pass (up to 200 ms
    // later during a download) sees the engine start.
    constexpr int kRecords = 30000;
    LogRig r(kRecords);
    r.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.Count() >= 100; }, 30000));
    r.rig.SetReply(1, {0, 5}); // engine running
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.rig.CountEvents(304, 0) >= 1; }, 30000));
    EXPECT_TRUE(CFakeController::WaitFor([&] { return r.log.CountWrites({0xC3, 0x00}) == 1; }));
    EXPECT_LT(r.Count(), kRecords);
    EXPECT_TRUE(r.rig.ecu->GetStatus().engine_state == 5);
    EXPECT_EQ(r.rig.DownloadEnds().at(0).end, EECUDownloadEnd::kEngineStart);
}

TEST(LogLoop, DisconnectMidDownloadClearsAndTheNextConnectStartsOver) {
    LogRig r(1000);
    r.Start();
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.Count() >= 200; }, 30000));
    r.rig.ctl.SetOnline(false);
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.rig.CountEvents(1, 0) >= 1; }));
    EXPECT_EQ(r.Count(), 0);
    r.rig.ctl.SetOnline(true);
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.log.CountWrites({0xE1, 0x01, 0x00}) >= 2; }, 30000));
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.AllMatch(1000); }, 60000));
    ASSERT_TRUE(CFakeController::WaitFor([&] { return r.rig.DownloadEnds().size() >= 2; }, 60000));
    const auto ends = r.rig.DownloadEnds();
    EXPECT_EQ(ends[0].end, EECUDownloadEnd::kDeviceLost) << "the cut download says so";
    EXPECT_EQ(ends.back().end, EECUDownloadEnd::kComplete);
    EXPECT_EQ(ends.back().records, 1000);
}

} // namespace
