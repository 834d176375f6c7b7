// jetvane-cli against a virtual ECU that drops, corrupts and splits its answers, drops its link
// or goes away for good: every run ends in bounded time, and its exit status tells the truth
// about what reached the controller and what came back from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "FaultySim.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "runtime/MMutex.h"
#include "sim/VirtualECU.h"

namespace {

// A short text that a download would not write. Finding it unchanged afterwards shows that the
// target file was not touched.
constexpr const char* kOldFile = "an earlier download\n";

// The process id keeps test processes that run side by side in the same temporary directory from
// using each other's files.
std::string TempPath(const std::string& name) {
    return testing::TempDir() + "jvfault_" + std::to_string(::getpid()) + "_" + name;
}

// A file that cannot be opened reads as an empty string, so an old file that was deleted fails the
// comparison just as a changed one does.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the program under test is started.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}


// The bytes run 5, 18, 31 and so on, wrapping at 256: index 20 gives 265, stored as 9. As 13 is
// odd, the pattern repeats only after 256 bytes, so a block that is shifted or written to the
// wrong place shows in the comparison.
std::vector<uint8_t> Image(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 13 + 5);
    return v;
}

std::string WriteImage(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

// --- the fault matrix ------------------------------------------------------------------------

enum class ECommand { Status, Params, Set, LogDownload, Upgrade, Control };

// The faults of the matrix: the name its cases carry and what the virtual ECU does.
struct SFault {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // one changes its own field and leaves the rest at the defaults.
    void (*apply)(SSimFaultOptions&);
};
const SFault kFaults[] = {
    {"Drop40", [](SSimFaultOptions& o) { o.dropPercent = 40; }},
    {"Corrupt10", [](SSimFaultOptions& o) { o.corruptPercent = 10; }},
    {"Split30", [](SSimFaultOptions& o) { o.splitPercent = 30; }},
    {"DisconnectAfter150", [](SSimFaultOptions& o) { o.disconnectAfterExchanges = 150; }},
    {"DisconnectAfter1500ms", [](SSimFaultOptions& o) { o.disconnectAfterMs = 1500; }},
};

const char* CommandName(ECommand c) {
    switch (c) {
    case ECommand::Status:
        return "Status";
    case ECommand::Params:
        return "Params";
    case ECommand::Set:
        return "Set";
    case ECommand::LogDownload:
        return "LogDownload";
    case ECommand::Upgrade:
        return "Upgrade";
    case ECommand::Control:
        return "Control";
    }
    // Reached only for a value outside the enumeration. The names above end up in test names,
    // where a question mark would not be allowed.
    return "?";
}

SSimFaultOptions Faults(const SFault& f) {
    SSimFaultOptions o;
    // The seed is set before the fault is applied, so a table entry could still choose its own.
    o.seed = 40;
    f.apply(o);
    return o;
}

struct SMatrixCase {
    // Points into the static table, so copies of a case stay valid for as long as the tests run.
    const SFault* fault;
    bool pty;
    ECommand command;
};

// Crosses the five faults with both links and six commands, which makes 60 cases.
std::vector<SMatrixCase> MatrixCases() {
    std::vector<SMatrixCase> cases;
    for (const SFault& f : kFaults)
        for (bool pty : {false, true})
            for (ECommand c : {ECommand::Status, ECommand::Params, ECommand::Set, ECommand::LogDownload,
                               ECommand::Upgrade, ECommand::Control})
                cases.push_back({&f, pty, c});
    return cases;
}

class FaultMatrix : public testing::TestWithParam<SMatrixCase> {};

TEST_P(FaultMatrix, EndsInBoundedTimeWithATruthfulExitStatus) {
    const SMatrixCase c = GetParam();
    SVirtualECUOptions o;
    o.faults = Faults(*c.fault);
    // Lets the Set case check that the rpm limits travel in the group frame. The other commands
    // run against the same controller.
    o.ecuOptions.grouped_rpm = true;
    o.ecuOptions.preload = 200;
    CFaultySim sim(o, c.pty);
    SCliRun r;
    // The name holds fault and link but not the command. Cases that share it do not meet: within a
    // process they run one after another and remove the file at the end, and separate processes
    // differ in their id.
    const std::string file = TempPath(std::string(c.fault->name) + (c.pty ? "_pty" : "_tcp") + ".csv");
    const std::vector<uint8_t> image = Image(400);
    const std::string imageFile =
        WriteImage(std::string(c.fault->name) + (c.pty ? "_pty" : "_tcp") + ".bin", image);
    switch (c.command) {
    case ECommand::Status:
        r = sim.Run({"--json", "status"});
        break;
    case ECommand::Params:
        r = sim.Run({"--json", "params"});
        break;
    case ECommand::Set:
        r = sim.Run({"--json", "set", "53=60000"});
        break;
    case ECommand::LogDownload:
        // An older file is put in place first, so that a failed download can be shown to have left
        // it alone.
        WriteAll(file, kOldFile);
        r = sim.Run({"--json", "log", "download", "-o", file});
        break;
    case ECommand::Upgrade:
        r = sim.Run({"--json", "upgrade", imageFile});
        break;
    case ECommand::Control:
        r = sim.Run({"--json", "control", "throttle", "40", "--command", "run", "--seconds", "1"});
        break;
    }
    sim.Sim().SetFaults({}); // what the controller holds is read without faults from here
    ASSERT_NE(r.status, -1) << "the run did not end within " << kFaultRunBoundSeconds << " s\n" << r.err;
    // Failure is allowed here, but 2 is not: these command lines are well formed, and a usage
    // error would mean that the fault was reported as something else.
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 3) << r.status << "\n" << r.err;
    const SSimECUSnapshot snap = sim.Snapshot();
    switch (c.command) {
    case ECommand::Status:
        if (r.status == 0) {
            EXPECT_NEAR(r.JsonLines().at(0)["engine_vol"].get<double>(), snap.status.engine_vol, 1e-4);
        }
        break;
    case ECommand::Params:
        if (r.status == 0) {
            // Never a partial set: every value is the controller's.
            const auto p = r.JsonLines().at(0)["parameters"];
            // A second run, now without faults, serves as the reference. Comparing the whole array
            // catches a missing entry as well as a wrong value.
            const SCliRun clean = sim.Run({"--json", "params"});
            ASSERT_EQ(clean.status, 0) << clean.err;
            EXPECT_EQ(p, clean.JsonLines().at(0)["parameters"]);
        }
        break;
    case ECommand::Set: {
        // The rpm limits of a grouped controller travel only in the group frame.
        for (const auto& f : snap.command_frames)
            if (f.size() > 2) {
                // The parameter number is the third byte of the frame, hence the size test before
                // it is read.
                EXPECT_NE(f[2], 53) << "a single-value frame for 53 went out";
            }
        // Only a reported success is held to the value. After a failure either value is possible,
        // since the write may have arrived and just its answer been lost.
        if (r.status == 0) {
            EXPECT_NEAR(snap.params.value[53], 60000, 1e-6);
        }
        break;
    }
    case ECommand::LogDownload:
        if (r.status == 0) {
            EXPECT_EQ(RecordsIn(file), static_cast<int>(snap.records.size())) << r.err;
        } else {
            EXPECT_EQ(ReadAll(file), kOldFile) << "a failed download leaves the old file as it was\n"
                                               << r.err;
        }
        break;
    case ECommand::Upgrade:
        if (r.status == 0) {
            EXPECT_FALSE(sim.Sim().Device().InLoader());
            const std::vector<uint8_t> written = sim.Sim().Device().LoaderImage();
            // The loader may hold more than the image, but not less: the comparison below reads as
            // many bytes from it as the image has.
            ASSERT_GE(written.size(), image.size());
            EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
        }
        break;
    case ECommand::Control: {
        // Released: whatever got through last is a neutral frame, or nothing got through.
        if (!snap.control_frames.empty() && r.status == 0) {
            EXPECT_EQ(snap.control_frames.back().command, 0) << r.err;
        }
        // A release reported is one the controller holds: its last ten frames are neutral.
        const auto lines = r.JsonLines();
        // A missing "released" key counts as false, so output without such a claim is not held to
        // the frame count.
        if (!lines.empty() && lines.back().value("released", false)) {
            size_t neutral = 0;
            for (auto it = snap.control_frames.rbegin();
                 it != snap.control_frames.rend() && it->command == 0 && it->value == 0; ++it)
                ++neutral;
            EXPECT_GE(neutral, 10u) << lines.back().dump() << "\n" << r.err;
        }
        break;
    }
    }
    // Most commands never create the log file. Removing one that does not exist merely returns an
    // error, which is ignored.
    std::remove(file.c_str());
    std::remove(imageFile.c_str());
}

