// jetvane-cli run as a program against the virtual ECU, its output parsed and held against
// what the virtual controller holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <csignal>
#include <string>
#include <thread>

#include "CliAgainstSim.h"
#include "CliRunner.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "sim/VirtualECU.h"

namespace {

// The version is stored whatever flat says, so a caller that wants the paged generation passes 0
// as a filler. The remaining options keep their defaults.
SVirtualECUOptions Generation(bool flat, int version) {
    SVirtualECUOptions o;
    o.ecuOptions.flat = flat;
    o.ecuOptions.flat_version = version;
    return o;
}

} // namespace

TEST(CliUsage, ErrorsAndHelp) {
    // Status 2 stands for a command line that is refused. The row with "0=1" names a link where
    // nothing listens, yet still expects 2 and not the 3 of a missing device: parameter ids start
    // at 1, so the assignment has to be turned down before a connection is waited for.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{"bogus"}, 2},
        {{"set"}, 2},
        {{"--link", "usb", "info"}, 2},
        {{"--link", "tcp:host", "info"}, 2},
        {{"control", "throttle", "50"}, 2},
        {{"output", "300"}, 2},
        {{"learn", "sideways"}, 2},
        {{"--timeout", "20", "--link", "tcp:127.0.0.1:9", "set", "0=1"}, 2},
        {{"--help"}, 0},
        {{"log", "download", "--help"}, 0},
    };
    for (const auto& c : cases) {
        const SCliRun r = RunCli(c.args);
        // The rows carry no name, so the arguments are joined to tell in a failure message which
        // command line went wrong.
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    }
    const SCliRun help = RunCli({"--help"});
    // The names are looked up as substrings, which leaves the wording and layout of the help text
    // free to change.
    for (const char* command : {"info", "status", "params", "set", "output", "output-ex", "learn", "calibrate",
                                "selftest", "control", "log", "upgrade"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

TEST(CliUsage, NoDeviceGivesExitThree) {
    // Port 9 (discard) has no server on loopback here; nothing answers.
    const SCliRun r = RunCli({"--link", "tcp:127.0.0.1:9", "--timeout", "1", "--json", "info"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("no device"), std::string::npos) << r.err;
    // The run asks for --json, and even so a failure goes to standard error alone. A script that
    // parses standard output then sees nothing instead of a half-made object.
    EXPECT_TRUE(r.out.empty()) << "standard output carries only the command's output";
}

TEST(CliUsage, UnreadableLogFile) {
    // No link is given, because reading a saved log needs no controller. The failure is therefore
    // status 1, not the 3 of a device that does not answer.
    const SCliRun r = RunCli({"log", "info", "/nonexistent/engine_log.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/nonexistent/engine_log.csv"), std::string::npos) << r.err;
}

// The pair holds the flat flag and the flat version, in the order that Generation takes them.
class CliGeneration : public testing::TestWithParam<std::pair<bool, int>> {};

TEST_P(CliGeneration, InfoAndStatusMatchTheController) {
    const auto [flat, version] = GetParam();
    CliAgainstSim sim(Generation(flat, version));
    const SCliRun info = sim.Run({"--json", "info"});
    // ASSERT and not EXPECT: the lines below index into parsed output, which a failed run need not
    // have printed.
    ASSERT_EQ(info.status, 0) << info.err;
    const auto i = info.JsonLines().at(0);
    EXPECT_EQ(i["device_type"], 2);
    EXPECT_EQ(i["link"], "tcp");
    EXPECT_EQ(i["version"], "APP:V2.03.14");
    EXPECT_EQ(i["generation"], flat ? "flat" : "paged");
    // For the paged case the version is just the pair's filler 0, so there is nothing to compare
    // it with.
    if (flat) {
        EXPECT_EQ(i["flat_version"], version);
    }

    // The language is pinned because state_text is compared with the English word "Stop" below.
    // Two passes are asked for, which must give two JSON lines, and the checks read the second.
    const SCliRun status = sim.Run({"--json", "--lang", "en", "status", "--count", "2"});
    ASSERT_EQ(status.status, 0) << status.err;
    const auto lines = status.JsonLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& f : SECUStatus::Fields())
        EXPECT_TRUE(lines[1].contains(f.name)) << f.name;
    // Values both generations carry, against the controller's own state (model time stands still).
    const SSimECUSnapshot snap = sim.Snapshot();
    for (const char* name : {"engine_state", "engine_rpm", "temperature", "engine_vol", "radio_vol", "rc_input1",
                             "error_code", "throttle_lock"}) {
        // The expected number comes through the same field table that names the JSON keys: the
        // entry with this name is found and its getter applied to the controller's state. A name
        // missing from the table would leave 0 here.
        double expected = 0;
        for (const auto& f : SECUStatus::Fields())
            if (std::string(f.name) == name)
                expected = f.get(snap.status);
        // The tolerance has a fixed and a relative part, since the fields differ widely in size. A
        // value of 100000 may be off by 0.001 + 1 = 1.001, while one near zero gets about 0.001.
        EXPECT_NEAR(lines[1][name].get<double>(), expected, 1e-3 + std::fabs(expected) * 1e-5) << name;
    }
    EXPECT_EQ(lines[1]["state_text"], "Stop");
}

INSTANTIATE_TEST_SUITE_P(Generations, CliGeneration,
                         testing::Values(std::make_pair(false, 0), std::make_pair(true, 2), std::make_pair(true, 3),
                                         std::make_pair(true, 4)),
                         [](const auto& info) {
                             // These names become part of the test names, which must be unique
                             // within the suite and made of letters, digits and underscores. The
                             // pair (true, 3) gives "FlatVersion3"; the single paged case needs no
                             // number.
                             return info.param.first ? "FlatVersion" + std::to_string(info.param.second)
                                                     : std::string("Paged");
                         });

TEST(CliDevice, ParamsAndSetReachTheController) {
    CliAgainstSim sim;
    const SCliRun params = sim.Run({"--json", "params"});
    ASSERT_EQ(params.status, 0) << params.err;
    const auto p = params.JsonLines().at(0);
    ASSERT_EQ(p["parameters"].size(), 98u);
    // The JSON array counts from 0 and the ids from 1, so id 19 sits at index 18. The controller's
    // own value array, used further down, is indexed by the id itself.
    EXPECT_EQ(p["parameters"][18]["id"], 19);
    EXPECT_EQ(p["engine_name"], std::string(sim.Snapshot().params.engine_name));
    EXPECT_EQ(p["paged"], true);

    const SCliRun set = sim.Run({"--json", "set", "19=2.5", "54=36000"});
    ASSERT_EQ(set.status, 0) << set.err;
    // The answers come back in the order of the assignments: entry 0 belongs to 19 and entry 1 to
    // 54. Their text has no padding zeros, "2.5" and "36000".
    const auto back = set.JsonLines().at(0)["parameters"];
    EXPECT_EQ(back[0]["text"], "2.5");
    EXPECT_EQ(back[1]["text"], "36000");
    // A fresh snapshot, taken after the set, shows that the values reached the controller and were
    // not merely echoed by the program.
    const SSimECUSnapshot snap = sim.Snapshot();
    EXPECT_NEAR(snap.params.value[19], 2.5, 1e-6);
    EXPECT_NEAR(snap.params.value[54], 36000, 1e-6);
}

TEST(CliDevice, CommandsSendTheirFrames) {
    CliAgainstSim sim;
    ASSERT_EQ(sim.Run({"output", "8", "1"}).status, 0);
    ASSERT_EQ(sim.Run({"output-ex", "11", "7000", "1000", "0", "0"}).status, 0);
    ASSERT_EQ(sim.Run({"learn", "start"}).status, 0);
    // One snapshot after three runs is enough, because the virtual controller keeps a list of the
    // output commands it received.
    const SSimECUSnapshot snap = sim.Snapshot();
    // The channel and the whole value list must match, so a frame with a missing or an extra value
    // does not count as sent. The position in the list does not matter.
    auto sent = [&](uint8_t channel, std::vector<uint16_t> values) {
        for (const auto& c : snap.output_commands)
            if (c.channel == channel && c.values == values)
                return true;
        return false;
    };
    EXPECT_TRUE(sent(8, {1}));
    EXPECT_TRUE(sent(11, {7000, 1000, 0, 0}));
    // "learn start" has no frame type of its own: it arrives as an output command on channel 2
    // with the value 0.
    EXPECT_TRUE(sent(2, {0}));

    const SCliRun st = sim.Run({"--json", "selftest", "1"});
    ASSERT_EQ(st.status, 0) << st.err;
    const auto s = st.JsonLines().at(0);
    EXPECT_EQ(s["bytes"].size(), 28u);
    EXPECT_EQ(s["bytes"][0], 1) << "the result echoes the test number";
    ASSERT_EQ(s["phases"].size(), 3u);
    EXPECT_EQ(s["phases"][0].size(), 4u);
}

TEST(CliDevice, ControlReleasesWithTenNeutralFrames) {
    CliAgainstSim sim;
    const SCliRun r = sim.Run({"--json", "control", "throttle", "52.3", "--command", "run", "--seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto frames = sim.Snapshot().control_frames;
    // Eleven is the least a correct run can leave: the ten neutral frames of the release and at
    // least one run frame before them.
    ASSERT_GE(frames.size(), 11u);
    bool sawRun = false;
    // Mode, command and value have to meet in one and the same frame. Throttle travels in tenths
    // of a percent, so 52.3 becomes 523.
    for (const auto& f : frames)
        sawRun |= f.mode == 3 && f.command == 3 && f.value == 523;
    EXPECT_TRUE(sawRun) << "throttle 52.3 % goes out as 523";
    // Counting goes backwards from the last frame and stops at the first one that is not neutral.
    // The comparison is exact, so nine fail and so do eleven.
    int neutral = 0;
    for (auto it = frames.rbegin(); it != frames.rend() && it->command == 0 && it->value == 0; ++it)
        ++neutral;
    EXPECT_EQ(neutral, 10);
}

TEST(CliDevice, InterruptReleasesControlAndExitsCleanly) {
    CliAgainstSim sim;
    // Looks at the newest frame alone: control counts as held while the last thing received is a
    // run command.
    auto underControl = [&] {
        const auto frames = sim.Snapshot().control_frames;
        return !frames.empty() && frames.back().command == 3;
    };
    // Without --seconds the run has no end of its own, so the signal has to end it. The 90 is the
    // bound in seconds on the whole run.
    const SCliRun r = RunCli({"--link", sim.Link(), "--timeout", "20", "control", "throttle", "30", "--command", "run"},
                             90, [&](int pid) {
                                 // Held until interrupted: Ctrl-C once the run frames flow.
                                 for (int i = 0; i < 2000 && !underControl(); ++i)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 // The wait above gives up after 2000 steps of 10 ms, about 20 s,
                                 // and the signal is sent in either case. A run that never gains
                                 // control is thus still ended and fails on its frames.
                                 kill(pid, SIGINT);
                             });
    EXPECT_EQ(r.status, 0) << r.err;
    const auto frames = sim.Snapshot().control_frames;
    int neutral = 0;
    for (auto it = frames.rbegin(); it != frames.rend() && it->command == 0 && it->value == 0; ++it)
        ++neutral;
    EXPECT_EQ(neutral, 10) << "released as the dialog does on close";
}

// Ctrl-C during a long status run says so, with the passes printed, and is no success.
TEST(CliDevice, AnInterruptedStatusRunSaysItWasInterrupted) {
    CliAgainstSim sim;
    // A thousand passes 50 ms apart need some 50 s, while the wait for the interrupt lasts about
    // 30 s at most (3000 steps of 10 ms). The signal therefore arrives well before the run could
    // finish by itself.
    const SCliRun r = RunCli({"--link", sim.Link(), "--timeout", "20", "--json", "status", "--count", "1000",
                              "--interval-ms", "50"},
                             90, [&](int pid) {
                                 // Once the exchanges of a few passes went by.
                                 for (int i = 0; i < 3000 && sim.Ecu().Trace().NextIndex() < 60; ++i)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 kill(pid, SIGINT);
                             });
    // Unlike an interrupted control run, which did its job once it released the engine and ends
    // with 0, a status run cut short did not deliver the passes it was asked for.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no status pass arrived"), std::string::npos) << r.err;
    const size_t passes = r.JsonLines().size();
    EXPECT_LT(passes, 1000u);
    // The number in the message must equal the number of JSON lines on standard output: with 7
    // lines it has to read "interrupted after 7 of 1000". If the signal came before the first
    // pass, the wording after "interrupted" is left open.
    if (passes > 0) {
        EXPECT_NE(r.err.find("interrupted after " + std::to_string(passes) + " of 1000"), std::string::npos) << r.err;
    }
}

TEST(CliDevice, RpmControlValue) {
    CliAgainstSim sim;
    const SCliRun r = sim.Run({"control", "rpm", "35000", "--command", "cool", "--seconds", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    bool saw = false;
    // Speed travels in tens of rpm, so 35000 goes out as 3500. Mode 4 marks a speed set point,
    // where throttle uses mode 3, and command 2 is "cool".
    for (const auto& f : sim.Snapshot().control_frames)
        saw |= f.mode == 4 && f.command == 2 && f.value == 3500;
    EXPECT_TRUE(saw);
}

TEST(CliLog, DownloadInfoConvertErase) {
    SVirtualECUOptions o;
    o.ecuOptions.preload = 300;
    CliAgainstSim sim(o);
    const std::string file = TempPath("download.csv");
    const SCliRun dl = sim.Run({"--json", "log", "download", "-o", file});
    ASSERT_EQ(dl.status, 0) << dl.err;
    const auto d = dl.JsonLines().at(0);
    // The controller's own count is the reference, and not the 300 preloaded, as the log may hold
    // more than the preload.
    const size_t stored = sim.Snapshot().records.size();
    EXPECT_EQ(d["records"].get<size_t>(), stored);
    EXPECT_GE(stored, 300u);

    // Runs without the simulator's link, since everything from here to the erase works on the
    // saved file. With --records, 300 stored records would give 301 lines, the summary being the
    // first.
    const SCliRun info = RunCli({"--json", "log", "info", file, "--records"});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto lines = info.JsonLines();
    EXPECT_EQ(lines.at(0)["version"], 4);
    EXPECT_EQ(lines.at(0)["records"].get<size_t>(), stored);
    EXPECT_EQ(lines.size(), stored + 1) << "one line per record follows the summary";

    const std::string converted = TempPath("converted.csv");
    ASSERT_EQ(RunCli({"log", "convert", file, converted}).status, 0);
    // Both files are opened in binary mode so that a difference in line endings alone would also
    // show.
    std::ifstream a(file, std::ios::binary), b(converted, std::ios::binary);
    const std::string bytesA((std::istreambuf_iterator<char>(a)), {}), bytesB((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(bytesA, bytesB) << "a version-4 file converts to itself byte for byte";

    const SCliRun erase = sim.Run({"--json", "log", "erase"});
    ASSERT_EQ(erase.status, 0) << erase.err;
    EXPECT_EQ(erase.JsonLines().at(0)["records"], 0);
    EXPECT_TRUE(sim.Snapshot().records.empty());
    std::remove(file.c_str());
    std::remove(converted.c_str());
}

TEST(CliLink, SerialOverPty) {
    // The second argument puts the virtual controller behind a pseudo-terminal instead of a TCP
    // port. The program must then report the link as "serial".
    CliAgainstSim sim({}, true);
    const SCliRun info = sim.Run({"--json", "info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.JsonLines().at(0)["link"], "serial");
    const SCliRun status = sim.Run({"--json", "status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NEAR(status.JsonLines().at(0)["engine_vol"].get<double>(), sim.Snapshot().status.engine_vol, 1e-4);
}

namespace {

// A run frame anywhere in the list counts, so the answer stays true after later stop or neutral
// frames.
bool RunFrameSeen(const SSimECUSnapshot& snap) {
    for (const auto& f : snap.control_frames)
        if (f.command == 3)
            return true;
    return false;
}

// The end of the control frames: how many neutral frames close the list, and the frames
// just before them.
struct SFrameTail {
    int neutral = 0;
    std::vector<SSimControlFrame> before;
};

// Splits the list in one backward walk. Commands 3, 3, 1, 0, 0 with zero values in the last two
// give neutral = 2 and before = 3, 3, 1, so before.back() is the frame right ahead of the release.
SFrameTail Tail(const std::vector<SSimControlFrame>& frames) {
    SFrameTail t;
    auto it = frames.rbegin();
    for (; it != frames.rend() && it->command == 0 && it->value == 0; ++it)
        ++t.neutral;
    // Continues with the same iterator, at the first frame that is not neutral. Inserting at the
    // front restores the order of arrival, which the checks for a run frame after a stop rely on.
    for (; it != frames.rend(); ++it)
        t.before.insert(t.before.begin(), *it);
    return t;
}

// The numbers of each column of a version-4 file, read straight from its rows.
std::map<std::string, std::pair<long long, long long>> ScanColumns(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line); // version line
    std::getline(in, line); // header
    std::vector<std::string> names;
    std::string name;
    // The comma added at the end flushes the last name, which has no separator after it. Tabs,
    // spaces and carriage returns are dropped, so "a,\tb\r" gives "a" and "b", names that can
    // match the JSON keys.
    for (char c : line + ",") {
        if (c == ',') {
            names.push_back(name);
            name.clear();
        } else if (c != '\t' && c != '\r' && c != ' ') {
            name += c;
        }
    }
    std::map<std::string, std::pair<long long, long long>> extremes;
    while (std::getline(in, line)) {
        std::stringstream row(line);
        std::string cell;
        // Stops at the shorter of header and row, so surplus cells without a column name are
        // ignored.
        for (size_t i = 0; i < names.size() && std::getline(row, cell, ','); ++i) {
            // stoll skips leading blanks and stops at the first character that is no digit, so a
            // carriage return after the last cell does no harm. An empty or non-numeric cell
            // throws and fails the test.
            const long long v = std::stoll(cell);
            // emplace inserts only when the column is new, so the first row sets both ends and
            // later rows widen them. The values 5, 3, 9 lead through (5, 5) and (3, 5) to (3, 9).
            auto [it, fresh] = extremes.emplace(names[i], std::make_pair(v, v));
            if (!fresh) {
                it->second.first = std::min(it->second.first, v);
                it->second.second = std::max(it->second.second, v);
            }
        }
    }
    return extremes;
}

} // namespace

TEST(CliDevice, OneStatusPassCarriesTheThrustTheControllerReports) {
    CliAgainstSim sim;
    // Start the engine under control and run model time until it makes thrust; the release at
    // the end leaves it burning, its values frozen (model time stands still again).
    SCliRunOptions o;
    o.whileRunning = [&](int) {
        for (int i = 0; i < 3000; ++i) {
            // One snapshot serves both tests of a step, so thrust and frames are judged at the
            // same moment.
            const SSimECUSnapshot snap = sim.Snapshot();
            if (snap.thrust.thrust > 1)
                return;
            // Model time moves only when it is advanced here. Waiting for the first run frame
            // keeps it from passing before the controller has been told to start.
            if (RunFrameSeen(snap))
                sim.Ecu().Ecu()->Advance(200);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const SCliRun ctl = sim.Run({"control", "throttle", "60", "--command", "run", "--seconds", "5"}, o);
    ASSERT_EQ(ctl.status, 0) << ctl.err;
    const SSimECUSnapshot snap = sim.Snapshot();
    // A guard for the comparisons below: with an engine at rest, a thrust of 0 that was never
    // received would look the same as a correct one.
    ASSERT_GT(snap.thrust.thrust, 1.0f) << "the engine makes thrust";

    const SCliRun status = sim.Run({"--json", "status"});
    ASSERT_EQ(status.status, 0) << status.err;
    const auto lines = status.JsonLines();
    // Exactly one line: status without --count makes a single pass, so the thrust has to be in it
    // already.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0]["thrust"].get<double>(), snap.thrust.thrust, 1e-3) << "the first pass, not a later one";
    EXPECT_EQ(lines[0]["thrust_flags"].get<int>(), snap.thrust.thrust_flags);
    EXPECT_NEAR(lines[0]["thrust_aux2"].get<double>(), snap.thrust.thrust_aux2, 1e-3);
    EXPECT_NEAR(lines[0]["engine_rpm"].get<double>(), snap.status.engine_rpm, 1e-3);
}

TEST(CliDevice, StopFramesGoOutBeforeTheRelease) {
    struct Case {
        const char* name;
        int signal; // 0: the end of --seconds
        std::vector<std::string> extra;
        uint8_t command; // what the frames just before the neutral ones carry
        int engineState; // the virtual engine's state afterwards
    } cases[] = {
        {"Ctrl-C during a start", SIGINT, {}, 1, 0},
        {"SIGTERM during a start", SIGTERM, {}, 1, 0},
        {"--then stop", 0, {"--seconds", "0.5", "--then", "stop"}, 1, 0},
        {"--then cool", 0, {"--seconds", "0.5", "--then", "cool"}, 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliAgainstSim sim;
        std::vector<std::string> args{"--json", "control", "throttle", "40", "--command", "run"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCliRunOptions o;
        // With signal 0 no callback is set, and the run ends through the --seconds in its extra
        // arguments. The signal cases have no such limit and depend on the kill.
        if (c.signal)
            o.whileRunning = [&](int pid) {
                // Interrupted once the start has begun: the engine is in its pre-start.
                for (int i = 0; i < 2000 && !(RunFrameSeen(sim.Snapshot()) && sim.Snapshot().status.engine_state == 16);
                     ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // Sent when the wait ends, whether the pre-start state 16 was seen or about 20 s
                // went by, so the program is not left running.
                kill(pid, c.signal);
            };
        const SCliRun r = sim.Run(args, o);
        EXPECT_EQ(r.status, 0) << r.err;
        const SSimECUSnapshot snap = sim.Snapshot();
        const SFrameTail tail = Tail(snap.control_frames);
        EXPECT_EQ(tail.neutral, 10) << "released as the dialog does on close";
        // Needed before back() below, which is undefined on an empty vector.
        ASSERT_FALSE(tail.before.empty());
        EXPECT_EQ(tail.before.back().command, c.command) << "the frames just before the release";
        // stopped stays set once the first stop or cool frame is met, and any run frame after it
        // trips runAfterStop. Commands 3, 3, 1, 1 pass; 3, 1, 3 fail at the last one.
        bool runAfterStop = false, stopped = false;
        for (const auto& f : tail.before) {
            stopped |= f.command == c.command;
            runAfterStop |= stopped && f.command == 3;
        }
        EXPECT_FALSE(runAfterStop) << "no run frame follows the stop";
        EXPECT_EQ(snap.status.engine_state, c.engineState);
        const auto lines = r.JsonLines();
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_EQ(lines[0]["interrupted"], c.signal != 0);
        // Holds for the signal cases too, though they pass no --then: an interrupted run sends
        // stop frames of its own accord.
        EXPECT_EQ(lines[0]["then_sent"], true);
    }
}

TEST(CliDevice, SetRefusesTextReportsWhatWasStoredAndTakesExactValues) {
    CliAgainstSim sim;
    const SSimECUSnapshot before = sim.Snapshot();
    // Each text fails in its own way: no number at all, nothing after the sign, not-a-number, a
    // value beyond the range of a double, infinity, and a valid number with a letter behind it,
    // which a parser that stops early would take as 2.5.
    for (const char* bad : {"22=abc", "4=", "19=nan", "19=1e400", "19=inf", "19=2.5x"}) {
        const SCliRun r = sim.Run({"set", bad});
        EXPECT_EQ(r.status, 2) << bad << "\n" << r.err;
        EXPECT_NE(r.err.find("not a finite number"), std::string::npos) << bad << "\n" << r.err;
    }
    const SSimECUSnapshot after = sim.Snapshot();
    EXPECT_EQ(after.param_change_counter, before.param_change_counter) << "nothing was sent";
    // Compared exactly, without a tolerance: a value nobody wrote must not differ even in its last
    // bit.
    for (int id = 1; id <= 98; ++id)
        EXPECT_EQ(after.params.value[id], before.params.value[id]) << id;

    const SCliRun params = sim.Run({"--json", "params"});
    ASSERT_EQ(params.status, 0) << params.err;
    const auto maxRpm = params.JsonLines().at(0)["parameters"][54];
    ASSERT_EQ(maxRpm["id"], 55);
    // The upper limit is taken from the program's own answer, so the over-range case below follows
    // the virtual controller if its limit changes.
    const long long top = maxRpm["max"].get<long long>();

    // Three rows ask for something the controller cannot hold: 5000 above the limit is cut to the
    // limit, 2.537 is stored as 2.5 and 12345.6 as 12300. These must end with status 1 and name
    // both numbers; the last two rows are stored as asked and stay silent.
    struct Case {
        std::string assignment;
        int status;
        double stored;
        std::string report; // on standard error; "" for none
    } cases[] = {
        {"55=" + std::to_string(top + 5000), 1, static_cast<double>(top),
         "asked " + std::to_string(top + 5000) + ", stored " + std::to_string(top)},
        {"19=2.537", 1, 2.5, "parameter 19 (starter run voltage): asked 2.537, stored 2.5, range 0.1 to 25"},
        {"22=12345.6", 1, 12300, "parameter 22 (cooling rpm): asked 12345.6, stored 12300, range"},
        {"19=2.5", 0, 2.5, ""},
        {"54=36000", 0, 36000, ""},
    };
    for (const auto& c : cases) {
        const SCliRun r = sim.Run({"--json", "set", c.assignment});
        EXPECT_EQ(r.status, c.status) << c.assignment << "\n" << r.err;
        // stoi stops at the equals sign, so "19=2.537" yields the id 19.
        const int id = std::stoi(c.assignment);
        EXPECT_NEAR(sim.Snapshot().params.value[id], c.stored, 1e-6) << c.assignment;
        if (!c.report.empty()) {
            EXPECT_NE(r.err.find(c.report), std::string::npos) << c.assignment << "\n" << r.err;
            EXPECT_NE(r.err.find("range"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("asked"), std::string::npos) << c.assignment << "\n" << r.err;
        }
        ASSERT_FALSE(r.JsonLines().empty()) << r.out;
        EXPECT_EQ(r.JsonLines()[0]["all_stored"], c.status == 0);
    }
}

TEST(CliDevice, ParamsCarryNamesUnitsRangesAndNumbers) {
    CliAgainstSim sim;
    const SCliRun json = sim.Run({"--json", "--lang", "en", "params"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto list = json.JsonLines().at(0)["parameters"];
    const SSimECUSnapshot snap = sim.Snapshot();
    struct Case {
        int id;
        const char* name;
        const char* unit;
    } cases[] = {{15, "maximum exhaust temperature", "°C"},
                 {19, "starter run voltage", "V"},
                 {22, "cooling rpm", "rpm"},
                 {55, "maximum rpm", "rpm"}};
    for (const auto& c : cases) {
        // Entries are ordered by id without gaps, so id 55 is found at index 54. The check on the
        // id below confirms this before the other fields are compared.
        const auto& p = list.at(c.id - 1);
        EXPECT_EQ(p["id"], c.id);
        EXPECT_EQ(p["name"], c.name);
        EXPECT_EQ(p["unit"], c.unit) << c.id;
        // The value has to be a JSON number, so that a consumer can calculate with it without
        // parsing text. The same goes for the limits.
        ASSERT_TRUE(p["value"].is_number()) << p.dump();
        EXPECT_NEAR(p["value"].get<double>(), snap.params.value[c.id], 1e-3) << c.id;
        ASSERT_TRUE(p["min"].is_number() && p["max"].is_number()) << p.dump();
        EXPECT_LE(p["min"].get<double>(), p["value"].get<double>()) << c.id;
        EXPECT_GE(p["max"].get<double>(), p["value"].get<double>()) << c.id;
    }
    const SCliRun text = sim.Run({"--lang", "en", "params"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("id=55 name=\"maximum rpm\""), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("unit=rpm"), std::string::npos);
}

TEST(CliLog, InfoColumnsAreTheExtremesOfTheFile) {
    SVirtualECUOptions o;
    o.ecuOptions.preload = 500;
    CliAgainstSim sim(o);
    const std::string file = TempPath("extremes.csv");
    const SCliRun dl = sim.Run({"--json", "log", "download", "-o", file});
    ASSERT_EQ(dl.status, 0) << dl.err;
    const auto scanned = ScanColumns(file);
    // Without this guard a scan that found no columns would let the loop below pass without
    // comparing anything.
    ASSERT_GE(scanned.size(), 20u);

    const SCliRun info = RunCli({"--json", "log", "info", file});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto summary = info.JsonLines().at(0);
    const auto& columns = summary["columns"];
    // The loop runs over the scanned columns, so a column of the file that the summary leaves out
    // is a failure.
    for (const auto& [name, range] : scanned) {
        ASSERT_TRUE(columns.contains(name)) << name;
        EXPECT_EQ(columns[name]["min"].get<long long>(), range.first) << name;
        EXPECT_EQ(columns[name]["max"].get<long long>(), range.second) << name;
    }
    // The download's summary is the file's: the records as saved give the same scales (the
    // received records' currents would give other margins) and the same columns (the received
    // records carry values the file has no column for, the pump temperature among them).
    const auto downloaded = dl.JsonLines().at(0);
    for (const char* key : {"records", "first_counter", "last_counter", "rate", "scales", "columns"})
        EXPECT_EQ(downloaded[key], summary[key]) << key << "\ndownload: " << downloaded[key].dump()
                                                 << "\nlog info: " << summary[key].dump();
    std::remove(file.c_str());
}
