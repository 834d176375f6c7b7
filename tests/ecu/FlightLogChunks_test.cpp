// A flight log parsed in chunks on several threads loads exactly as the one-thread parse does:
// the same records (saved again, byte for byte), the same rows passed over by cause, the same
// scale values and column extremes, whatever the windows and chunks cut.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestData.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "ecu/RecordExtremes.h"

namespace fs = std::filesystem;

namespace {

// A small deterministic generator: the same file on every run.
class CRandom {
  public:
    explicit CRandom(uint32_t seed) : m_state(seed) {}
    uint32_t Next(uint32_t below) {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % below;
    }

  private:
    uint32_t m_state;
};

// The fixture's version and column-name lines, then its rows over and over (each round's
// counters moved on, so that most rows are new) until the file holds `bytes`, with every kind
// of line a loader must pass over or sort in mixed in: blank lines, bad numbers, repeated
// counters, rows out of order, LF and CR LF ends, a row exactly as long as the limit, lines past
// it, and a last line without its line feed.
std::string Grow(const std::string& fixture, size_t bytes, uint32_t seed) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < fixture.size();) {
        const size_t lf = fixture.find('\n', at);
        if (lf == std::string::npos)
            break; // a cut-off line of the fixture: the file's own comes at the end
        lines.push_back(fixture.substr(at, lf + 1 - at));
        at = lf + 1;
    }
    std::string out = lines.at(0) + lines.at(1);
    const std::vector<std::string> rows(lines.begin() + 2, lines.end());
    CRandom random(seed);
    // A row of the fixture with its counter moved by `shift` (rows without a leading number
    // stay as they are).
    auto moved = [](const std::string& row, int64_t shift) {
        size_t digits = row[0] == '-' ? 1 : 0;
        while (digits < row.size() && row[digits] >= '0' && row[digits] <= '9')
            ++digits;
        if (digits == 0 || (digits == 1 && row[0] == '-'))
            return row;
        return std::to_string(std::stoll(row.substr(0, digits)) + shift) + row.substr(digits);
    };
    auto lfOnly = [](std::string row) {
        if (row.size() >= 2 && row[row.size() - 2] == '\r')
            row.erase(row.size() - 2, 1);
        return row;
    };
    bool overlongDone = false, limitDone = false;
    size_t longBytes = 0; // of the two long lines: the rows alone make up `bytes`
    std::string previous;
    for (int64_t round = 1; out.size() - longBytes < bytes; ++round) {
        for (const std::string& row : rows) {
            std::string line = moved(row, round * 1000);
            switch (random.Next(40)) {
            case 0:
                out += random.Next(2) ? "\r\n" : "\n";
                break;
            case 1:
                out += "17,2,x3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22\r\n";
                break;
            case 2:
                out += previous; // a counter already listed
                break;
            case 3:
                out += moved(row, round * 1000 - 777000); // older than what came before
                break;
            case 4:
                line = lfOnly(line);
                break;
            default:
                break;
            }
            if (!limitDone && out.size() - longBytes > bytes / 3) {
                // A good row padded to the line limit, line feed included.
                std::string padded = lfOnly(line);
                padded.insert(padded.size() - 1, size_t(CFlightLogFile::kMaxLineBytes) - padded.size(), ' ');
                out += padded;
                longBytes += padded.size();
                limitDone = true;
                continue;
            }
            if (!overlongDone && out.size() - longBytes > bytes / 2) {
                const std::string overlong = std::to_string(round * 1000) + "," +
                                             std::string(size_t(CFlightLogFile::kMaxLineBytes), '7') + "\r\n";
                out += overlong;
                longBytes += overlong.size();
                overlongDone = true;
            }
            out += line;
            previous = line;
        }
    }
    out += std::string(size_t(CFlightLogFile::kMaxLineBytes) + 5, '3') + "\n"; // past the limit
    out += moved(rows.front(), 999999000).substr(0, 9); // cut off
    return out;
}

// What a load gave: its result, the list saved again, every record and the list's fields.
struct SLoaded {
    SFlightLogResult result;
    std::string saved;
    std::vector<CDeviceECUTItem> records;
    std::vector<int64_t> fields;
    CRecordExtremes walked; // the extremes of the records listed, by a walk
    std::vector<int64_t> scales, rebuiltScales; // the list's, and those of its records added one by one
};

std::vector<int64_t> Scales(const CDeviceECUTracker& t) {
    return {t.max_pump_vol,  t.max_pump_rpm, t.max_rpm,         t.max_propeller_rpm, t.max_current,
            t.max_thrust,    t.min_thrust,   t.max_starter_vol, t.max_oxygen_press};
}

