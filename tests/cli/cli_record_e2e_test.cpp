// Live recording against the virtual ECU: whole passes become rows with the controller's
// values, a killed recording leaves whole rows only, and an outage leaves a gap row after which
// the recording goes on.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "CliAgainstSim.h"
#include "ecu/ECUStatus.h"
#include "ecu/StatusRecorder.h"

namespace {

// Cuts text at each separator. getline reports nothing after a closing separator, so a trailing
// comma is made up for by hand: "a,b," gives three cells, the last one empty. A closing LF adds no
// extra line, and empty text gives an empty list.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(text);
    while (std::getline(in, cell, sep))
        out.push_back(cell);
    if (!text.empty() && text.back() == sep && sep == ',')
        out.emplace_back();
    return out;
}

// A file that does not exist yet reads as an empty string, which lets a test poll for a recording
// before the tool has created it.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct SRecording {
    std::vector<std::string> header;
    std::vector<std::map<std::string, std::string>> rows;
    bool wholeRows = true; // every line ends with LF and has the header's column count
};

// Turns a recording into rows keyed by column name; it may be called while the tool is still
// writing. A line with the wrong number of cells is left out of the rows and clears wholeRows. An
// empty or absent file keeps wholeRows true with no rows, so a test has to check the row count as
// well.
SRecording ReadRecording(const std::string& path) {
    SRecording r;
    const std::string text = ReadAll(path);
    // Split would hide a missing last LF, so it is looked for in the raw text. A cut-off last line
    // that happens to have enough cells still becomes a row, but wholeRows tells.
    if (!text.empty() && text.back() != '\n')
        r.wholeRows = false;
    const std::vector<std::string> lines = Split(text, '\n');
    if (lines.empty())
        return r;
    r.header = Split(lines[0], ',');
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = Split(lines[i], ',');
        if (cells.size() != r.header.size()) {
            r.wholeRows = false;
            continue;
        }
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < cells.size(); ++c)
            row[r.header[c]] = cells[c];
        r.rows.push_back(row);
    }
    return r;
}

// Looks a status value up by the name in the field table. An unknown name fails the test through
// ADD_FAILURE but does not stop it, and the 0 returned only lets the caller go on.
double Field(const SECUStatus& s, const char* name) {
    for (const auto& f : SECUStatus::Fields())
        if (std::string(f.name) == name)
            return f.get(s);
    ADD_FAILURE() << name;
    return 0;
}

class CliRecording : public testing::TestWithParam<bool> {}; // flat generation?

TEST_P(CliRecording, NPassesBecomeNRowsWithTheControllersValues) {
    SVirtualECUOptions o;
    o.ecuOptions.flat = GetParam();
    CliAgainstSim sim(o);
    const std::string path = TempPath(GetParam() ? "rec_flat.csv" : "rec_paged.csv");
    const SCliRun run = sim.Run({"--json", "status", "--record", path, "--count", "4"});
    ASSERT_EQ(run.status, 0) << run.err;
    const SRecording rec = ReadRecording(path);
    EXPECT_TRUE(rec.wholeRows);
    // HeaderLine takes the paged flag, the opposite of the test's parameter. Its last character is
    // dropped because the header read back from the file has already lost its LF; otherwise the
    // last column name would differ.
    std::string header = CStatusRecorder::HeaderLine(!GetParam());
    header.pop_back();
    EXPECT_EQ(rec.header, Split(header, ','));
    ASSERT_EQ(rec.rows.size(), 4u);
    // The generation's own columns: the propeller only in the paged one, fault flags only in the flat one.
    auto has = [&](const char* c) { return std::find(rec.header.begin(), rec.header.end(), c) != rec.header.end(); };
    EXPECT_EQ(has("propeller_rpm"), !GetParam());
    EXPECT_EQ(has("glowplug_fault"), GetParam());
    // One snapshot, taken after the run, is compared with all four rows. That works only while the
    // simulated values hold still, as they are expected to with the engine in "Stop".
    const SSimECUSnapshot snap = sim.Snapshot();
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    // Starts below zero so that a first row at time 0 passes the strictly rising check.
    double previous = -1;
    for (const auto& row : rec.rows) {
        const double t = std::stod(row.at("time_s"));
        EXPECT_GT(t, previous);
        previous = t;
        EXPECT_TRUE(std::regex_match(row.at("utc"), iso)) << row.at("utc");
        EXPECT_EQ(std::stod(row.at("engine_rpm")), Field(snap.status, "engine_rpm"));
        EXPECT_EQ(std::stod(row.at("egt_c")), Field(snap.status, "temperature"));
        // The tolerances are half of the last decimal compared: 0.005 for two decimals, 0.0005 for
        // three. Pump voltage and pressure are also scaled, so a status value of 3700 has to
        // appear in the row as 3.700.
        EXPECT_NEAR(std::stod(row.at("battery_v")), Field(snap.status, "engine_vol"), 0.005);
        EXPECT_NEAR(std::stod(row.at("pump_v")), Field(snap.status, "pump_vol") / 1000, 0.0005);
        EXPECT_NEAR(std::stod(row.at("pressure_kpa")), Field(snap.status, "pressure") / 1000, 0.0005);
        EXPECT_NEAR(std::stod(row.at("thrust_kg")), snap.thrust.thrust, 0.005);
        EXPECT_EQ(row.at("engine_state_name"), "Stop");
    }
    const auto summary = run.JsonLines();
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["passes"], 4);
    EXPECT_EQ(summary[0]["ok"], true);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Generations, CliRecording, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Flat" : "Paged"; });

