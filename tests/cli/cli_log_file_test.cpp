// jetvane-cli's file commands on inputs that never end or take too long: refused, or stopped
// by Ctrl-C with exit status 130.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "CliRunner.h"
#include "ecu/FlightLogFile.h"

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test processes that run at the same time off each other's
// files.
std::string TempPath(const std::string& name) {
    return testing::TempDir() + "jvclifile_" + std::to_string(::getpid()) + "_" + name;
}

// True once process pid has the file open, so its signal handlers are in place and the
// load has begun.
bool HasOpen(int pid, const fs::path& file) {
    // With an error code, a process that has already ended gives an empty listing and so false,
    // not an exception. A descriptor closed between listing and reading yields an empty path,
    // which matches nothing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ec2;
        // The link is compared as text, so the file must be given as the absolute path the system
        // reports.
        if (fs::read_symlink(e.path(), ec2) == file)
            return true;
    }
    return false;
}

TEST(CliLogFile, InterruptStopsALongLoadWithExit130) {
    // A sparse terabyte behind a good start: a load that only Ctrl-C ends in time.
    const fs::path big = TempPath("sparse.csv");
    {
        // A valid version line and header, so the load gets past the start of the file. The block
        // closes the stream before the file is made longer.
        std::ofstream f(big, std::ios::binary);
        f << "version,4,2\r\n" << CFlightLogFile::HeaderLine();
    }
    // truncate extends the file with zeros that take no disk space. The cast comes before the
    // shift because 1 << 40 does not fit an int. A file system that refuses the size skips the
    // test.
    if (::truncate(big.c_str(), off_t(1) << 40) != 0)
        GTEST_SKIP() << "no sparse files here";
    const std::string out = TempPath("converted.csv");
    struct SCase {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"log info", {"log", "info", big.string()}},
        {"log convert", {"log", "convert", big.string(), out}},
    };
    for (const SCase& c : cases)
        for (int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(c.name) + (sig == SIGINT ? ", SIGINT" : ", SIGTERM"));
            bool opened = false;
            const SCliRun r = RunCli(c.args, 120, [&](int pid) {
                // Waits for up to 3000 x 10 ms, about 30 s. The signal is sent even if the file
                // was never seen open, so the child does not run on; the flag then fails the test
                // afterwards.
                for (int i = 0; i < 3000 && !(opened = HasOpen(pid, big)); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                kill(pid, sig);
            });
            EXPECT_TRUE(opened);
            // 130 is the shell's convention for an end by SIGINT, 128 + 2. For SIGTERM only a
            // status above zero is asked for.
            if (sig == SIGINT) {
                EXPECT_EQ(r.status, 130) << r.err;
            } else {
                EXPECT_GT(r.status, 0) << "stopped, and not as a success: " << r.err;
            }
            EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_FALSE(fs::exists(out)) << "nothing written from a cut load";
        }
    fs::remove(big);
}

