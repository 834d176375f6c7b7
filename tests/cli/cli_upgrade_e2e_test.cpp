// jetvane-cli upgrade against the virtual ECU's boot loader, plain and paged, over TCP and the pty.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliRunner.h"
#include "sim/VirtualECU.h"

namespace {

// The process id in the name keeps test programs running at the same time from overwriting each
// other's files. Removing the file is left to the caller.
std::string WriteImage(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testing::TempDir() + "jvcli_" + std::to_string(::getpid()) + "_" + name;
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the path is handed on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // i * 7 alone would repeat every 256 bytes. Adding i / 256 shifts each stretch by one: byte 0
    // is 0, while byte 256 is 1792 + 1, which is 1 after the cast. A block written in the place of
    // another therefore shows.
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return v;
}

struct SUpgradeCase {
    // Names both the test and its image file, so it must be unique and fit for a googletest name.
    const char* name;
    bool paged;
    bool pty;
    size_t size;
    int blockLoss; // percent of paged blocks lost and sent again
};

class CliUpgrade : public testing::TestWithParam<SUpgradeCase> {};

} // namespace

TEST_P(CliUpgrade, WritesExactlyTheImage) {
    const SUpgradeCase c = GetParam();
    SVirtualECUOptions o;
    // Exactly one of the two links is opened, and the address given to the tool below follows the
    // same flag.
    o.tcp = !c.pty;
    o.pty = c.pty;
    // 0 asks for any free port, so tests can run side by side. The port actually taken is read
    // back once the simulator has started.
    o.tcpPort = 0;
    o.ecuClock = CSimECU::EClock::Manual;
    o.loader.paged = c.paged;
    o.loader.eraseMs = 20;
    o.loader.eraseTime = 2;
    // A fixed seed, so that the lossy case does not begin with different random choices on every
    // run.
    o.faults.seed = 7;
    o.faults.blockLossPercent = c.blockLoss;
    CVirtualECU sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    const std::vector<uint8_t> image = Pattern(c.size);
    const std::string file = WriteImage(std::string(c.name) + ".bin", image);
    const std::string link = c.pty ? "serial:" + sim.PtySlavePath() : "tcp:127.0.0.1:" + std::to_string(sim.TcpPort());
    const SCliRun r = RunCli({"--link", link, "--timeout", "20", "--json", "upgrade", file}, 240);
    ASSERT_EQ(r.status, 0) << r.err;
    // at() throws when the tool printed no JSON line, which fails the test cleanly, where an index
    // would read past the end of an empty list.
    EXPECT_EQ(r.JsonLines().at(0)["ok"], true);
    const std::vector<uint8_t> written = sim.Device().LoaderImage();
    // Must hold before the comparison: std::equal takes as many bytes from the loader's image as
    // the file has, and would run past the end of a shorter one.
    ASSERT_GE(written.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin())) << "the loader holds the image";
    // The loader's image may be longer than the file. Whatever follows has to be 0xFF, so stray
    // data behind the image is found too.
    for (size_t i = image.size(); i < written.size(); ++i)
        EXPECT_EQ(written[i], 0xFF) << "only filler follows the image, at " << i;
    std::remove(file.c_str());
}

