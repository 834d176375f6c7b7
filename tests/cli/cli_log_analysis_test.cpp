// jetvane-cli's `log events` and `log stats` on a small recorded log: what they print, and
// how they refuse a bad span, a bad file and a span that holds no record.
#include <gtest/gtest.h>

#include <string>

#include "../ecu/TestData.h"
#include "CliRunner.h"

namespace {

std::string Fixture() {
    return (TestDataDir() / "flight_events.csv").string();
}

TEST(CliLogAnalysis, EventsListsEveryChangeWithItsTime) {
    const SCliRun r = RunCli({"--json", "log", "events", Fixture()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.JsonLines();
    // Asserted before the lines are indexed, since the checks below reach up to index 9.
    ASSERT_EQ(lines.size(), 13u) << r.out;
    EXPECT_EQ(lines[0]["time"], "00:10.00");
    EXPECT_EQ(lines[0]["event"], "Stop");
    EXPECT_EQ(lines[7]["kind"], "error");
    EXPECT_EQ(lines[7]["event"], "Error: Low Battery");
    EXPECT_EQ(lines[7]["time"], "00:12.00");
    // The end of an error is an event of its own. Its seconds are the counter divided by the ten
    // records a second: 125 / 10 = 12.5.
    EXPECT_EQ(lines[9]["kind"], "error_end");
    EXPECT_EQ(lines[9]["counter"], 125);
    EXPECT_DOUBLE_EQ(lines[9]["seconds"].get<double>(), 12.5);
    // The text form carries the same, as key: value lines.
    const SCliRun text = RunCli({"log", "events", Fixture()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("event: Error: Low Battery ended"), std::string::npos) << text.out;
}

TEST(CliLogAnalysis, StatsOfTheWholeLogAndOfASpan) {
    const SCliRun whole = RunCli({"--json", "log", "stats", Fixture()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto w = whole.JsonLines().at(0);
    EXPECT_EQ(w["records"], 10);
    // The duration follows the counters and not the number of records: ten records in a row at ten
    // a second would cover about 1 s, but this log has gaps and spans 3.1 s.
    EXPECT_EQ(w["duration"], "00:03.10");
    EXPECT_DOUBLE_EQ(w["channels"]["engine_vol"]["mean"].get<double>(), 11.83);
    EXPECT_EQ(w["channels"]["thrust"]["unit"], "kg");
    EXPECT_DOUBLE_EQ(w["states"]["Stop"]["seconds"].get<double>(), 0.3);

    // 11.0 s to 12 s of the records' time: counters 110..120 at 10 a second.
    const SCliRun span = RunCli({"--json", "log", "stats", Fixture(), "--from", "11", "--to", "0:12"});
    ASSERT_EQ(span.status, 0) << span.err;
    const auto s = span.JsonLines().at(0);
    // Both ends of the span belong to it: counter 110 is 11.0 s and counter 120 is 12.0 s. The
    // bounds are given once as plain seconds and once as minutes and seconds.
    EXPECT_EQ(s["first_counter"], 110);
    EXPECT_EQ(s["last_counter"], 120);
    EXPECT_EQ(s["records"], 4);
    EXPECT_DOUBLE_EQ(s["channels"]["engine_rpm"]["max"].get<double>(), 120000);
    // A state with no record in the span is left out of the object, not listed with zero seconds.
    EXPECT_FALSE(s["states"].contains("Stop"));
}

// Status 2 is for arguments that are wrong in themselves, status 1 for a file or log that cannot
// serve them. 1:75 fails because its seconds pass 59; 20 and 10 are both valid times but in the
// wrong order. 1:00 is a good time, 60 s, yet lies past the end of this log, so it gets 1.
TEST(CliLogAnalysis, RefusesBadSpansAndFiles) {
    struct SCase {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"log", "stats", Fixture(), "--from", "ten"}, 2, "--from must be a time"},
        {{"log", "stats", Fixture(), "--to", "1:75"}, 2, "--to must be a time"},
        {{"log", "stats", Fixture(), "--from", "20", "--to", "10"}, 2, "before --from"},
        {{"log", "stats", Fixture(), "--from", "1:00"}, 1, "no record"},
        {{"log", "stats", "/nonexistent/engine_log.csv"}, 1, "cannot open /nonexistent/engine_log.csv"},
        {{"log", "events", "/nonexistent/engine_log.csv"}, 1, "cannot open /nonexistent/engine_log.csv"},
    };
    for (const SCase& c : cases) {
        const SCliRun r = RunCli(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refusal goes to standard error alone, so a caller reading standard output never takes
        // it for a result.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

} // namespace
