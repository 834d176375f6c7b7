// The package's post-install step: it tells udev about the new rule when udev runs, and does
// nothing (successfully) when it does not. udev is played by a stand-in udevadm that logs its
// calls; a running udev by its control socket in a private /run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class Postinst : public testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("jv-postinst-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "bin");
        std::ofstream(m_dir / "bin/udevadm") << "#!/bin/sh\necho \"udevadm $*\" >> '" << Calls().string() << "'\n";
        fs::permissions(m_dir / "bin/udevadm", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Calls() const { return m_dir / "calls"; }
    std::string ReadCalls() const {
        std::ifstream f(Calls());
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The exit status of `sh postinst ARG` with the stand-in udevadm first on PATH; with
    // `udevRunning`, inside a mount namespace whose /run holds udev's control socket.
    int Run(const std::string& arg, bool udevRunning) const {
        const std::string script = std::string("PATH='") + (m_dir / "bin").string() + "':$PATH sh '" +
                                   JV_POSTINST + "' " + arg;
        std::string cmd = script;
        if (udevRunning)
            cmd = "unshare -m sh -c \"mount -t tmpfs none /run && mkdir /run/udev && python3 -c "
                  "'import socket; socket.socket(socket.AF_UNIX).bind(\\\"/run/udev/control\\\")' && " +
                  script + "\"";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static bool CanFakeARunningUdev() {
        return std::system("unshare -m sh -c 'mount -t tmpfs none /run' >/dev/null 2>&1") == 0 &&
               std::system("python3 -c '' >/dev/null 2>&1") == 0;
    }

    fs::path m_dir;
};

TEST_F(Postinst, WithoutUdevDoesNothing) {
    if (fs::exists("/run/udev/control"))
        GTEST_SKIP() << "udev runs on this machine";
    EXPECT_EQ(Run("configure", false), 0);
    EXPECT_EQ(ReadCalls(), "");
}

TEST_F(Postinst, WithUdevReloadsTheRulesOnConfigureOnly) {
    if (!CanFakeARunningUdev())
        GTEST_SKIP() << "no private mount namespace here";
    struct SCase {
        const char* arg;
        bool reloads;
    } cases[] = {{"configure", true}, {"abort-upgrade", false}, {"abort-remove", false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.arg);
        fs::remove(Calls());
        EXPECT_EQ(Run(c.arg, true), 0);
        const std::string calls = ReadCalls();
        EXPECT_EQ(calls.find("udevadm control --reload-rules") != std::string::npos, c.reloads) << calls;
        EXPECT_EQ(calls.find("udevadm trigger") != std::string::npos, c.reloads) << calls;
    }
}

} // namespace
