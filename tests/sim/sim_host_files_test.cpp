// What the virtual ECU does to the machine it runs on: the files it creates and replaces, and
// whom it lets in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/SimTcpServer.h"
#include "sim/SimTrace.h"
#include "sim/VirtualECU.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory of its own. The process id and the test name in the path keep
// test processes that run at the same time apart.
class SimHostFiles : public testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("jv-simfiles-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run may have left a directory with the same name, so it is cleared before use.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static SVirtualECUOptions PtyOnly(const fs::path& link) {
        SVirtualECUOptions o;
        o.tcp = false;
        o.pty = true;
        o.ptyLinkPath = link.string();
        return o;
    }

    fs::path m_dir;
};

TEST_F(SimHostFiles, PtyLinkReplacesOnlyALink) {
    struct SCase {
        const char* name;
        const char* before; // "file", "link", "dangling", "dir" or "" for nothing
        bool starts;
    } cases[] = {
        {"nothing there", "", true},           {"an old link", "link", true},
        {"a dangling link", "dangling", true}, {"a regular file", "file", false},
        {"a directory", "dir", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path. remove_all deletes a symbolic link itself and does not follow
        // it, so /dev/null is not touched.
        const fs::path link = m_dir / "ttyJV";
        fs::remove_all(link);
        // A std::string makes the comparisons below compare text; with two const char pointers
        // they would compare addresses.
        const std::string kind = c.before;
        if (kind == "file")
            std::ofstream(link) << "someone's notes";
        if (kind == "link")
            fs::create_symlink("/dev/null", link);
        if (kind == "dangling")
            fs::create_symlink(m_dir / "gone", link);
        if (kind == "dir")
            fs::create_directories(link / "inside");
        {
            // The virtual ECU lives only in this block, so the checks after it see what its
            // destructor leaves behind.
            CVirtualECU ecu(PtyOnly(link));
            std::string error;
            const bool started = ecu.Start(&error);
            ASSERT_EQ(started, c.starts) << error;
            if (started) {
                ASSERT_TRUE(fs::is_symlink(link));
                EXPECT_EQ(fs::read_symlink(link).string(), ecu.PtySlavePath());
            } else {
                // A refused start must name the path and the reason, so that the user can tell
                // what is in the way.
                EXPECT_NE(error.find(link.string()), std::string::npos) << error;
                EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
            }
        }
        if (kind == "file") {
            std::ifstream f(link);
            std::stringstream s;
            s << f.rdbuf();
            EXPECT_EQ(s.str(), "someone's notes");
        } else if (kind == "dir") {
            EXPECT_TRUE(fs::is_directory(link / "inside"));
        } else {
            // symlink_status looks at the link itself. A plain exists follows the link and would
            // also report false for a leftover link whose target is gone.
            EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link goes with the virtual ECU";
        }
    }
}

TEST_F(SimHostFiles, StopLeavesAFilePutInPlaceOfTheLink) {
    const fs::path link = m_dir / "ttyJV";
    CVirtualECU ecu(PtyOnly(link));
    std::string error;
    ASSERT_TRUE(ecu.Start(&error)) << error;
    // Removes the link, not the terminal it points to, and then puts a regular file under the same
    // name. Stop must look at what is there now rather than delete the path it once created.
    fs::remove(link);
    std::ofstream(link) << "new owner";
    ecu.Stop();
    EXPECT_TRUE(fs::is_regular_file(link));
}

TEST_F(SimHostFiles, TraceFileIsForTheOwnerOnly) {
    // With a umask of 077 even a file created with 0666 would end up as 0600 and the test would
    // prove nothing.
    const mode_t old = ::umask(0); // the mode is the writer's choice, not the umask's
    SVirtualECUOptions o;
    o.tcp = true;
    o.tcpPort = 0;
    o.traceFile = (m_dir / "trace.txt").string();
    bool started = false;
    {
        CVirtualECU ecu(o);
        // The result is kept and asserted only after the umask is restored. An ASSERT here would
        // leave the test early and run later tests with a umask of 0.
        started = ecu.Start();
    }
    ::umask(old);
    ASSERT_TRUE(started);
    struct stat st {};
    ASSERT_EQ(::stat(o.traceFile.c_str(), &st), 0);
    // The mask strips the file type bits that st_mode also holds and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A trace file that already exists becomes private too, whatever mode it had, and keeps
// what it held; a symbolic link in its place is refused and what it points to is untouched.
TEST_F(SimHostFiles, TraceFileOldOrLinkedStaysPrivate) {
    const fs::path trace = m_dir / "tr";
    const fs::path target = m_dir / "elsewhere";
    std::ofstream(trace) << "earlier run\n";
    // chmod sets the mode whatever the umask is, so the file really is readable by others before
    // OpenFile sees it.
    ASSERT_EQ(::chmod(trace.c_str(), 0644), 0);
    {
        // The trace object is destroyed at the end of the block, before the file is read back.
        CSimTrace t;
        std::string why;
        ASSERT_TRUE(t.OpenFile(trace.string(), &why)) << why;
        SSimTraceEntry e;
        e.bytes = {0x12, 0x34};
        t.Record(e);
    }
    struct stat st {};
    ASSERT_EQ(::stat(trace.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(trace);
    std::stringstream held;
    held << in.rdbuf();
    // rfind with position 0 can match only at the start, so this asks whether the file begins with
    // the old text.
    EXPECT_EQ(held.str().rfind("earlier run\n", 0), 0u) << "appended to, not replaced";
    EXPECT_NE(held.str().find("12 34"), std::string::npos) << held.str();

    std::ofstream(target) << "not a trace\n";
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const fs::path link = m_dir / "link";
    fs::create_symlink(target, link);
    CSimTrace t;
    std::string why;
    EXPECT_FALSE(t.OpenFile(link.string(), &why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // "not a trace" and its newline are 12 bytes, so nothing was appended or cut off through the
    // link.
    EXPECT_EQ(st.st_size, 12);

    // The program says so and does not start.
    SVirtualECUOptions o;
    o.tcp = true;
    o.tcpPort = 0;
    o.traceFile = link.string();
    CVirtualECU ecu(o);
    std::string error;
    EXPECT_FALSE(ecu.Start(&error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

TEST(SimHost, LoopbackAddresses) {
    struct SCase {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},  {"127.1.2.3", true},  {"0.0.0.0", false}, {"192.168.1.20", false},
        {"128.0.0.1", false}, {"localhost", false}, {"", false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CSimTcpServer::IsLoopback(c.host), c.loopback) << c.host;
}

// The program itself warns when it listens beyond this machine.
TEST(SimHost, WarnsOnANonLoopbackAddress) {
    struct SCase {
        const char* host;
        bool warns;
    } cases[] = {{"0.0.0.0", true}, {"127.0.0.1", false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.host);
        // The order of the redirections matters: stderr goes to the pipe first, then stdout is
        // thrown away. The other way round both would end in /dev/null. The quotes keep a path
        // with spaces in one piece, and port 0 takes any free port.
        const std::string cmd = std::string("'") + JV_SIM_PATH + "' --host " + c.host +
                                " --port 0 --exit-after 1 2>&1 >/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string err;
        char buf[256];
        // Reads until the program closes its end of the pipe, which --exit-after brings about.
        // pclose then returns the exit status.
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            err.append(buf, n);
        const int status = ::pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
        EXPECT_EQ(err.find("warning") != std::string::npos, c.warns) << err;
    }
}

} // namespace