// Produces names such as "Drop40_Pty_Status", which can be used in a test filter to repeat one
// case.
INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, testing::ValuesIn(MatrixCases()), [](const auto& i) {
    return std::string(i.param.fault->name) + (i.param.pty ? "_Pty_" : "_Tcp_") +
           CommandName(i.param.command);
});

// --- downloads: the named cases ----------------------------------------------------------------

// Runs `log download -o file` with the time-out given (seconds) and, once the
// dump is under way, does what cut() does to the controller; the run as it ended.
SCliRun DownloadCutMidway(CFaultySim& sim, const std::string& file, const std::string& timeout,
                          const std::function<void()>& cut) {
    SCliRun r;
    // The program runs on a second thread so that this one can watch the controller's log reads
    // and interfere while the dump is going on.
    std::thread runner(
        [&] { r = RunCli(sim.Args({"--json", "log", "download", "-o", file}, timeout), kFaultRunBoundSeconds); });
    for (int i = 0; i < 6000 && sim.LogReads() < 100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Called after 100 log reads, or after about 30 s (6000 steps of 5 ms) if the dump never gets
    // that far.
    cut();
    // The runner writes r, so it must have finished before r is returned.
    runner.join();
    return r;
}

TEST(CliDownloadFaults, ADisconnectMidwayIsFollowedByAWholeDownload) {
    SVirtualECUOptions o;
    o.ecuOptions.preload = 1500;
    CFaultySim sim(o, false);
    const std::string file = TempPath("cut.csv");
    WriteAll(file, kOldFile);
    // The link is cut once the dump is under way; it comes back half a second later.
    const SCliRun r = DownloadCutMidway(sim, file, "20", [&] {
        SSimFaultOptions cut;
        // One more exchange and the link drops, so the cut falls right after the point at which
        // the options are replaced.
        cut.disconnectAfterExchanges = 1;
        sim.Sim().SetFaults(cut);
    });
    ASSERT_EQ(r.status, 0) << r.err;
    // Shows that the cut really hit the transfer. Without this message a dump that had finished
    // early would pass as well.
    EXPECT_NE(r.err.find("downloading again"), std::string::npos) << r.err;
    EXPECT_EQ(RecordsIn(file), 1500);
    EXPECT_EQ(r.JsonLines().at(0)["records"], 1500);
    std::remove(file.c_str());
}

TEST(CliDownloadFaults, AControllerThatGoesAwayForGoodFailsAndKeepsTheOldFile) {
    SVirtualECUOptions o;
    o.ecuOptions.preload = 1500;
    CFaultySim sim(o, false);
    const std::string file = TempPath("gone.csv");
    WriteAll(file, kOldFile);
    // The controller does not come back, so a time-out of 3 s replaces the 20 s of the case above
    // and keeps the test short.
    const SCliRun r = DownloadCutMidway(sim, file, "3", [&] { sim.Sim().Stop(); });
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ReadAll(file), kOldFile);
    EXPECT_NE(r.err.find("was not written"), std::string::npos) << r.err;
    EXPECT_TRUE(r.JsonLines().empty()) << "no summary for a failed download";
    std::remove(file.c_str());
}

