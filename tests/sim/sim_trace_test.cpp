// The exchange trace: bounded in memory, complete in its file, readable while it grows.
#include "sim/SimTrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
// Leaves index and fault at their defaults; the tests expect Record to number entries in order of
// arrival, starting at 0.
SSimTraceEntry Entry(uint8_t reg, bool write, std::vector<uint8_t> bytes) {
    SSimTraceEntry e;
    e.link = ESimLink::Pty;
    e.address = 31;
    e.reg = reg;
    e.write = write;
    e.bytes = std::move(bytes);
    e.answered = true;
    return e;
}
} // namespace

TEST(SimTrace, KeepsTheNewestEntriesAndFindsThemByIndex) {
    CSimTrace trace;
    trace.SetCapacity(4);
    // Ten entries go into four slots, so indexes 0 to 5 are dropped and 6 to 9 stay. The register
    // equals the index, so either one identifies an entry.
    for (uint8_t i = 0; i < 10; ++i)
        trace.Record(Entry(i, false, {i}));
    const auto all = trace.Snapshot();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.front().index, 6u);
    EXPECT_EQ(all.back().reg, 9);
    // The given index is included: from 8 on there are 8 and 9.
    EXPECT_EQ(trace.Since(8).size(), 2u);
    EXPECT_EQ(trace.Since(0).size(), 4u) << "older entries are gone, the rest remain";
    EXPECT_TRUE(trace.Since(10).empty());
    EXPECT_EQ(trace.NextIndex(), 10u);
}

TEST(SimTrace, FileHasOneLinePerExchangeAndTheFaults) {
    const std::string path = ::testing::TempDir() + "sim_trace_test.txt";
    std::remove(path.c_str());
    {
        // The inner block destroys the trace before the file is read back, so the check does not
        // depend on when lines are flushed.
        CSimTrace trace;
        ASSERT_TRUE(trace.OpenFile(path));
        trace.Record(Entry(0, true, {0x04, 0xFB}));
        trace.Record(Entry(1, false, {0x10, 0x7E}));
        // A fault adds a line of its own: two exchanges and one fault make the three lines
        // expected below.
        trace.MarkFault(ESimLink::Pty, ESimAnswerFault::Dropped);
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("pty W a31 r0 [2] 04 FB ok"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("pty R a31 r1 [2] 10 7E ok"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("dropped"), std::string::npos);
    std::string error;
    CSimTrace other;
    EXPECT_FALSE(other.OpenFile("/nonexistent-dir/trace.txt", &error));
    EXPECT_FALSE(error.empty());
    std::remove(path.c_str());
}

// Hazard: a test thread takes snapshots while transport threads record (run under TSan).
TEST(SimTrace, SnapshotsWhileRecording) {
    CSimTrace trace;
    trace.SetCapacity(100);
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            // Three writers record 2000 entries each, 6000 in all against a capacity of 100, so
            // old entries are being dropped for nearly the whole run.
            for (int i = 0; i < 2000; ++i)
                trace.Record(Entry(static_cast<uint8_t>(t), i % 2 == 0, {static_cast<uint8_t>(i)}));
        });
    size_t seen = 0;
    std::thread reader([&] {
        // Writers may record between NextIndex and Since, so the index can be stale by the time it
        // is used.
        while (!done.load())
            seen += trace.Snapshot().size() + trace.Since(trace.NextIndex() / 2).size();
    });
    for (auto& w : writers)
        w.join();
    // Set only after the writers are joined, so the reader does not stop while entries are still
    // being recorded.
    done.store(true);
    reader.join();
    EXPECT_EQ(trace.NextIndex(), 6000u);
    EXPECT_EQ(trace.Snapshot().size(), 100u);
}