// Both loaders over both links, and the paged one once more with 20 percent of its blocks lost.
INSTANTIATE_TEST_SUITE_P(Loaders, CliUpgrade,
                         testing::Values(SUpgradeCase{"plain_tcp", false, false, 1000, 0},
                                         SUpgradeCase{"paged_tcp", true, false, 1500, 0},
                                         SUpgradeCase{"paged_lossy_tcp", true, false, 1500, 20},
                                         SUpgradeCase{"plain_pty", false, true, 700, 0},
                                         SUpgradeCase{"paged_pty", true, true, 900, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three runs against one simulator, and their order matters: the last shows that the failed run
// before it left the device able to take an upgrade.
TEST(CliUpgradeErrors, EraseCodes) {
    SVirtualECUOptions o;
    o.tcpPort = 0;
    o.ecuClock = CSimECU::EClock::Manual;
    o.loader.eraseMs = 20;
    CVirtualECU sim(o);
    ASSERT_TRUE(sim.Start());
    const std::string link = "tcp:127.0.0.1:" + std::to_string(sim.TcpPort());

    const std::string file = WriteImage("small.bin", Pattern(200));
    // 4G is not a hex byte, so the tool refuses the command line with 2. A code that is well
    // formed but wrong gets as far as the loader and gives 1.
    const SCliRun badCode = RunCli({"--link", link, "--timeout", "20", "upgrade", file, "--erase-code", "4G,BA"});
    EXPECT_EQ(badCode.status, 2);

    // A loader that does not accept the erase code: the upgrade fails, the repeat count is 0.
    const SCliRun wrong = RunCli({"--link", link, "--timeout", "20", "--json", "upgrade", file, "--erase-code", "12,34",
                                  "--repeat"},
                                 240);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("0 successful"), std::string::npos) << wrong.err;
    // After the failed run the device answers again and a correct upgrade completes.
    const SCliRun again = RunCli({"--link", link, "--timeout", "30", "upgrade", file}, 240);
    EXPECT_EQ(again.status, 0) << again.err;
    std::remove(file.c_str());
}

namespace {
// jetvane-sim as a program of its own, stopped (SIGTERM, then waited for) when it goes.
class CSimProgram {
  public:
    // Returns once the program has printed its first line, so a test can connect without waiting
    // further. If the pipe, the fork or the start fails, Port() stays 0, which the test has to
    // check.
    explicit CSimProgram(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        // In the child, execv returns only when it fails. _exit then ends the child without
        // running the exit handlers it shares with the test program.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // The pointers refer to the strings in args and are not copies. That is enough, as
            // args lives until execv replaces the process.
            std::vector<char*> argv{const_cast<char*>(JV_SIM_PATH)};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            ::execv(JV_SIM_PATH, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // "tcp: listening on 127.0.0.1:PORT" comes first.
        FILE* f = ::fdopen(out[0], "r");
        char line[256];
        // fgets blocks until a line arrives or the pipe is closed. The parent has closed its own
        // write end above; otherwise a child that died early would leave it waiting for good.
        if (f && std::fgets(line, sizeof line, f)) {
            const char* colon = std::strrchr(line, ':');
            m_port = colon ? std::atoi(colon + 1) : 0;
        }
        if (f)
            std::fclose(f);
    }
    ~CSimProgram() {
        // The check matters beyond tidiness: kill with -1, the value when no child was started,
        // would signal every process the user may signal. Waiting afterwards keeps the ended child
        // from staying behind as a zombie.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    int Port() const { return m_port; }

  private:
    pid_t m_pid = -1;
    // 0 means that no port is known.
    int m_port = 0;
};
} // namespace

// The erase code kept out of the process list: in a file for the virtual ECU's program, in a
// file or the environment for the tool. A loader that takes only 12,34 shows it was used.
TEST(CliUpgradeErrors, EraseCodeFromAFileOrTheEnvironment) {
    // Written as "0x12 34", with a prefix and a space, which has to mean the same as 12,34 on the
    // command line.
    const std::string codeFile = WriteImage("code.txt", {'0', 'x', '1', '2', ' ', '3', '4', '\n'});
    ::chmod(codeFile.c_str(), 0600);
    CSimProgram sim({"--port", "0", "--erase-ms", "20", "--erase-code-file", codeFile});
    ASSERT_GT(sim.Port(), 0);
    const std::string link = "tcp:127.0.0.1:" + std::to_string(sim.Port());
    const std::string file = WriteImage("coded.bin", Pattern(200));

    const SCliRun fromFile = RunCli({"--link", link, "--timeout", "20", "upgrade", file, "--erase-code-file", codeFile}, 240);
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    // Depends on the mode 0600 set above. The last run of this test opens the file to others and
    // expects the note.
    EXPECT_EQ(fromFile.err.find("note"), std::string::npos) << "a file of the owner's alone: " << fromFile.err;

    ::setenv("JETVANE_ERASE_CODE", "12,34", 1);
    // The variable was set after the simulator had started, so it reaches the tool alone. The
    // loader's code still comes from the file.
    const SCliRun fromEnvironment = RunCli({"--link", link, "--timeout", "20", "upgrade", file}, 240);
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    // The option given on the command line wins over the environment.
    const SCliRun option = RunCli({"--link", link, "--timeout", "20", "upgrade", file, "--erase-code", "45,BA"}, 240);
    // The loader takes 12,34 alone, so a failed upgrade shows that 45,BA was sent. Had the
    // environment won, this run would have succeeded.
    EXPECT_EQ(option.status, 1) << option.err;
    ::setenv("JETVANE_ERASE_CODE", "12;34", 1);
    const SCliRun badEnvironment = RunCli({"--link", link, "--timeout", "20", "upgrade", file});
    EXPECT_EQ(badEnvironment.status, 2);
    EXPECT_NE(badEnvironment.err.find("JETVANE_ERASE_CODE does not hold two hex bytes"), std::string::npos)
        << badEnvironment.err;
    ::unsetenv("JETVANE_ERASE_CODE");

    // Refused before any device is reached: a missing or malformed file, both sources at once.
    const std::string bad = WriteImage("bad_code.txt", {'4', '5', 'B', 'A', '\n'});
    struct SCase {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--erase-code-file", "/nonexistent/code"}, "cannot open the erase-code file /nonexistent/code"},
        {{"--erase-code-file", bad}, "does not hold two hex bytes"},
        {{"--erase-code-file", codeFile, "--erase-code", "12,34"}, "--erase-code"},
    };
    for (const SCase& c : cases) {
        // The exit code must be 2, for a refused command line, and not the 1 of an upgrade that
        // was tried and failed.
        std::vector<std::string> args{"--link", "tcp:127.0.0.1:9", "--timeout", "1", "upgrade", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const SCliRun r = RunCli(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // A code file others can read works, with a note that it should not be so.
    ::chmod(codeFile.c_str(), 0644);
    const SCliRun open = RunCli({"--link", link, "--timeout", "20", "upgrade", file, "--erase-code-file", codeFile}, 240);
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_NE(open.err.find("can be read by others"), std::string::npos) << open.err;
    std::remove(codeFile.c_str());
    std::remove(bad.c_str());
    std::remove(file.c_str());
}

// The virtual ECU's program refuses a code file it cannot use, and an unusable environment.
TEST(CliUpgradeErrors, TheSimulatorRefusesABadEraseCodeSource) {
    const std::string bad = WriteImage("sim_bad_code.txt", {'x', 'y', '\n'});
    struct SCase {
        std::string args;
        // Null leaves the variable out of the command.
        const char* env;
        const char* says;
    } cases[] = {
        {"--erase-code-file /nonexistent/code", nullptr, "cannot open the erase-code file"},
        {"--erase-code-file " + bad, nullptr, "does not hold two hex bytes"},
        {"", "zz", "JETVANE_ERASE_CODE does not hold two hex bytes"},
    };
    for (const SCase& c : cases) {
        // The variable is set for this one command. The order of the redirections matters: stderr
        // goes to the pipe first and stdout is then discarded; the other way round, both would be
        // lost. --exit-after ends a simulator that wrongly accepted its code, so the reading below
        // comes to an end.
        const std::string cmd = std::string(c.env ? "JETVANE_ERASE_CODE=" + std::string(c.env) + " " : "") + "'" +
                                JV_SIM_PATH + "' --port 0 --exit-after 1 " + c.args + " 2>&1 >/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string err;
        char buf[256];
        // Reads up to the end of the output before pclose, so a long message is not cut off.
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            err.append(buf, n);
        const int status = ::pclose(p);
        // pclose gives a wait status, not the bare exit code. WIFEXITED first rules out an end by
        // signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.args << ": " << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    std::remove(bad.c_str());
}

TEST(CliUpgradeErrors, LinkLostMidwayThenUpgradeAgainFromTheLoader) {
    SVirtualECUOptions o;
    o.tcpPort = 0;
    o.ecuClock = CSimECU::EClock::Manual;
    o.loader.paged = true;
    o.loader.eraseMs = 20;
    CVirtualECU sim(o);
    ASSERT_TRUE(sim.Start());
    const std::string link = "tcp:127.0.0.1:" + std::to_string(sim.TcpPort());
    // Large enough that the link can be cut while blocks are still going out.
    const std::vector<uint8_t> image = Pattern(30000);
    const std::string file = WriteImage("large.bin", image);

    SCliRun first;
    // The tool runs in a thread of its own so the link can be cut meanwhile. Its result may be
    // read only after join, and no ASSERT may stand before that: returning with the thread
    // unjoined would end the whole test program.
    std::thread runner([&] { first = RunCli({"--link", link, "--timeout", "20", "upgrade", file}, 240); });
    // Once blocks are being written, drop the link for a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Counts from the simulator's trace anew on each call, adding one for every entry that is a
    // write to register 7.
    auto blocksWritten = [&] {
        int n = 0;
        for (const auto& e : sim.Trace().Snapshot())
            n += e.write && e.reg == 7; // paged block packets
        return n;
    };
    // The deadline keeps a run that gets no blocks through from looping here for good.
    while (blocksWritten() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SSimFaultOptions drop;
    drop.disconnectAfterExchanges = 1;
    drop.downTimeMs = 8000; // longer than the upgrade's retries last
    sim.SetFaults(drop);
    runner.join();
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_NE(first.err.find("upgrade failed"), std::string::npos) << first.err;
    EXPECT_TRUE(sim.Device().InLoader()) << "the device stays in its boot loader";

    // Clears the faults before the second run, which starts with the device still in its boot
    // loader and not in the application.
    sim.SetFaults({});
    const SCliRun again = RunCli({"--link", link, "--timeout", "30", "--json", "upgrade", file}, 240);
    ASSERT_EQ(again.status, 0) << again.err;
    const std::vector<uint8_t> written = sim.Device().LoaderImage();
    ASSERT_GE(written.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
    // The counterpart of the check after the lost link: a completed upgrade has to take the device
    // out of the loader.
    EXPECT_FALSE(sim.Device().InLoader()) << "the new application runs";
    std::remove(file.c_str());
}