SLoaded LoadWith(const fs::path& file, const fs::path& savedFile, const SFlightLogLoadTuning& tuning) {
    SLoaded l;
    CDeviceECUTracker t;
    l.result = CFlightLogFile::Load(file, t, {}, tuning);
    EXPECT_TRUE(CFlightLogFile::SaveAll(savedFile, t).Ok());
    l.saved = ReadWholeFile(savedFile);
    CMLockGuard lock(t.Mutex());
    for (const CDeviceECUTItem* r = t.LastItem(); r; r = r->Newer()) {
        l.records.push_back(*r);
        l.walked.Add(*r);
    }
    CDeviceECUTracker rebuilt;
    {
        CMLockGuard rebuiltLock(rebuilt.Mutex());
        for (const CDeviceECUTItem& r : l.records)
            rebuilt.AddRecordCopy(r, false);
        l.rebuiltScales = Scales(rebuilt);
    }
    l.scales = Scales(t);
    l.fields = {t.Count(),          t.max_pump_vol,     t.max_pump_rpm,       t.max_rpm,
                t.max_propeller_rpm, t.max_current,     t.max_thrust,         t.min_thrust,
                t.short_pump_scale,  t.refused_duplicates, t.record_rate,     t.voltage_scale_flag,
                t.max_starter_vol,   t.max_oxygen_press, t.highest_counter,   t.last_counter};
    return l;
}

void ExpectSameExtremes(const CRecordExtremes& a, const CRecordExtremes& b) {
    EXPECT_EQ(a.Empty(), b.Empty());
    EXPECT_TRUE(a.Lowest().SameValues(b.Lowest()));
    EXPECT_TRUE(a.Highest().SameValues(b.Highest()));
}

void ExpectSame(const SLoaded& one, const SLoaded& many) {
    EXPECT_EQ(many.result.code, one.result.code);
    EXPECT_EQ(many.result.reason, one.result.reason);
    EXPECT_EQ(many.result.version, one.result.version);
    EXPECT_EQ(many.result.records, one.result.records);
    EXPECT_EQ(many.result.skippedRows, one.result.skippedRows);
    EXPECT_EQ(many.result.cutOffRows, one.result.cutOffRows);
    EXPECT_EQ(many.result.overlongRows, one.result.overlongRows);
    EXPECT_EQ(many.result.nonNumericRows, one.result.nonNumericRows);
    EXPECT_EQ(many.result.duplicates, one.result.duplicates);
    EXPECT_EQ(many.fields, one.fields);
    EXPECT_TRUE(many.saved == one.saved) << "the saved files differ";
    ASSERT_EQ(many.records.size(), one.records.size());
    for (size_t i = 0; i < one.records.size(); ++i)
        ASSERT_TRUE(many.records[i].SameValues(one.records[i])) << "record " << i;
    ExpectSameExtremes(many.result.extremes, one.result.extremes);
}

class FlightLogChunks : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("jv-chunks-" + std::to_string(::getpid()) + "-" + std::string(GetParam()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_P(FlightLogChunks, ParallelParseLoadsWhatTheOneThreadParseLoads) {
    const std::string fixture = ReadWholeFile(TestDataDir() / (std::string(GetParam()) + ".csv"));
    ASSERT_FALSE(fixture.empty());
    SFlightLogLoadTuning oneThread;
    oneThread.parallelFromBytes = SIZE_MAX;
    struct SCase {
        const char* name;
        size_t bytes;
        SFlightLogLoadTuning tuning;
    } cases[] = {
        // Windows and chunks of a few lines: every kind of line meets a cut somewhere.
        {"tiny windows, three threads", size_t(200) << 10, {999, 0, 1, 3}},
        {"windows of one read, four threads", size_t(1) << 20, {size_t(64) << 10, 0, 100, 4}},
        // The load as it runs for a large file.
        {"past the threshold, as shipped", (size_t(4) << 20) + (size_t(300) << 10), SFlightLogLoadTuning()},
    };
    uint32_t seed = 1;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_dir / "big.csv";
        {
            std::ofstream f(file, std::ios::binary | std::ios::trunc);
            f << Grow(fixture, c.bytes, seed++);
        }
        ASSERT_GT(fs::file_size(file), c.bytes);
        const SLoaded one = LoadWith(file, m_dir / "one.csv", oneThread);
        ASSERT_TRUE(one.result.Ok()) << one.result.reason;
        // Every kind of passed-over row is in the file, so each count is put to the test.
        EXPECT_EQ(one.result.cutOffRows, 1);
        EXPECT_EQ(one.result.overlongRows, 2);
        EXPECT_GT(one.result.nonNumericRows, 0);
        EXPECT_GT(one.result.duplicates, 0);
        EXPECT_GT(one.result.records, 1000);
        ExpectSameExtremes(one.result.extremes, one.walked);
        EXPECT_EQ(one.scales, one.rebuiltScales);
        const SLoaded many = LoadWith(file, m_dir / "many.csv", c.tuning);
        ExpectSame(one, many);
        ExpectSameExtremes(many.result.extremes, many.walked);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryAcceptedVersion, FlightLogChunks,
                         testing::Values("v2", "v3", "v4", "v4_lf", "v203", "golden_v4", "flight_events",
                                         "report_flight"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
