#pragma once
// A virtual ECU for the fault and lossy-line runs of jetvane-cli: on a free TCP port or a pty,
// its model time standing still, and the helpers those runs share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "runtime/MMutex.h"
#include "sim/VirtualECU.h"

// A run still going after this counts as a hang.
constexpr int kFaultRunBoundSeconds = 300;

// Records a flight-log file holds; -1 when it does not load.
inline int RecordsIn(const std::string& path) {
    CDeviceECUTracker t;
    if (!CFlightLogFile::Load(path, t).Ok())
        return -1;
    CMLockGuard g(t.Mutex());
    return t.Count();
}

class CFaultySim {
  public:
    CFaultySim(SVirtualECUOptions o, bool pty) {
        o.tcp = !pty;
        o.pty = pty;
        o.tcpPort = 0;
        o.ecuClock = CSimECU::EClock::Manual;
        o.loader.eraseMs = 20;
        o.loader.eraseTime = 2;
        // A stable name for the serial line: after a disconnect the freed terminal number may
        // belong to another test's controller, the link only ever to this one's.
        static std::atomic<int> sims{0};
        if (pty)
            o.ptyLinkPath = "/tmp/jv-cli-faulty-" + std::to_string(::getpid()) + "-" + std::to_string(sims++);
        m_sim = std::make_unique<CVirtualECU>(o);
        std::string error;
        EXPECT_TRUE(m_sim->Start(&error)) << error;
    }
    std::string Link() const {
        return m_sim->Options().pty ? "serial:" + m_sim->Options().ptyLinkPath
                                    : "tcp:127.0.0.1:" + std::to_string(m_sim->TcpPort());
    }
    std::vector<std::string> Args(std::vector<std::string> args, const std::string& timeout = "20") const {
        args.insert(args.begin(), {"--link", Link(), "--timeout", timeout});
        return args;
    }
    SCliRun Run(const std::vector<std::string>& args, const std::string& timeout = "20") {
        return RunCli(Args(args, timeout), kFaultRunBoundSeconds);
    }
    CVirtualECU& Sim() { return *m_sim; }
    SSimECUSnapshot Snapshot() { return m_sim->Ecu()->Snapshot(); }
    // Flight-log reads the controller has answered so far.
    int LogReads() {
        int n = 0;
        for (const auto& e : m_sim->Trace().Snapshot())
            n += !e.write && e.reg == 13;
        return n;
    }

  private:
    std::unique_ptr<CVirtualECU> m_sim;
};