TEST(CliLogFile, RefusesWhatIsNotARegularFile) {
    const fs::path fifo = TempPath("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each would hang or mislead a plain read: /dev/zero never ends, a FIFO with no writer blocks
    // when it is opened for reading, and a folder has no lines. The refusal therefore has to come
    // from the file type, not from reading.
    for (const std::string& path : {std::string("/dev/zero"), fifo.string(), testing::TempDir()}) {
        SCOPED_TRACE(path);
        const SCliRun r = RunCli({"log", "info", path}, 60);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
    fs::remove(fifo);
}

} // namespace

namespace {
// The default rest is a full row of zeros. A caller's own rest must begin with its comma, as it is
// joined straight to the counter.
std::string Row(int counter, const std::string& rest = ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0") {
    return std::to_string(counter) + rest + "\r\n";
}

// Binary mode keeps the \r\n line ends for exact comparison. A file that cannot be opened reads as
// an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

// Every row passed over is counted by its cause, on standard error and in the JSON; without
// --lenient nothing is written and the exit says so.
TEST(CliLogFile, ConvertAndInfoCountEachKindOfSkippedRow) {
    const std::string head = CFlightLogFile::VersionLine(2) + CFlightLogFile::HeaderLine();
    // One digit and then kMaxLineBytes zeros: one byte over the limit even without the line end.
    // All of it is digits, so its length is what sets it apart from the non-numeric case.
    const std::string overlong = "5" + std::string(size_t(CFlightLogFile::kMaxLineBytes), '0') + "\r\n";
    // Each body holds two good rows and one bad one, so the lenient run must always report 2
    // records. The duplicate repeats counter 1 with another value, which shows that the counter
    // alone decides.
    struct SCase {
        const char* name;
        std::string body;
        const char* key;  // the count that must be 1
        const char* text; // how standard error names it
    } cases[] = {
        {"cut off", Row(1) + Row(2) + "3,0,0,0", "cut_off", "1 cut off"},
        {"non-numeric", Row(1) + "nan,nan,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n" + Row(2), "non_numeric",
         "1 not numbers"},
        {"over-long", Row(1) + overlong + Row(2), "overlong", "1 over-long"},
        {"duplicate", Row(1) + Row(2) + Row(1, ",5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), "duplicate",
         "1 a counter already read"},
    };
    const std::string in = TempPath("skips.csv");
    const std::string out = TempPath("skips_out.csv");
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(in, std::ios::binary) << head << c.body; }
        // Written anew for each case because the lenient run of the case before has replaced it.
        // Any write by the strict run would change this text.
        std::ofstream(out, std::ios::binary) << "precious";

        const SCliRun strict = RunCli({"--json", "log", "convert", in, out});
        EXPECT_EQ(strict.status, 1) << strict.err;
        EXPECT_NE(strict.err.find("1 row(s) skipped: " + std::string(c.text)), std::string::npos) << strict.err;
        EXPECT_EQ(ReadFile(out), "precious") << "a log with rows passed over is not converted unasked";

        const SCliRun lenient = RunCli({"--json", "log", "convert", in, out, "--lenient"});
        ASSERT_EQ(lenient.status, 0) << lenient.err;
        EXPECT_NE(lenient.err.find(c.text), std::string::npos) << "counted even when accepted: " << lenient.err;
        const auto lines = lenient.JsonLines();
        ASSERT_EQ(lines.size(), 1u) << lenient.out;
        EXPECT_EQ(lines[0]["records"], 2);
        // The other three counts must stay 0: a bad row is filed under one cause. The short row
        // 3,0,0,0, for example, raises cut_off to 1 and leaves non_numeric at 0.
        for (const char* key : {"cut_off", "non_numeric", "overlong", "duplicate"})
            EXPECT_EQ(lines[0]["skipped"][key], std::string(key) == c.key ? 1 : 0) << key << " " << lenient.out;

        const SCliRun info = RunCli({"--json", "log", "info", in});
        // The info command also exits with 1 for skipped rows but still prints its JSON, so the
        // counts can be read from a failed run.
        EXPECT_EQ(info.status, 1) << info.err;
        EXPECT_NE(info.err.find(c.text), std::string::npos) << info.err;
        const auto infoLines = info.JsonLines();
        ASSERT_EQ(infoLines.size(), 1u) << info.out;
        EXPECT_EQ(infoLines[0]["skipped"][c.key], 1) << info.out;
        EXPECT_EQ(RunCli({"log", "info", in, "--lenient"}).status, 0);
    }
    // A whole log skips nothing: exit 0 and no note.
    { std::ofstream(in, std::ios::binary) << head << Row(1) << Row(2); }
    const SCliRun whole = RunCli({"log", "convert", in, out});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err.find("skipped"), std::string::npos) << whole.err;
    fs::remove(in);
    fs::remove(out);
}

// An empty log, as a download of an empty controller writes it, converts to an empty log.
TEST(CliLogFile, AnEmptyLogConvertsToAnEmptyLog) {
    const std::string in = TempPath("empty_in.csv");
    const std::string out = TempPath("empty_out.csv");
    // Two different version lines must give the same output: the last field, 10, is carried over,
    // while the first line is written as VersionLine makes it and not copied from the input.
    for (const std::string& version : {std::string("version,4,10\r\n"), std::string("version,3,10\r\n")}) {
        SCOPED_TRACE(version);
        { std::ofstream(in, std::ios::binary) << version << CFlightLogFile::HeaderLine(); }
        const SCliRun r = RunCli({"--json", "log", "convert", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = r.JsonLines();
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_EQ(lines[0]["records"], 0);
        EXPECT_EQ(ReadFile(out), CFlightLogFile::VersionLine(10) + CFlightLogFile::HeaderLine());
        // The empty result must be readable in turn: a log with no records is a success for info
        // as well.
        EXPECT_EQ(RunCli({"log", "info", out}).status, 0);
    }
    fs::remove(in);
    fs::remove(out);
}
