/*
 * Checks saving and loading of flight logs as CSV against a real directory on disk. The fixture
 * gives each test its own directory. A test fills a tracker, calls Save, SaveRange, SaveAll or
 * Load on a path there, then compares bytes, result code, counts and the tracker's records. The
 * tracker's mutex is held for direct access to its records and released before a save or load
 * starts. Failure tests begin with a known record or a known old file, so they can show that a
 * refused, failed or cancelled call left it untouched.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "TestData.h"
#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"

namespace fs = std::filesystem;

namespace {

using I = CDeviceECUTItem;

fs::path DataDir() {
    return TestDataDir();
}

std::string ReadAll(const fs::path& p) {
    return ReadWholeFile(p);
}

// Binary mode keeps "\r\n" and lone "\n" exactly as the test wrote them. The stream closes on
// return, so a Load that follows sees all the bytes.
void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Owns a directory named after the process id and the test, so tests running side by side in
// several processes do not share files.
class FlightLogFile : public testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("jv-flightlog-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left, because DirEntries
        // counts whatever lies here.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Path(const char* name) const { return m_dir / name; }

    // Takes the mutex for this one record, so callers use it without holding the lock themselves.
    static void Add(CDeviceECUTracker& t, const CDeviceECUTItem& r) {
        CMLockGuard lock(t.Mutex());
        t.AddRecordCopy(r, false);
    }
    // Walks from FirstItem through Older, so the counters come newest first: a file with rows 1
    // and 2 gives {2, 1}.
    static std::vector<int32_t> Counters(CDeviceECUTracker& t) {
        CMLockGuard lock(t.Mutex());
        std::vector<int32_t> c;
        for (auto* r = t.FirstItem(); r; r = r->Older())
            c.push_back(r->counter);
        return c;
    }
    // A tracker that already holds something, to see whether a load replaced it.
    static void Prefill(CDeviceECUTracker& t) {
        // Counter 777 occurs in none of the files loaded over it, so finding it afterwards means
        // the old list is still there. Add has released the mutex before the lock below is taken
        // to set the rate.
        CDeviceECUTItem r;
        r.counter = 777;
        Add(t, r);
        CMLockGuard lock(t.Mutex());
        t.record_rate = 4;
    }
    // Counts the entries directly in the test directory, without descending. A temporary file left
    // beside the target would raise the count.
    int DirEntries() const {
        return int(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }

    fs::path m_dir;
};

// The records of the golden file: field i of counter c holds c * 100 + i.
void FillGolden(CDeviceECUTracker& t) {
    // The order is that of the file's columns after the counter. Swapping two entries changes
    // which value lands in which column and breaks the comparison with the golden file.
    int32_t I::*fields[] = {
        &I::engine_state, &I::temperature,      &I::engine_rpm,   &I::pump_vol, &I::radio_vol, &I::engine_vol,
        &I::pressure,     &I::rc_input1,        &I::rc_input2,    &I::speed,    &I::pump_st,   &I::pump_rpm,
        &I::error_coe,    &I::current,          &I::tcu_temp,     &I::ecu_temp, &I::thrust,    &I::fuel_temp,
        &I::fuel_press,   &I::combustion_press, &I::propeller_rpm};
    CMLockGuard lock(t.Mutex());
    // The counters go in out of order, so the byte comparison also depends on the order in which
    // the tracker keeps its records.
    for (int32_t c : {12, 10, 11}) {
        CDeviceECUTItem r;
        r.counter = c;
        // Since i starts at 0, one is added: counter 10 gets engine_state 1001 and, from the last
        // entry, propeller_rpm 1021. Each column differs, so a shifted one shows up.
        for (int i = 0; i < 21; ++i)
            r.*fields[i] = c * 100 + i + 1;
        // A negative value and the two ends of the int32 range replace the regular ones, so that
        // sign and full width are covered by the golden bytes.
        if (c == 11) {
            r.temperature = -40;
            r.thrust = INT32_MIN;
        }
        if (c == 12)
            r.propeller_rpm = INT32_MAX;
        // Set to non-zero values on purpose: if a save wrote either field, the bytes would no
        // longer match the golden file.
        r.pump_temp = 55; // not a column
        r.starter_rpm = 66;
        t.AddRecordCopy(r, false);
    }
    t.record_rate = 10;
}

TEST_F(FlightLogFile, WritesVersionFourByteForByte) {
    CDeviceECUTracker t;
    FillGolden(t);
    SFlightLogResult r = CFlightLogFile::Save(Path("engine_log.csv"), t);
    ASSERT_TRUE(r.Ok()) << r.reason;
    EXPECT_EQ(r.records, 3);
    EXPECT_EQ(ReadAll(Path("engine_log.csv")), ReadAll(DataDir() / "golden_v4.csv"));
    EXPECT_EQ(DirEntries(), 1); // no temporary file left behind
}

TEST_F(FlightLogFile, WritesTheSameBytesUnderAGermanLocale) {
    const char* german = nullptr;
    // The same locale goes by different names on different systems; the first one that setlocale
    // accepts is used, and it is then active for the whole process.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE@euro", "de_DE"})
        if (std::setlocale(LC_ALL, name)) {
            german = name;
            break;
        }
    if (!german) {
        // No installed German locale: compile one beside the test files, if the tools exist.
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + (m_dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        // LOCPATH makes the C library look for locales in the test directory, where localedef has
        // just put a directory with the locale's name.
        if (std::system(cmd.c_str()) == 0 && ::setenv("LOCPATH", m_dir.c_str(), 1) == 0 &&
            std::setlocale(LC_ALL, "de_DE.UTF-8"))
            german = "de_DE.UTF-8";
    }
    if (!german)
        GTEST_SKIP() << "no German locale on this machine";
    // Proves that the locale really took effect. With a decimal point still in force the
    // comparisons below would pass without testing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    CDeviceECUTracker t;
    FillGolden(t);
    ASSERT_TRUE(CFlightLogFile::Save(Path("de.csv"), t).Ok());
    // Reading is tried under the same locale as writing, so the load has to happen before the
    // locale is set back.
    CDeviceECUTracker back;
    SFlightLogResult r = CFlightLogFile::Load(DataDir() / "v4.csv", back);
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    fs::remove_all(m_dir / "de_DE.UTF-8");
    EXPECT_EQ(ReadAll(Path("de.csv")), ReadAll(DataDir() / "golden_v4.csv"));
    EXPECT_TRUE(r.Ok()) << r.reason;
    EXPECT_EQ(r.records, 3);
}

TEST_F(FlightLogFile, SavesARunBetweenTwoEnds) {
    // The first end is included and the second is not, walking towards newer records: 2 to 5 gives
    // 2, 3, 4. From 5 to 2 the walk never meets its end and goes on to the newest, giving 5, 6.
    // Both ends must exist, so 3 to 99 gives no records although 3 is there.
    struct SCase {
        const char* name;
        int32_t first, second;
        SFlightLogResult::Code code;
        std::vector<int32_t> rows; // counters, in file order
    } cases[] = {
        {"old to new", 2, 5, SFlightLogResult::kOk, {2, 3, 4}},
        {"new to old runs to the newest", 5, 2, SFlightLogResult::kOk, {5, 6}},
        {"neighbours", 3, 4, SFlightLogResult::kOk, {3}},
        {"same end", 3, 3, SFlightLogResult::kNoRecords, {}},
        {"missing end", 3, 99, SFlightLogResult::kNoRecords, {}},
    };
    CDeviceECUTracker t;
    for (int32_t c = 1; c <= 6; ++c) {
        CDeviceECUTItem r;
        r.counter = c;
        Add(t, r);
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = Path("sel.csv");
        // All cases share one path. Without this, the file of an earlier case would make the check
        // that nothing was written fail.
        fs::remove(p);
        SFlightLogResult r = CFlightLogFile::SaveRange(p, t, c.first, c.second);
        ASSERT_EQ(r.code, c.code) << r.reason;
        if (c.code != SFlightLogResult::kOk) {
            EXPECT_FALSE(fs::exists(p));
            continue;
        }
        // Nothing here sets a rate, so the first line must carry the 2 that a new tracker starts
        // with.
        std::string expect = CFlightLogFile::VersionLine(2) + CFlightLogFile::HeaderLine();
        for (int32_t counter : c.rows) {
            expect += std::to_string(counter);
            // Starts at 1 because the counter is the first of the 22 columns; 21 zeros follow it.
            for (int i = 1; i < 22; ++i)
                expect += ",0";
            expect += "\r\n";
        }
        EXPECT_EQ(ReadAll(p), expect);
        EXPECT_EQ(r.records, int(c.rows.size()));
    }
}

// Save refuses an empty list and creates no file, whereas SaveAll writes a log without rows for
// it.
TEST_F(FlightLogFile, EmptyListWritesNothing) {
    CDeviceECUTracker t;
    SFlightLogResult r = CFlightLogFile::Save(Path("none.csv"), t);
    EXPECT_EQ(r.code, SFlightLogResult::kNoRecords);
    EXPECT_FALSE(fs::exists(Path("none.csv")));
}

TEST_F(FlightLogFile, SavedDownloadLoadsBackIncludingRateTen) {
    CDeviceECUTracker t;
    {
        CMLockGuard lock(t.Mutex());
        t.record_rate = 10;
        for (int32_t c = 0; c < 40; ++c) {
            CDeviceECUTItem r;
            r.counter = c;
            // The subtype cycles through 0 to 3, so the 40 records give each subtype ten times and
            // the saved list is built from all four kinds of record.
            r.subtype = uint8_t(c % 4);
            r.engine_rpm = 50 * c;
            r.radio_vol = 20 * c;
            r.thrust = c;
            r.ecu_temp = 30;
            r.fuel_press = 1000 + c;
            r.propeller_rpm = 20 * c;
            r.starter_vol = 12; // not in the file
            uint8_t b[15];
            CDeviceECURecordCodec::Encode(3, r, {}, b, 15);
            ASSERT_TRUE(t.DecodeRecord(3, b, 15));
        }
    }
    ASSERT_TRUE(CFlightLogFile::Save(Path("log.csv"), t).Ok());
    CDeviceECUTracker back;
    SFlightLogResult r = CFlightLogFile::Load(Path("log.csv"), back);
    ASSERT_TRUE(r.Ok()) << r.reason;
    EXPECT_EQ(r.records, 40);
    EXPECT_EQ(r.skippedRows, 0);
    CMLockGuard l1(t.Mutex());
    CMLockGuard l2(back.Mutex());
    EXPECT_EQ(back.record_rate, 10);
    ASSERT_EQ(back.Count(), t.Count());
    for (auto *a = t.FirstItem(), *b = back.FirstItem(); a && b; a = a->Older(), b = b->Older()) {
        // The expectation starts from the record as the tracker decoded it, not from the one that
        // was encoded. What the 15-byte form does not carry therefore does not count as a loss of
        // the file.
        CDeviceECUTItem expect = *a;
        expect.subtype = 0;
        // These fields have no column in the saved file, so after loading they are 0 whatever the
        // original held.
        expect.pump_temp = expect.starter_vol = expect.starter_rpm = expect.oxygen_press = 0;
        EXPECT_TRUE(b->SameValues(expect)) << a->counter;
    }
}

// The pointer to member lets one loop check any int32 field of a record, so a new check is a line
// of data and not code.
struct SFieldCheck {
    int32_t counter;
    int32_t CDeviceECUTItem::*field;
    int32_t value;
};

TEST_F(FlightLogFile, LoadsEveryAcceptedVersion) {
    // Expected values per file format. The checks for 0 matter as much as the others: they pin
    // fields that must stay 0 in that file, such as thrust in v2.csv or pressure in v203.csv. The
    // skipped count covers rows the loader passed over while still taking the rest.
    struct SCase {
        const char* file;
        int version, rate, records, skipped;
        std::vector<SFieldCheck> checks;
    } cases[] = {
        {"v2.csv",
         2,
         4,
         3,
         1,
         {{1, &I::engine_state, 2},
          {1, &I::pump_rpm, 13},
          {1, &I::error_coe, 14},
          {1, &I::ecu_temp, 17},
          {1, &I::thrust, 0},
          {3, &I::temperature, -5},
          {4, &I::ecu_temp, 7},
          {4, &I::thrust, 0}}},
        {"v3.csv", 3, 20, 2, 1, {{10, &I::thrust, 18}, {10, &I::fuel_temp, 0}, {12, &I::thrust, -250}}},
        {"v4.csv",
         4,
         10,
         3,
         1,
         {{100, &I::propeller_rpm, 22},
          {100, &I::combustion_press, 21},
          {101, &I::propeller_rpm, 0},
          {101, &I::combustion_press, 21},
          {103, &I::propeller_rpm, -7}}},
        {"v4_lf.csv", 4, 2, 2, 0, {{5, &I::propeller_rpm, 1}, {6, &I::engine_state, 2}}},
        {"v203.csv",
         203,
         50,
         2,
         1,
         {{200, &I::engine_rpm, 100000},
          {200, &I::temperature, 650},
          {200, &I::pump_rpm, 4500},
          {200, &I::radio_vol, 820},
          {200, &I::current, 123},
          {200, &I::error_coe, 3},
          {200, &I::fuel_press, 12},
          {200, &I::fuel_temp, 25},
          {200, &I::thrust, 1500},
          {200, &I::starter_vol, 120},
          {200, &I::starter_rpm, 30000},
          {200, &I::oxygen_press, 42},
          {200, &I::pressure, 0},
          {201, &I::fuel_press, -12},
          {201, &I::thrust, 0}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file);
        CDeviceECUTracker t;
        Prefill(t);
        SFlightLogResult r = CFlightLogFile::Load(DataDir() / c.file, t);
        ASSERT_TRUE(r.Ok()) << r.reason;
        EXPECT_EQ(r.version, c.version);
        EXPECT_EQ(r.records, c.records);
        EXPECT_EQ(r.skippedRows, c.skipped);
        CMLockGuard lock(t.Mutex());
        EXPECT_EQ(t.record_rate, c.rate);
        EXPECT_EQ(t.Count(), c.records);
        // A load replaces the list and does not add to it, so the record from Prefill must be
        // gone.
        EXPECT_EQ(t.FindFromTail(777), nullptr);
        for (const SFieldCheck& f : c.checks) {
            const CDeviceECUTItem* rec = t.FindFromTail(f.counter);
            ASSERT_NE(rec, nullptr) << f.counter;
            EXPECT_EQ(rec->*f.field, f.value) << "counter " << f.counter;
        }
    }
}

TEST_F(FlightLogFile, FirstLineRules) {
    // The word before the first comma may be anything but empty: "x,4,50" passes and ",4,2" does
    // not. A missing rate counts as 2, but a rate that is given must be an accepted one, so 7 and
    // 0 are refused. A version too large for an int is refused as well.
    struct SCase {
        const char* line;
        bool accepted;
        int rate;
    } cases[] = {
        {"version,4,2\r\n", true, 2},
        {"x,4,50\r\n", true, 50},
        {"version,4\r\n", true, 2},
        {"version,4,10\r\n", true, 10},
        {"version,203,100\n", true, 100},
        {"version,3,8", true, 8},
        {"version,4,7\r\n", false, 0},
        {"version,1,2\r\n", false, 0},
        {"\r\n", false, 0},
        {",4,2\r\n", false, 0},
        {"version\r\n", false, 0},
        {"version,x,2\r\n", false, 0},
        {"version,4,0\r\n", false, 0},
        {"version,99999999999,2\r\n", false, 0},
    };
    for (const SCase& c : cases) {
        int version = 0, rate = 0;
        EXPECT_EQ(CFlightLogFile::ParseVersionLine(c.line, version, rate), c.accepted) << c.line;
        if (c.accepted) {
            EXPECT_EQ(rate, c.rate) << c.line;
        }

        CDeviceECUTracker t;
        Prefill(t);
        const std::string first = c.line;
        // ParseVersionLine accepts a line without its ending, but Load needs the line feed. A line
        // such as "version,3,8" is therefore completed before the row is put behind it; otherwise
        // the two would run together.
        const bool ended = !first.empty() && first.back() == '\n';
        WriteAll(Path("first.csv"),
                 first + (ended ? "" : "\r\n") + "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n");
        SFlightLogResult r = CFlightLogFile::Load(Path("first.csv"), t);
        EXPECT_EQ(r.code, c.accepted ? SFlightLogResult::kOk : SFlightLogResult::kBadHeader) << c.line;
        CMLockGuard lock(t.Mutex());
        // A refused file leaves the list as it was: the earlier record, at its rate.
        EXPECT_EQ(t.Count(), 1) << c.line;
        // The count is 1 in both outcomes, the loaded row 1 or the earlier record, so only the
        // presence of 777 tells them apart.
        EXPECT_EQ(t.FindFromTail(777) != nullptr, !c.accepted) << c.line;
        if (!c.accepted) {
            EXPECT_EQ(t.record_rate, 4) << c.line;
        }
    }
}

TEST_F(FlightLogFile, RefusedFirstLineEndsEvenALargeFile) {
    std::string body;
    body.reserve(4 << 20);
    body += "version,9,2\r\n";
    // Each row has at most 49 bytes (five digits, 42 for the zeros, two for the line end), so
    // 60000 rows stay just under 3 MB and fit the space reserved.
    for (int i = 0; i < 60000; ++i) // several megabytes of good rows behind the bad first line
        body += std::to_string(i) + ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n";
    WriteAll(Path("big.csv"), body);
    CDeviceECUTracker t;
    Prefill(t);
    SFlightLogResult r = CFlightLogFile::Load(Path("big.csv"), t);
    EXPECT_EQ(r.code, SFlightLogResult::kBadHeader);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(r.records, 0);
    CMLockGuard lock(t.Mutex());
    EXPECT_EQ(t.Count(), 1);
    EXPECT_NE(t.FindFromTail(777), nullptr);
}

TEST_F(FlightLogFile, UnreadableInputsLeaveTheListAlone) {
    struct SCase {
        const char* name;
        // Called in the loop with the fixture's directory, because what some cases need, such as a
        // FIFO or a link, has to be created there first.
        std::function<fs::path(const fs::path& dir)> make;
        SFlightLogResult::Code code;
    } cases[] = {
        {"missing file", [](const fs::path& d) { return d / "nope.csv"; }, SFlightLogResult::kOpenFailed},
        {"a directory",
         [](const fs::path& d) {
             fs::create_directories(d / "dir.csv");
             return d / "dir.csv";
         },
         SFlightLogResult::kOpenFailed},
        // A line that never ends: refused before the first read instead of read for ever.
        {"a device", [](const fs::path&) { return fs::path("/dev/zero"); }, SFlightLogResult::kOpenFailed},
        // Opening must not wait for a writer either.
        {"a FIFO",
         [](const fs::path& d) {
             ::mkfifo((d / "fifo.csv").c_str(), 0600);
             return d / "fifo.csv";
         },
         SFlightLogResult::kOpenFailed},
        {"a link to a device",
         [](const fs::path& d) {
             // What counts is the target of the link, not the link, which looks like an ordinary
             // .csv name in the test directory.
             fs::create_symlink("/dev/zero", d / "zero.csv");
             return d / "zero.csv";
         },
         SFlightLogResult::kOpenFailed},
    };
    for (const SCase& c : cases) {
        CDeviceECUTracker t;
        Prefill(t);
        const fs::path path = c.make(m_dir);
        SFlightLogResult r = CFlightLogFile::Load(path, t);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_FALSE(r.reason.empty()) << c.name;
        // The reason in the other interface language too, naming the same file.
        EXPECT_NE(r.Reason(0), r.Reason(1)) << c.name;
        EXPECT_NE(r.Reason(0).find(path.string()), std::string::npos) << r.Reason(0);
        // A missing file has no type to complain about, so its reason is a different one. The name
        // is wrapped in a string because comparing two char pointers would compare addresses.
        if (c.code == SFlightLogResult::kOpenFailed && std::string(c.name) != "missing file") {
            EXPECT_NE(r.reason.find("not a regular file"), std::string::npos) << r.reason;
        }
        CMLockGuard lock(t.Mutex());
        EXPECT_EQ(t.Count(), 1) << c.name;
        EXPECT_EQ(t.record_rate, 4) << c.name;
    }
}

TEST_F(FlightLogFile, IncompleteLines) {
    const std::string head = "version,4,20\r\n" + CFlightLogFile::HeaderLine();
    const std::string row7 = "7,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n";
    // A cut-off first line gives kEmpty and keeps the old list. Once the first line is complete
    // the load succeeds, even with no rows: for "column names cut off" the earlier record goes and
    // the list ends up empty.
    struct SCase {
        const char* name;
        std::string bytes;
        SFlightLogResult::Code code;
        int records;
        int skipped;
    } cases[] = {
        {"empty file", "", SFlightLogResult::kEmpty, 0, 0},
        {"first line without line feed", "version,4,20", SFlightLogResult::kEmpty, 0, 0},
        // A cut-off row is never taken, however whole it looks, but it is counted.
        {"last row without line feed", head + row7 + "8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
         SFlightLogResult::kOk, 1, 1},
        {"last row cut in a number", head + row7 + "8,0,0,1", SFlightLogResult::kOk, 1, 1},
        {"column names cut off", "version,4,20\r\ncounter,\t", SFlightLogResult::kOk, 0, 1},
        {"nothing after the last line feed", head + row7, SFlightLogResult::kOk, 1, 0},
    };
    for (const SCase& c : cases) {
        WriteAll(Path("inc.csv"), c.bytes);
        CDeviceECUTracker t;
        Prefill(t);
        SFlightLogResult r = CFlightLogFile::Load(Path("inc.csv"), t);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.records, c.records) << c.name;
        EXPECT_EQ(r.skippedRows, c.skipped) << c.name;
        EXPECT_EQ(r.cutOffRows, c.skipped) << c.name << ": each one cut off";
        CMLockGuard lock(t.Mutex());
        // A file without a first line loads nothing and leaves the earlier record.
        EXPECT_EQ(t.Count(), c.code == SFlightLogResult::kEmpty ? 1 : c.records) << c.name;
    }
}

TEST_F(FlightLogFile, HugeLinesAreSkippedNotFatal) {
    const std::string row = ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n";
    // Digits, not letters, so that the long line looks like a number that goes on and on and is
    // not given up at its first character.
    const std::string filler(1 << 20, '5');
    // A good row 3 padded with spaces to `bytes`, line feed included.
    auto padded = [&](int bytes) {
        std::string line = "3" + row.substr(0, row.size() - 2);
        // The text so far, the spaces and the two bytes of the line end add up to exactly `bytes`.
        // The limit includes the line feed: a row of kMaxLineBytes is taken, one byte more is
        // skipped.
        return line + std::string(size_t(bytes) - line.size() - 2, ' ') + "\r\n";
    };
    struct SCase {
        const char* name;
        int lineMegabytes; // a line of digits this long after row 1
        bool lineEnds;     // with its line feed and row 2 behind it
        int tailMegabytes; // then this much without any line feed
        std::string extra; // then this
        std::vector<int32_t> counters;
        int skipped;
    } cases[] = {
        {"a 10 MB line among rows", 10, true, 0, "", {2, 1}, 1},
        {"a 10 MB line, then a cut-off 100 MB tail", 10, true, 100, "", {2, 1}, 2},
        {"a 10 MB line that never ends", 10, false, 0, "", {1}, 1},
        {"a row longer than one read", 0, true, 0, padded(200000), {3, 2, 1}, 0},
        {"a row as long as the limit", 0, true, 0, padded(CFlightLogFile::kMaxLineBytes), {3, 2, 1}, 0},
        {"a row one byte longer", 0, true, 0, padded(CFlightLogFile::kMaxLineBytes + 1), {2, 1}, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream f(Path("huge.csv"), std::ios::binary | std::ios::trunc);
            f << "version,4,2\r\n" << CFlightLogFile::HeaderLine() << 1 << row;
            for (int i = 0; i < c.lineMegabytes; ++i)
                f << filler;
            // The extra line feed ends the long line. Without a long line, row 1 is already
            // complete, and a further line feed would make an empty line that counts as skipped.
            if (c.lineEnds)
                f << (c.lineMegabytes ? "\n" : "") << 2 << row;
            for (int i = 0; i < c.tailMegabytes; ++i)
                f << filler;
            f << c.extra;
        }
        CDeviceECUTracker t;
        SFlightLogResult r = CFlightLogFile::Load(Path("huge.csv"), t);
        ASSERT_TRUE(r.Ok()) << r.reason;
        EXPECT_EQ(r.records, int(c.counters.size()));
        EXPECT_EQ(r.skippedRows, c.skipped);
        EXPECT_EQ(Counters(t), c.counters);
    }
    fs::remove(Path("huge.csv"));
}

// A file far too large to read in the test's time (a sparse terabyte of zero bytes behind a
// good start): only the cancel callback can end the load.
fs::path SparseHugeLog(const fs::path& p) {
    const std::string start =
        "version,4,2\r\n" + CFlightLogFile::HeaderLine() + "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n";
    WriteAll(p, start);
    // Extends the file to 1 TiB without storing the zeros. The cast comes before the shift because
    // a 32-bit int cannot be shifted by 40. An empty path tells the caller that the file system
    // refused.
    if (::truncate(p.c_str(), off_t(1) << 40) != 0)
        return {};
    return p;
}

TEST_F(FlightLogFile, CancelStopsALoadPromptly) {
    const fs::path p = SparseHugeLog(Path("sparse.csv"));
    if (p.empty())
        GTEST_SKIP() << "no sparse files here";
    struct SCase {
        const char* name;
        int askedBeforeStop; // the callback says stop on this call
    } cases[] = {{"before the first read", 1}, {"in the middle of the file", 40}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDeviceECUTracker t;
        Prefill(t);
        int asked = 0;
        // Says yes from the given call on. Since the count must equal that number afterwards, the
        // loader may not ask again after a yes.
        SFlightLogResult r = CFlightLogFile::Load(p, t, [&] { return ++asked >= c.askedBeforeStop; });
        EXPECT_EQ(r.code, SFlightLogResult::kInterrupted);
        EXPECT_FALSE(r.reason.empty());
        EXPECT_EQ(asked, c.askedBeforeStop); // stopped at the first yes
        CMLockGuard lock(t.Mutex());
        // A stop at any point changes nothing: not even part of the file replaces the list.
        EXPECT_EQ(t.Count(), 1);
        EXPECT_NE(t.FindFromTail(777), nullptr);
    }
}

TEST_F(FlightLogFile, MalformedRowsAreSkippedOneByOne) {
    std::string body = "version,4,2\r\n" + CFlightLogFile::HeaderLine();
    // Eleven rows: four are taken (1, 3, 4, 7), one is a duplicate and six are skipped. The last
    // column may be missing, which is why row 4 counts with 21 numbers, while row 2 stops at 10
    // and does not.
    const char* rows[] = {
        "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n",
        "garbage\r\n",
        "\r\n",
        "2,0,0,0,0,0,0,0,0,0,x,0,0,0,0,0,0,0,0,0,0,0\r\n",   // stops after 10 numbers
        "3, 0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n", // spaces before numbers are fine
        "4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 ,9\r\n",  // a space before a comma ends the row: 21
        "5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,99999999999,0\r\n",
        "6;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0\r\n",
        "+7,-0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1\r\n",
        "1,5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n", // duplicate counter
        "8.5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n",
    };
    for (const char* r : rows)
        body += r;
    WriteAll(Path("bad.csv"), body);
    CDeviceECUTracker t;
    SFlightLogResult r = CFlightLogFile::Load(Path("bad.csv"), t);
    ASSERT_TRUE(r.Ok()) << r.reason;
    EXPECT_EQ(Counters(t), (std::vector<int32_t>{7, 4, 3, 1}));
    EXPECT_EQ(r.records, 4);
    // A duplicate is counted on its own and is not part of skippedRows.
    EXPECT_EQ(r.duplicates, 1);
    EXPECT_EQ(r.skippedRows, 6);
    EXPECT_EQ(r.nonNumericRows, 6);
    EXPECT_EQ(r.cutOffRows + r.overlongRows, 0);
    CMLockGuard lock(t.Mutex());
    EXPECT_EQ(t.FindFromTail(1)->engine_state, 0); // the first of a counter stays
    EXPECT_EQ(t.FindFromTail(7)->propeller_rpm, 1);
}

TEST_F(FlightLogFile, SavingOverAnExistingFileReplacesItWhole) {
    const fs::path p = Path("engine_log.csv");
    WriteAll(p, "precious");
    ::chmod(p.c_str(), 0640);
    CDeviceECUTracker t;
    FillGolden(t);
    ASSERT_TRUE(CFlightLogFile::Save(p, t).Ok());
    EXPECT_EQ(ReadAll(p), ReadAll(DataDir() / "golden_v4.csv"));
    // The replaced file had mode 0640, and the new content must keep it instead of taking the mode
    // of a newly created file.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(DirEntries(), 1);
}

TEST_F(FlightLogFile, FailedSaveKeepsTheOldFile) {
    const fs::path p = Path("engine_log.csv");
    WriteAll(p, "precious");
    CDeviceECUTracker t;
    // Each row takes at least 45 bytes, so 2000 rows need about 90 kB and run far past the limit
    // of 4096 bytes set below.
    for (int32_t c = 0; c < 2000; ++c) {
        CDeviceECUTItem r;
        r.counter = c;
        Add(t, r);
    }
    // The file-size limit makes the write fail part way, like a full disk.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that Save
    // can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; the hard limit stays, so an ordinary user can raise the soft
    // one again.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is checked only after limit and handler are restored, since both apply to the
    // whole process and a return in between would leave them set.
    SFlightLogResult r = CFlightLogFile::Save(p, t);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r.code, SFlightLogResult::kWriteFailed);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(ReadAll(p), "precious");
    EXPECT_EQ(DirEntries(), 1);
}

// The whole-list save writes an empty list as a log without rows, which loads back as one.
TEST_F(FlightLogFile, SaveAllWritesAnEmptyListAsALogWithoutRows) {
    CDeviceECUTracker t;
    {
        CMLockGuard lock(t.Mutex());
        t.record_rate = 10;
    }
    const fs::path p = Path("empty.csv");
    // SaveAll succeeds where Save would give kNoRecords, and the first line still carries the
    // tracker's rate of 10.
    const SFlightLogResult r = CFlightLogFile::SaveAll(p, t);
    ASSERT_TRUE(r.Ok()) << r.reason;
    EXPECT_EQ(r.records, 0);
    EXPECT_EQ(ReadAll(p), CFlightLogFile::VersionLine(10) + CFlightLogFile::HeaderLine());
    CDeviceECUTracker back;
    const SFlightLogResult loaded = CFlightLogFile::Load(p, back);
    EXPECT_TRUE(loaded.Ok()) << loaded.reason;
    EXPECT_EQ(loaded.skippedRows, 0);
}

// Stopped while writing, the save leaves the target as it was and no temporary file.
TEST_F(FlightLogFile, CancelledSaveLeavesTheTargetAsItWas) {
    const fs::path p = Path("engine_log.csv");
    WriteAll(p, "precious");
    CDeviceECUTracker t;
    for (int32_t c = 0; c < 10000; ++c) {
        CDeviceECUTItem r;
        r.counter = c;
        Add(t, r);
    }
    // With 10000 records the save asks exactly three times. Another record count or another asking
    // interval in the save would change these numbers.
    for (int stopAt : {1, 2, 3}) { // part way through the rows, and right before the rename
        int asked = 0;
        const SFlightLogResult r = CFlightLogFile::SaveAll(p, t, [&] { return ++asked >= stopAt; });
        EXPECT_EQ(r.code, SFlightLogResult::kInterrupted) << stopAt;
        EXPECT_EQ(asked, stopAt);
        EXPECT_EQ(ReadAll(p), "precious") << stopAt;
        EXPECT_EQ(DirEntries(), 1) << stopAt;
    }
    int asked = 0;
    // Would say yes on a fourth call. The save succeeds, which shows that the third question is
    // the last.
    ASSERT_TRUE(CFlightLogFile::SaveAll(p, t, [&] { return ++asked > 3; }).Ok());
    EXPECT_NE(ReadAll(p), "precious");
}

// Whether the list holds records that are in no file: set by records coming in, cleared only by
// a whole save that wrote them all; a load brings records that are in their file.
TEST_F(FlightLogFile, UnsavedRecordsAreKnownUntilAWholeSave) {
    auto unsaved = [](CDeviceECUTracker& t) {
        CMLockGuard lock(t.Mutex());
        return t.HasUnsaved();
    };
    CDeviceECUTracker t;
    EXPECT_FALSE(unsaved(t));
    FillGolden(t);
    EXPECT_TRUE(unsaved(t));
    // A part or a failure saves nothing of the whole.
    CDeviceECUTItem oldest, newest;
    {
        CMLockGuard lock(t.Mutex());
        oldest = *t.LastItem();
        newest = *t.FirstItem();
    }
    // A run stops before its second end, so the newest record is not in part.csv and the list
    // still holds something unsaved.
    ASSERT_TRUE(CFlightLogFile::SaveRange(Path("part.csv"), t, oldest.counter, newest.counter).Ok());
    EXPECT_TRUE(unsaved(t));
    fs::create_directories(Path("taken"));
    // The target is a directory, which makes the save fail before it has written the list.
    ASSERT_FALSE(CFlightLogFile::Save(Path("taken"), t).Ok());
    EXPECT_TRUE(unsaved(t));
    ASSERT_TRUE(CFlightLogFile::Save(Path("all.csv"), t).Ok());
    EXPECT_FALSE(unsaved(t));
    CDeviceECUTItem later;
    later.counter = newest.counter + 1;
    Add(t, later);
    EXPECT_TRUE(unsaved(t));
    // A failed load keeps the unsaved records and says so; a good one brings saved records.
    WriteAll(Path("bad.csv"), "version,9,2\r\n");
    ASSERT_FALSE(CFlightLogFile::Load(Path("bad.csv"), t).Ok());
    EXPECT_TRUE(unsaved(t));
    // The load drops the record added after the save, which is in no file, and the flag then
    // speaks for the loaded list alone.
    ASSERT_TRUE(CFlightLogFile::Load(Path("all.csv"), t).Ok());
    EXPECT_FALSE(unsaved(t));
}

TEST_F(FlightLogFile, SavingOntoADirectoryFailsCleanly) {
    fs::create_directories(Path("taken"));
    CDeviceECUTracker t;
    FillGolden(t);
    SFlightLogResult r = CFlightLogFile::Save(Path("taken"), t);
    EXPECT_EQ(r.code, SFlightLogResult::kOpenFailed);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_TRUE(fs::is_directory(Path("taken")));
    EXPECT_EQ(DirEntries(), 1);
    // Save does not create missing parent directories; it reports them like any other target it
    // cannot open.
    EXPECT_EQ(CFlightLogFile::Save(Path("no/such/dir/x.csv"), t).code, SFlightLogResult::kOpenFailed);
}

} // namespace
