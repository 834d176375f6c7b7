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

std::string TempPath(const std::string& name) {
    return testing::TempDir() + "jvclifile_" + std::to_string(::getpid()) + "_" + name;
}

// True once process pid has the file open, so its signal handlers are in place and the
// load has begun.
bool HasOpen(int pid, const fs::path& file) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ec2;
        if (fs::read_symlink(e.path(), ec2) == file)
            return true;
    }
    return false;
}

TEST(CliLogFile, InterruptStopsALongLoadWithExit130) {
    // A sparse terabyte behind a good start: a load that only Ctrl-C ends in time.
    const fs::path big = TempPath("sparse.csv");
    {
        std::ofstream f(big, std::ios::binary);
        f << "version,4,2\r\n" << CFlightLogFile::HeaderLine();
    }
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
                for (int i = 0; i < 3000 && !(opened = HasOpen(pid, big)); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                kill(pid, sig);
            });
            EXPECT_TRUE(opened);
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
    for (const std::string& path : {std::string("/dev/zero"), fifo.string(), testing::TempDir()}) {
        SCOPED_TRACE(path);
        const SCliRun r = RunCli({"log", "info", path}, 60);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
    fs::remove(fifo);
}

} // namespace
