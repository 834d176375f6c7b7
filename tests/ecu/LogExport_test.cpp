// The plain export of a flight log: the fixture logs of every accepted version, exported, give
// the hand-computed values in engineering units, time_s = counter / rate and the table names.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestData.h"
#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUStateText.h"
#include "ecu/FlightLogFile.h"
#include "ecu/LangText.h"
#include "ecu/LogExport.h"
#include "ecu/TidyCsv.h"
#include "runtime/AtomicFile.h"
#include "runtime/MMutex.h"

namespace {

// getline gives an empty cell between two separators in a row but none after a trailing one.
// "a,b," leaves the loop as a and b, and the check after it adds the third, empty cell. An empty
// line gives no cells.
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, sep))
        out.push_back(cell);
    if (!line.empty() && line.back() == sep)
        out.emplace_back();
    return out;
}

// The exported file as rows of column name -> text.
std::vector<std::map<std::string, std::string>> ReadExport(const std::string& text) {
    std::vector<std::string> lines = Split(text, '\n');
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty())
        return rows;
    const std::vector<std::string> header = Split(lines[0], ',');
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty())
            continue;
        // The split knows nothing of quotes: a quoted cell with a comma in it would come apart and
        // fail the count against the header. That check records a failure and goes on, which is
        // why the loop below stops at the shorter of the two lists.
        const std::vector<std::string> cells = Split(lines[i], ',');
        EXPECT_EQ(cells.size(), header.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < header.size() && c < cells.size(); ++c)
            row[header[c]] = cells[c];
        rows.push_back(row);
    }
    return rows;
}

std::string StateName(int code) {
    return CLangText::GetText(CECUStateText::StateNameTextId(code), CLangText::kEnglish);
}
std::string ErrorName(int code) {
    return CLangText::GetText(CECUStateText::ErrorTextId(code), CLangText::kEnglish);
}

// One fixture file and the cells to check in one of its rows. Columns not named in expected are
// not compared with fixed values, so a case may list just a few.
struct SExportCase {
    const char* file;
    size_t row; // oldest first
    std::map<std::string, std::string> expected;
};

// Hand-computed from the fixture rows: pump voltage mV -> V, receiver and battery 0.01 V -> V,
// current 0.1 A -> A, pressure Pa -> kPa, thrust 0.01 kg -> kg, starter 0.1 V -> V.
const SExportCase kCases[] = {
    {"v2.csv", 0, {{"time_s", "0.250"}, {"counter", "1"}, {"engine_state", "2"}, {"egt_c", "3"},
                   {"engine_rpm", "4"}, {"pump_v", "0.005"}, {"rc_v", "0.06"}, {"battery_v", "0.07"},
                   {"pressure_kpa", "0.008"}, {"rc_throttle_us", "9"}, {"rc_switch_us", "10"}, {"speed", "11"},
                   {"pump_state", "12"}, {"pump_rpm", "13"}, {"error_code", "14"}, {"current_a", "1.5"},
                   {"tcu_temp_c", "16"}, {"ecu_temp_c", "17"}, {"thrust_kg", "0.00"}, {"propeller_rpm", "0"}}},
    {"v3.csv", 0, {{"time_s", "0.500"}, {"counter", "10"}, {"thrust_kg", "0.18"}, {"fuel_temp_c", "0"}}},
    {"v4.csv", 0, {{"time_s", "10.000"}, {"counter", "100"}, {"thrust_kg", "0.18"}, {"fuel_temp_c", "19"},
                   {"fuel_press_kpa", "20"}, {"combustion_press_kpa", "21"}, {"propeller_rpm", "22"}}},
    {"v203.csv", 0, {{"time_s", "4.000"}, {"counter", "200"}, {"engine_state", "5"}, {"engine_rpm", "100000"},
                     {"egt_c", "650"}, {"pump_v", "7.000"}, {"pump_rpm", "4500"}, {"rc_v", "8.20"},
                     {"battery_v", "16.00"}, {"current_a", "12.3"}, {"error_code", "3"}, {"fuel_press_kpa", "12"},
                     {"fuel_temp_c", "25"}, {"thrust_kg", "15.00"}, {"starter_v", "12.0"},
                     {"starter_rpm", "30000"}, {"oxygen_press", "4.2"}}},
};