// A download over a faulty pty with o's faults and `records` stored: the whole log is saved.
void ExpectTheWholeLogOverThePty(SVirtualECUOptions o, int records, const std::string& name) {
    o.ecuOptions.preload = records;
    // Leaves room for 100 records beyond the preload, so that the stored count is exactly the
    // number asked for.
    o.ecuOptions.record_capacity = records + 100;
    CFaultySim sim(o, true);
    const std::string file = TempPath(name + ".csv");
    const SCliRun r = sim.Run({"--json", "log", "download", "-o", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.JsonLines().at(0)["records"], records);
    EXPECT_EQ(RecordsIn(file), records);
    std::remove(file.c_str());
}

TEST(CliDownloadFaults, CorruptAnswersOverThePtyLoseNoRecord) {
    SVirtualECUOptions o;
    o.faults.seed = 10;
    o.faults.corruptPercent = 10;
    // With 3000 records and a tenth of the answers corrupted, damage in the middle of the dump is
    // all but certain, so the count can only be right if lost records are fetched again.
    ExpectTheWholeLogOverThePty(o, 3000, "corrupt");
}

// Over a lossy serial line every lost answer costs a time-out, and the run of empty replies
// that ends a dump then outlasts the download's stall limit while no record arrives: replies
// still coming are progress, and the whole log is saved.
TEST(CliDownloadFaults, ALossySerialLineStillEndsTheDumpAndSavesTheLog) {
    SVirtualECUOptions o;
    o.faults.seed = 30;
    o.faults.dropPercent = 40;
    // Twenty records keep the dump itself short, so that the closing run of empty replies takes up
    // much of the transfer.
    ExpectTheWholeLogOverThePty(o, 20, "lossy");
}

TEST(CliDownloadFaults, APeerThatCannotSendAgainFailsNamingTheMissingCounters) {
    SVirtualECUOptions o;
    o.ecuOptions.preload = 600;
    // Takes away the means of repair that the corrupt case above depends on. The gaps then stay
    // open, and the program has to report them instead of saving a log with holes.
    o.ecuOptions.log_resend = false;
    o.faults.seed = 10;
    o.faults.corruptPercent = 10;
    CFaultySim sim(o, true);
    const std::string file = TempPath("noresend.csv");
    WriteAll(file, kOldFile);
    const SCliRun r = sim.Run({"--json", "log", "download", "-o", file});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("did not send counters"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(file), kOldFile);
    std::remove(file.c_str());
}

// --- empty logs ------------------------------------------------------------------------------

TEST(CliEmptyLog, DownloadWritesAFileWithoutRowsAndEraseHasNothingToDo) {
    SVirtualECUOptions o;
    o.ecuOptions.preload = 0;
    CFaultySim sim(o, false);
    const std::string file = TempPath("empty.csv");
    const SCliRun dl = sim.Run({"--json", "log", "download", "-o", file});
    ASSERT_EQ(dl.status, 0) << dl.err;
    // An empty log is no failure: the status is 0 and the remark goes to standard error, while the
    // JSON summary reports 0 records.
    EXPECT_NE(dl.err.find("no records"), std::string::npos) << dl.err;
    EXPECT_EQ(dl.JsonLines().at(0)["records"], 0);
    EXPECT_EQ(RecordsIn(file), 0) << "a valid flight-log file";
    const SCliRun info = RunCli({"--json", "log", "info", file});
    EXPECT_EQ(info.status, 0) << info.err;

    const SCliRun erase = sim.Run({"--json", "log", "erase"});
    EXPECT_EQ(erase.status, 0) << erase.err;
    EXPECT_NE(erase.err.find("nothing to erase"), std::string::npos) << erase.err;
    // Goes through the recorded exchanges for a write to register 13 that begins with 0x8F. The
    // test for empty bytes comes first, as such an entry has no first byte to read.
    for (const auto& e : sim.Sim().Trace().Snapshot()) {
        EXPECT_FALSE(e.write && e.reg == 13 && !e.bytes.empty() && e.bytes[0] == 0x8F) << "no erase command";
    }
    std::remove(file.c_str());
}

// --- upgrade -----------------------------------------------------------------------------------

TEST(CliUpgradeFaults, ADeviceThatStaysInItsLoaderIsAFailure) {
    SVirtualECUOptions o;
    o.loader.stayInLoader = true;
    CFaultySim sim(o, false);
    const std::string image = WriteImage("stay.bin", Image(300));
    // The time-out is cut to 5 s, since the device never leaves its loader and the wait for its
    // return has to run out.
    const SCliRun r = RunCli(sim.Args({"--json", "upgrade", image}, "5"), kFaultRunBoundSeconds);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("stayed in its loader"), std::string::npos) << r.err;
    // Output is allowed, but no line may claim success. A line without an "ok" key counts as
    // making no such claim.
    for (const auto& line : r.JsonLines()) {
        EXPECT_NE(line.value("ok", false), true) << line.dump();
    }
    std::remove(image.c_str());
}

} // namespace
