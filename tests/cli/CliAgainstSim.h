#pragma once
// A virtual ECU for runs of jetvane-cli, temporary file names for the tests' files, and the
// user a root test drops to where file modes must count.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <memory>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "sim/VirtualECU.h"

inline std::string TempPath(const std::string& name) {
    return testing::TempDir() + "jvcli_" + std::to_string(::getpid()) + "_" + name;
}

// Root opens any file whatever its mode: a test of a refused open runs the tool as this user
// when the test runs as root (-1: the test's own user, which the mode stops already).
inline uid_t UnprivilegedUid() {
    if (::geteuid() != 0)
        return static_cast<uid_t>(-1);
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

// Why `uid` cannot execute the built tool, or empty when it can (or when the test runs the tool
// as itself). A checkout under a folder closed to that user, such as a home folder of mode 700,
// keeps the tool out of its reach: a test that must run the tool as that user skips then.
inline std::string WhyUserCannotRunCli(uid_t uid) {
    if (uid == static_cast<uid_t>(-1))
        return {};
    SCliRunOptions o;
    o.runAsUid = uid;
    const SCliRun probe = RunCli({"--help"}, o);
    if (probe.status != kCliRunCannotExecute)
        return {};
    std::string why = "user " + std::to_string(uid) + " cannot execute " + JV_CLI_PATH;
    // The first folder on the way that the user may not pass through names the cause.
    const std::string path = JV_CLI_PATH;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && st.st_uid != uid && !(st.st_mode & S_IXOTH)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
            why += ": the folder " + folder + " (mode " + mode + ") is closed to it";
            break;
        }
    }
    return why;
}

// A virtual ECU on a free TCP port (or a pty) whose model time stands still, so the values
// the tool prints can be compared exactly.
class CliAgainstSim {
public:
    explicit CliAgainstSim(SVirtualECUOptions o = {}, bool pty = false) {
        o.tcp = !pty;
        o.pty = pty;
        o.tcpPort = 0;
        o.ecuClock = CSimECU::EClock::Manual;
        m_ecu = std::make_unique<CVirtualECU>(o);
        std::string error;
        m_started = m_ecu->Start(&error);
        EXPECT_TRUE(m_started) << error;
    }
    std::string Link() const {
        if (m_ecu->Options().pty)
            return "serial:" + m_ecu->PtySlavePath();
        return "tcp:127.0.0.1:" + std::to_string(m_ecu->TcpPort());
    }
    SCliRun Run(std::vector<std::string> args, const SCliRunOptions& options = {}) {
        args.insert(args.begin(), {"--link", Link(), "--timeout", "20"});
        return RunCli(args, options);
    }
    SSimECUSnapshot Snapshot() { return m_ecu->Ecu()->Snapshot(); }
    CVirtualECU& Ecu() { return *m_ecu; }

private:
    std::unique_ptr<CVirtualECU> m_ecu;
    bool m_started = false;
};

