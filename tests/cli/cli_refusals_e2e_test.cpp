// What jetvane-cli refuses before anything reaches a controller: numbers it cannot take,
// set-points beyond the controller's range, files that are no firmware image, a device node
// it may not open; and the question it asks on a terminal before a step that cannot be undone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CliAgainstSim.h"
#include "CliRunner.h"
#include "cli/UpgradeCommand.h"

namespace {

// No server listens on port 9 here: a run that got as far as connecting would exit 3.
const std::vector<std::string> kNowhere{"--link", "tcp:127.0.0.1:9", "--timeout", "1"};

std::string Joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args)
        s += a + " ";
    return s;
}

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file is closed before a tool run can open it.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A pseudo-terminal whose slave is the tool's standard input, the answer already typed.
class AnsweringTerminal {
public:
    // The slave can be opened only after grantpt and unlockpt. If a step fails, Slave() stays at
    // -1 for the test to check. O_NOCTTY keeps the terminal from becoming the test program's
    // controlling one, and O_CLOEXEC keeps both descriptors from leaking into programs it starts.
    explicit AnsweringTerminal(const std::string& answer) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        m_slave = ::open(ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_slave >= 0 && !answer.empty()) {
            // Bytes written to the master arrive at the slave as typed input and wait there until
            // read. A terminal hands input over by the line, so an answer needs its closing "\n".
            EXPECT_EQ(::write(m_master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
        }
    }
    // Closing the master hangs up the terminal, so the object has to outlive the run that reads
    // from it.
    ~AnsweringTerminal() {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    // The descriptor stays owned by this object; callers pass it on but do not close it.
    int Slave() const { return m_slave; }

private:
    int m_master = -1;
    int m_slave = -1;
};

// A loopback TCP socket on a free port, bound and, when asked, listening without ever
// accepting: the kernel completes the connection and nobody answers. Bound but not listening,
// it refuses connections, and no other program can take the port meanwhile.
class LoopbackPort {
public:
    // The address is zeroed, so bind is given port 0 and the kernel picks a free one; getsockname
    // then tells which. On a failure Port() stays 0, which the test checks before using it.
    explicit LoopbackPort(bool listening) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            (listening && ::listen(m_fd, 4) != 0) || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~LoopbackPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A plain TCP client of a loopback port (another program holding the controller's one line).
int ConnectTo(int port) {
    // Returns a connected descriptor that the caller must close, or -1 when either the socket or
    // the connection fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(CliRefusals, NumbersLinksAndCommands) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--timeout", "nan", "info"}, "--timeout must be a number of seconds"},
        {{"--timeout", "1e300", "info"}, "--timeout must be a number of seconds"},
        {{"--timeout", "-2", "info"}, "--timeout must be a number of seconds"},
        {{"--timeout", "soon", "info"}, "--timeout must be a number of seconds"},
        {{"status", "--count", "0"}, "--count must be a whole number of at least 1"},
        {{"status", "--count", "1e400"}, "--count must be a whole number of at least 1"},
        {{"status", "--interval-ms", "-5"}, "--interval-ms must be a whole number of milliseconds"},
        {{"bogus"}, "unknown command 'bogus'"},
        {{"log", "bogus"}, "unknown command 'log bogus'"},
        {{"--link", "tcp:127.0.0.1", "info"}, "names no port"},
        {{"--link", "tcp:127.0.0.1:70000", "info"}, "must be a number from 1 to 65535"},
        {{"--link", "usb", "info"}, "unknown link 'usb'"},
        {{"control", "throttle", "1e18", "--command", "run"}, "throttle must be a number from 0 to 100"},
        {{"control", "throttle", "100.1", "--command", "run"}, "throttle must be a number from 0 to 100"},
        {{"control", "throttle", "-1", "--command", "run"}, "throttle must be a number from 0 to 100"},
        {{"control", "throttle", "half", "--command", "run"}, "throttle must be a number from 0 to 100"},
        {{"control", "rpm", "1e18", "--command", "run"}, "rpm must be a number from 0 to 655350"},
        {{"control", "throttle", "50", "--command", "run", "--seconds", "nan"}, "--seconds must be a number"},
        {{"set", "22=abc"}, "not a finite number"},
        // The parser's refusals, in the tool's own words.
        {{"--json"}, "no command given; jetvane-cli --help lists the commands"},
        {{"log"}, "log needs one of its commands: download, erase, info, convert"},
        {{"log", "info"}, "log info: no file given (see jetvane-cli log info --help)"},
        {{"status", "now", "please"}, "status: unexpected argument 'now please'"},
        {{"learn", "maximum"}, "learn: step must be one of start, stop, min, idle, max, not 'maximum'"},
        {{"output", "300"}, "output: channel must be a whole number from 0 to 255, not '300'"},
        {{"output-ex", "1", "2"}, "output-ex: values takes 4 values, 1 given"},
        {{"control", "throttle", "5"}, "control: no --command given"},
        {{"--lang", "fr", "info"}, "jetvane-cli: --lang must be one of en, zh, not 'fr'"},
        {{"info", "--timeout"}, "jetvane-cli: --timeout needs a value"},
    };
    // Each case must end with status 2, a single line on stderr and nothing on stdout, whichever
    // layer of the tool refuses it.
    for (const auto& c : cases) {
        // The case's own --link or --timeout stands in for the default one.
        std::vector<std::string> args;
        for (size_t i = 0; i < kNowhere.size(); i += 2)
            if (std::find(c.args.begin(), c.args.end(), kNowhere[i]) == c.args.end())
                args.insert(args.end(), {kNowhere[i], kNowhere[i + 1]});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const SCliRun r = RunCli(args);
        EXPECT_EQ(r.status, 2) << Joined(args) << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << Joined(args) << "\n" << r.err;
        // The largest double written out in full has 309 digits, so a message that printed such a
        // bound could not stay under this limit.
        EXPECT_LT(r.err.size(), 300u) << "a plain message, no 300-digit bounds: " << r.err;
        EXPECT_EQ(r.err.rfind("jetvane-cli: ", 0), 0u) << "named by the tool: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST(CliRefusals, NoArgumentsSaysWhatToDo) {
    const SCliRun r = RunCli({});
    EXPECT_EQ(r.status, 2);
    // The whole text is compared, final LF included, so nothing may be printed before or after
    // this line.
    EXPECT_EQ(r.err, "jetvane-cli: no command given; jetvane-cli --help lists the commands\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// Why no controller was reached: nobody listens, or somebody does and never answers (a
// controller, real or virtual, serves one client at a time and keeps the next one waiting).
TEST(CliNoDevice, RefusedAndSilentConnectionsAreTold) {
    // Both sockets live to the end of the test, which keeps their ports reserved while the cases
    // run.
    LoopbackPort refusing(false), silent(true);
    ASSERT_GT(refusing.Port(), 0);
    ASSERT_GT(silent.Port(), 0);
    CliAgainstSim sim;
    // This client has to connect before the loop: it takes the virtual ECU's only place, so the
    // tool's connection in the third case is accepted by the kernel but not served.
    const int busy = ConnectTo(sim.Ecu().TcpPort());
    ASSERT_GE(busy, 0);
    auto address = [](int port) { return "127.0.0.1:" + std::to_string(port); };
    const std::string accepted = " accepted the connection but no controller answered; is another program connected?";
    struct Case {
        std::string link;
        std::string message;
    } cases[] = {
        {"tcp:" + address(refusing.Port()), "jetvane-cli: no device: " + address(refusing.Port()) + ": connection refused\n"},
        {"tcp:" + address(silent.Port()), "jetvane-cli: no device: " + address(silent.Port()) + accepted + "\n"},
        // The virtual ECU while another client holds it.
        {"tcp:" + address(sim.Ecu().TcpPort()), "jetvane-cli: no device: " + address(sim.Ecu().TcpPort()) + accepted + "\n"},
    };
    for (const Case& c : cases) {
        // The short time-out bounds the wait in the two cases where the connection succeeds and no
        // answer follows.
        const SCliRun r = RunCli({"--link", c.link, "--timeout", "2", "info"});
        EXPECT_EQ(r.status, 3) << c.link << "\n" << r.err;
        EXPECT_EQ(r.err, c.message) << c.link;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Once the other client goes, the controller serves the next one.
    ::close(busy);
    const SCliRun r = sim.Run({"info"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("APP:V2.03.14"), std::string::npos) << r.out;
}

TEST(CliRefusals, RpmAboveTheControllersMaximumTakesNoControl) {
    CliAgainstSim sim;
    // The limit is read from the simulated controller's own parameters, so the test follows it if
    // the simulator's default changes.
    const long maxRpm = std::lround(sim.Snapshot().params.value[55]);
    ASSERT_GT(maxRpm, 0);
    // Just past this controller's limit, yet meant to lie within the general range of 0 to 655350
    // that is checked without a controller. The refusal therefore has to come from the value the
    // controller reported.
    const SCliRun r = sim.Run({"control", "rpm", std::to_string(maxRpm + 10), "--command", "run", "--seconds", "1"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("maximum rpm"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::to_string(maxRpm)), std::string::npos) << r.err;
    EXPECT_TRUE(sim.Snapshot().control_frames.empty()) << "control was not taken";
    // The limit itself is allowed. The stop command and the short duration check this without
    // running the engine.
    const SCliRun atMax = sim.Run({"control", "rpm", std::to_string(maxRpm), "--command", "stop", "--seconds", "0.2"});
    EXPECT_EQ(atMax.status, 0) << atMax.err;
}

TEST(CliRefusals, FilesThatAreNoFirmwareImage) {
    const std::string dir = TempPath("firmware_dir");
    ::mkdir(dir.c_str(), 0755);
    const std::string log = TempPath("engine_log.bin");
    // The second field of the first line is the version, here 4, and the expected message has to
    // repeat it.
    WriteFile(log, "engine_log,4,2\r\ncounter,\t\t\t\t\t\t\tengine_state\r\n1,5\r\n");
    const std::string empty = TempPath("empty.bin");
    WriteFile(empty, "");
    const std::string large = TempPath("large.bin");
    WriteFile(large, "");
    // Growing the empty file with truncate gives it a size one byte over the limit without writing
    // all those bytes.
    ASSERT_EQ(::truncate(large.c_str(), CUpgradeCommand::kMaxImageBytes + 1), 0) << std::strerror(errno);
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {dir, "is a directory"},
        {log, "is a flight-log file (version 4)"},
        {empty, "is empty"},
        {large, "a boot loader takes at most"},
        {"/nonexistent/fw.bin", "cannot open /nonexistent/fw.bin"},
    };
    // The link leads nowhere, so a run that looked for its device before checking the file would
    // exit 3 instead of 2.
    for (const auto& c : cases) {
        std::vector<std::string> args = kNowhere;
        args.insert(args.end(), {"upgrade", c.path});
        const SCliRun r = RunCli(args);
        EXPECT_EQ(r.status, 2) << "refused before any device is looked for: " << c.path << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }

    // Against a controller: the flight log is refused and the boot loader never entered.
    CliAgainstSim sim;
    // With --yes no question is asked, so the refusal must come from the file check and not from a
    // missing confirmation.
    const SCliRun r = sim.Run({"upgrade", log, "--yes"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(sim.Ecu().Device().InLoader());
    EXPECT_TRUE(sim.Ecu().Device().LoaderImage().empty());
    // The directory is left to rmdir below. For the path that never existed remove simply fails,
    // and its result is ignored.
    for (const auto& c : cases)
        if (c.path != dir)
            std::remove(c.path.c_str());
    ::rmdir(dir.c_str());
}

TEST(CliRefusals, UnreadableImage) {
    const std::string file = TempPath("locked.bin");
    // The content plays no part here, since the file cannot be opened to read it.
    WriteFile(file, std::string(64, '\x5a'));
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    SCliRunOptions o;
    // Root may open a file whatever its mode, so the tool runs as an ordinary user; otherwise the
    // chmod above would have no effect when the tests run as root.
    o.runAsUid = UnprivilegedUid();
    const std::string cannotRun = WhyUserCannotRunCli(o.runAsUid);
    // A non-empty reason means that user cannot start the tool at all. GTEST_SKIP returns from the
    // test, so the file has to be removed first.
    if (!cannotRun.empty()) {
        std::remove(file.c_str());
        GTEST_SKIP() << cannotRun;
    }
    std::vector<std::string> args = kNowhere;
    args.insert(args.end(), {"upgrade", file});
    const SCliRun r = RunCli(args, o);
    // This status stands for a run that could not change its user, so it is ruled out before the
    // exit code is taken as the tool's own.
    ASSERT_NE(r.status, kCliRunCannotDropPrivileges);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cannot open " + file + ": Permission denied"), std::string::npos) << r.err;
    std::remove(file.c_str());
}

TEST(CliRefusals, DeviceNodeThatMayNotBeOpened) {
    CliAgainstSim sim({}, true);
    const std::string node = sim.Ecu().PtySlavePath();
    // The mode is checked when a node is opened, so this stops the tool's open without affecting
    // descriptors that are already open.
    ASSERT_EQ(::chmod(node.c_str(), 0), 0) << std::strerror(errno);
    SCliRunOptions o;
    o.runAsUid = UnprivilegedUid();
    const std::string cannotRun = WhyUserCannotRunCli(o.runAsUid);
    if (!cannotRun.empty())
        GTEST_SKIP() << cannotRun;
    const SCliRun r = RunCli({"--link", "serial:" + node, "--timeout", "2", "info"}, o);
    ASSERT_NE(r.status, kCliRunCannotDropPrivileges);
    // A device that may not be opened counts as no device and exits 3, unlike the unreadable
    // image, which is bad input and exits 2.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("no device: " + node + ": permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("udev rules"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("README"), std::string::npos) << r.err;
}

TEST(CliConfirmation, AskedOnATerminalOnly) {
    const std::string file = TempPath("confirm.bin");
    // 0xB3 is no text (a UTF-8 continuation byte alone), so the image passes the file check.
    WriteFile(file, std::string(200, '\xB3'));
    // One simulator serves all the blocks below, and their order matters: the 50 preloaded records
    // must survive the "n" before the "y" erases them, the empty-log case needs that erase, and
    // the upgrade that really writes comes last so that the loader image is still empty in the
    // first block.
    SVirtualECUOptions so;
    so.ecuOptions.preload = 50;
    so.loader.eraseMs = 20;
    CliAgainstSim sim(so);

    {
        // Each block opens a terminal of its own, so an answer left unread in one run cannot reach
        // the next.
        AnsweringTerminal no("n\n");
        ASSERT_GE(no.Slave(), 0);
        SCliRunOptions o;
        o.stdinFd = no.Slave();
        const SCliRun r = sim.Run({"upgrade", file}, o);
        // Declining exits 1, which sets it apart from the refusals with status 2.
        EXPECT_EQ(r.status, 1) << r.err;
        // The question has to name what is at stake: the file, the firmware now on the controller
        // and the prompt, whose capital N marks "no" as the default.
        for (const std::string& shown : {file, std::string("APP:V2.03.14"), std::string("[y/N]")})
            EXPECT_NE(r.err.find(shown), std::string::npos) << shown << "\n" << r.err;
        EXPECT_NE(r.err.find("not confirmed"), std::string::npos) << r.err;
        EXPECT_TRUE(sim.Ecu().Device().LoaderImage().empty()) << "nothing was written";
    }
    {
        AnsweringTerminal no("n\n");
        SCliRunOptions o;
        o.stdinFd = no.Slave();
        const SCliRun r = sim.Run({"log", "erase"}, o);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("erase the flight log of"), std::string::npos) << r.err;
        EXPECT_EQ(sim.Snapshot().records.size(), 50u) << "the log is left as it is";
    }
    {
        AnsweringTerminal yes("y\n");
        SCliRunOptions o;
        o.stdinFd = yes.Slave();
        const SCliRun r = sim.Run({"log", "erase"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(sim.Snapshot().records.empty());
    }
    {
        // An empty log: nothing to lose, so nothing is asked, and the "n" typed ahead is not read.
        AnsweringTerminal no("n\n");
        SCliRunOptions o;
        o.stdinFd = no.Slave();
        // Had the tool asked, the waiting "n" would have made it exit 1 as above, so status 0 also
        // shows that no answer was taken.
        const SCliRun r = sim.Run({"log", "erase"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("[y/N]"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing to erase"), std::string::npos) << r.err;
    }
    {
        // --yes on a terminal: no question, the image is written.
        AnsweringTerminal silent("");
        // Nothing is typed here, so a question asked by mistake would get no answer and the run
        // would not succeed.
        SCliRunOptions o;
        o.stdinFd = silent.Slave();
        o.timeoutSeconds = 240;
        const SCliRun r = sim.Run({"upgrade", file, "--yes"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("[y/N]"), std::string::npos) << r.err;
        const auto written = sim.Ecu().Device().LoaderImage();
        // The loader image may be longer than the file, so only the first 200 bytes are compared.
        // The size is asserted first because begin() + 200 would run past the end of a shorter
        // image.
        ASSERT_GE(written.size(), 200u);
        EXPECT_TRUE(std::all_of(written.begin(), written.begin() + 200, [](uint8_t b) { return b == 0xB3; }));
    }
    std::remove(file.c_str());
}