TEST(CliRecordingFaults, AKilledRecordingLeavesWholeRowsOnly) {
    CliAgainstSim sim;
    const std::string path = TempPath("rec_killed.csv");
    SCliRunOptions options;
    options.whileRunning = [&](int pid) {
        // Kill it once it has written a few rows, without waiting for any end of its own.
        for (int i = 0; i < 600 && ReadRecording(path).rows.size() < 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // SIGKILL cannot be caught, so the tool gets no chance to flush or tidy up: what the file
        // holds is what had been written row by row.
        kill(pid, SIGKILL);
    };
    sim.Run({"status", "--record", path}, options);
    const SRecording rec = ReadRecording(path);
    EXPECT_TRUE(rec.wholeRows);
    // At least five, not exactly five: the tool may add rows between the last poll and the kill.
    EXPECT_GE(rec.rows.size(), 5u);
    std::remove(path.c_str());
}

TEST(CliRecordingFaults, AnOutageLeavesAGapRowAndTheRecordingGoesOn) {
    CliAgainstSim sim;
    SSimFaultOptions f;
    f.disconnectAfterExchanges = 150; // after the first passes, however slow the machine
    f.downTimeMs = 2500;
    sim.Ecu().SetFaults(f);
    const std::string path = TempPath("rec_gap.csv");
    const SCliRun run = sim.Run({"status", "--record", path, "--count", "30"});
    ASSERT_EQ(run.status, 0) << run.err;
    const SRecording rec = ReadRecording(path);
    EXPECT_TRUE(rec.wholeRows);
    // The row count stands for "no gap found", which is what the ASSERT_LT after the loop tests
    // before the index is used.
    size_t gap = rec.rows.size();
    for (size_t i = 0; i < rec.rows.size(); ++i)
        if (rec.rows[i].at("engine_state_name") == CStatusRecorder::kGapName) {
            gap = i;
            break;
        }
    ASSERT_LT(gap, rec.rows.size()) << "no gap row";
    EXPECT_GT(gap, 0u) << "passes before the outage";
    EXPECT_EQ(rec.rows[gap].at("engine_rpm"), "") << "a gap row carries no values";
    EXPECT_LT(gap + 1, rec.rows.size()) << "passes after the outage";
    size_t gaps = 0;
    for (const auto& row : rec.rows)
        gaps += row.at("engine_state_name") == CStatusRecorder::kGapName;
    EXPECT_EQ(gaps, 1u);
    // A gap row does not use up the count: 30 passes and one gap make 31 rows.
    EXPECT_EQ(rec.rows.size() - gaps, 30u);
    std::remove(path.c_str());
}

TEST(CliRecordingFaults, ATargetThatCannotBeWrittenIsRefusedBeforeConnecting) {
    const std::string path = TempPath("no_such_dir") + "/rec.csv";
    // Nothing listens on this link: the refusal comes before any wait for a controller.
    const SCliRun run = RunCli({"--link", "tcp:127.0.0.1:1", "--timeout", "30", "status", "--record", path});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    // Two limits at once are a usage error and exit 2, while the target that cannot be written
    // exits 1 above.
    const SCliRun both = RunCli({"status", "--record", path, "--count", "2", "--seconds", "3"});
    EXPECT_EQ(both.status, 2) << both.err;
}

} // namespace