class LogExportOfEachVersion : public testing::TestWithParam<SExportCase> {};

// Each fixture goes the whole way: Load fills the tracker, Export writes it out, and the file is
// read back as text. The rate differs by log: counter 200 at 4.000 s in v203 is 50 records a
// second, counter 100 at 10.000 s in v4 is 10.
TEST_P(LogExportOfEachVersion, GivesEngineeringUnitsTimesAndNames) {
    const SExportCase& c = GetParam();
    CDeviceECUTracker tracker;
    ASSERT_TRUE(CFlightLogFile::Load((TestDataDir() / c.file).string(), tracker).Ok());
    const std::string out = testing::TempDir() + "jv_export_" + std::string(c.file);
    const SFlightLogResult r = CLogExport::Export(out, tracker);
    ASSERT_TRUE(r.Ok()) << r.reason;
    const std::string text = ReadWholeFile(out);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "LF line ends only";
    EXPECT_EQ(text.find('\t'), std::string::npos);
    // The first line is compared together with its newline. If there were none, npos + 1 would
    // wrap to 0 and an empty text would be compared, which does not match the header.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), CLogExport::HeaderLine());
    const auto rows = ReadExport(text);
    ASSERT_EQ(rows.size(), size_t(r.records));
    ASSERT_GT(rows.size(), c.row);
    const auto& row = rows[c.row];
    for (const auto& [column, value] : c.expected)
        EXPECT_EQ(row.at(column), value) << c.file << " " << column;
    const int state = std::stoi(row.at("engine_state"));
    const int error = std::stoi(row.at("error_code"));
    EXPECT_EQ(row.at("engine_state_name"), StateName(state));
    EXPECT_EQ(row.at("error_name"), ErrorName(error));
    // Oldest first, and time_s grows with the counter.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(std::stod(rows[i - 1].at("time_s")), std::stod(rows[i].at("time_s")));
    std::remove(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(Versions, LogExportOfEachVersion, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SExportCase>& i) {
                             // Cuts the name at the dot, v203.csv to v203, because gtest takes
                             // only letters, digits and underscores in the name of a parameterised
                             // test.
                             std::string n = i.param.file;
                             return n.substr(0, n.find('.'));
                         });

TEST(LogExport, ErrorFlagsAndNegativeValuesKeepTheirSignAndBits) {
    CDeviceECUTItem r;
    r.counter = 7;
    r.engine_state = 5;
    // Code 3 with bits 5, 7 and 9 set makes 3 + 32 + 128 + 512 = 675. The row must take this apart
    // again: error_code 3, three flag columns at 1 and the two others checked at 0.
    r.error_coe = 3 | (1 << 5) | (1 << 7) | (1 << 9);
    // Whole-number division of -5 by 100 gives 0 without a sign, so the minus has to be carried
    // separately to reach -0.05.
    r.thrust = -5;
    r.current = -12;
    r.pump_vol = 12345;
    std::string row;
    // The last argument is the rate: counter 7 at 20 records a second is 0.350 s.
    CLogExport::AppendRow(row, r, 20);
    const auto rows = ReadExport(CLogExport::HeaderLine() + row);
    ASSERT_EQ(rows.size(), 1u);
    const auto& e = rows[0];
    EXPECT_EQ(e.at("time_s"), "0.350");
    EXPECT_EQ(e.at("error_code"), "3");
    EXPECT_EQ(e.at("low_voltage"), "1");
    EXPECT_EQ(e.at("current_overload"), "0");
    EXPECT_EQ(e.at("pump_voltage_limit"), "1");
    EXPECT_EQ(e.at("pump_current_limit"), "0");
    EXPECT_EQ(e.at("engine_link_error"), "1");
    EXPECT_EQ(e.at("thrust_kg"), "-0.05");
    EXPECT_EQ(e.at("current_a"), "-1.2");
    EXPECT_EQ(e.at("pump_v"), "12.345");
    EXPECT_EQ(e.at("engine_state_name"), StateName(5));
}

TEST(LogExport, AnEmptyLogIsTheHeaderAndATargetThatCannotBeWrittenIsLeftAlone) {
    CDeviceECUTracker empty;
    const std::string out = testing::TempDir() + "jv_export_empty.csv";
    const SFlightLogResult r = CLogExport::Export(out, empty);
    ASSERT_TRUE(r.Ok()) << r.reason;
    EXPECT_EQ(r.records, 0);
    EXPECT_EQ(ReadWholeFile(out), CLogExport::HeaderLine());
    std::remove(out.c_str());

    // The folder does not exist, so the target cannot be opened; the result must carry that code
    // and a reason that names the path.
    const SFlightLogResult bad = CLogExport::Export(testing::TempDir() + "no_such_dir/x.csv", empty);
    EXPECT_EQ(bad.code, SFlightLogResult::kOpenFailed);
    EXPECT_NE(bad.reason.find("no_such_dir"), std::string::npos) << bad.reason;
}

TEST(LogExport, AnInterruptedExportLeavesTheTargetAsItWas) {
    CDeviceECUTracker tracker;
    {
        CMLockGuard g(tracker.Mutex());
        for (int i = 0; i < 10000; ++i) {
            CDeviceECUTItem r;
            r.counter = i;
            tracker.AddRecordCopy(r, false);
        }
    }
    const std::string out = testing::TempDir() + "jv_export_interrupted.csv";
    ASSERT_EQ(CAtomicFile::WriteWhole(out, "before\n"), "");
    // The callback answers true whenever it is asked, so the export gives up with kInterrupted.
    // The old content must still be there afterwards; writing straight into the target would have
    // destroyed it.
    const SFlightLogResult r = CLogExport::Export(out, tracker, [] { return true; });
    EXPECT_EQ(r.code, SFlightLogResult::kInterrupted);
    EXPECT_EQ(ReadWholeFile(out), "before\n");
    std::remove(out.c_str());
}

TEST(TidyCsv, FixedPointAndQuotedText) {
    struct SFixed {
        int64_t raw;
        int decimals;
        const char* text;
    };
    // The cases hold the edges: a value below one unit keeps its sign and zeros, 105 keeps the
    // zero after the point, 0 decimals leaves out the point, and INT32_MIN has no positive
    // counterpart in 32 bits, so its digits need a wider type.
    for (const SFixed& f : {SFixed{0, 2, "0.00"}, SFixed{-5, 2, "-0.05"}, SFixed{105, 2, "1.05"},
                            SFixed{-1234, 3, "-1.234"}, SFixed{42, 0, "42"}, SFixed{INT32_MIN, 1, "-214748364.8"}}) {
        std::string s;
        CTidyCsv::AppendFixed(s, f.raw, f.decimals);
        EXPECT_EQ(s, f.text) << f.raw;
    }
    std::string q;
    CTidyCsv::AppendText(q, "a,\"b\"");
    EXPECT_EQ(q, "\"a,\"\"b\"\"\"");
    EXPECT_EQ(CTidyCsv::UtcText(0), "1970-01-01T00:00:00.000Z");
    // The argument is milliseconds since 1970: 1798892405 whole seconds give the date and time,
    // the remaining 123 the fraction.
    EXPECT_EQ(CTidyCsv::UtcText(1798892405123), "2027-01-02T12:20:05.123Z");
}

} // namespace
