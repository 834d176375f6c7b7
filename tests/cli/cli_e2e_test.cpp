// jetvane-cli run as a program against the virtual ECU, its output parsed and held against
// what the virtual controller holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <csignal>
#include <string>
#include <thread>

#include "CliRunner.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "sim/VirtualECU.h"

namespace {

std::string TempPath(const std::string& name) {
    return testing::TempDir() + "jvcli_" + std::to_string(::getpid()) + "_" + name;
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
    SCliRun Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--link", Link(), "--timeout", "20"});
        return RunCli(args);
    }
    SSimECUSnapshot Snapshot() { return m_ecu->Ecu()->Snapshot(); }
    CVirtualECU& Ecu() { return *m_ecu; }

private:
    std::unique_ptr<CVirtualECU> m_ecu;
    bool m_started = false;
};

SVirtualECUOptions Generation(bool flat, int version) {
    SVirtualECUOptions o;
    o.ecuOptions.flat = flat;
    o.ecuOptions.flat_version = version;
    return o;
}

} // namespace

TEST(CliUsage, ErrorsAndHelp) {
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
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    }
    const SCliRun help = RunCli({"--help"});
    for (const char* command : {"info", "status", "params", "set", "output", "output-ex", "learn", "calibrate",
                                "selftest", "control", "log", "upgrade"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

TEST(CliUsage, NoDeviceGivesExitThree) {
    // Port 9 (discard) has no server on loopback here; nothing answers.
    const SCliRun r = RunCli({"--link", "tcp:127.0.0.1:9", "--timeout", "1", "--json", "info"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("no device"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << "standard output carries only the command's output";
}

TEST(CliUsage, UnreadableLogFile) {
    const SCliRun r = RunCli({"log", "info", "/nonexistent/engine_log.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/nonexistent/engine_log.csv"), std::string::npos) << r.err;
}

class CliGeneration : public testing::TestWithParam<std::pair<bool, int>> {};

TEST_P(CliGeneration, InfoAndStatusMatchTheController) {
    const auto [flat, version] = GetParam();
    CliAgainstSim sim(Generation(flat, version));
    const SCliRun info = sim.Run({"--json", "info"});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto i = info.JsonLines().at(0);
    EXPECT_EQ(i["device_type"], 2);
    EXPECT_EQ(i["link"], "tcp");
    EXPECT_EQ(i["version"], "APP:V2.03.14");
    EXPECT_EQ(i["generation"], flat ? "flat" : "paged");
    if (flat) {
        EXPECT_EQ(i["flat_version"], version);
    }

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
        double expected = 0;
        for (const auto& f : SECUStatus::Fields())
            if (std::string(f.name) == name)
                expected = f.get(snap.status);
        EXPECT_NEAR(lines[1][name].get<double>(), expected, 1e-3 + std::fabs(expected) * 1e-5) << name;
    }
    EXPECT_EQ(lines[1]["state_text"], "Stop");
}

INSTANTIATE_TEST_SUITE_P(Generations, CliGeneration,
                         testing::Values(std::make_pair(false, 0), std::make_pair(true, 2), std::make_pair(true, 3),
                                         std::make_pair(true, 4)));

TEST(CliDevice, ParamsAndSetReachTheController) {
    CliAgainstSim sim;
    const SCliRun params = sim.Run({"--json", "params"});
    ASSERT_EQ(params.status, 0) << params.err;
    const auto p = params.JsonLines().at(0);
    ASSERT_EQ(p["parameters"].size(), 98u);
    EXPECT_EQ(p["parameters"][18]["id"], 19);
    EXPECT_EQ(p["engine_name"], std::string(sim.Snapshot().params.engine_name));
    EXPECT_EQ(p["paged"], true);

    const SCliRun set = sim.Run({"--json", "set", "19=2.5", "54=36000"});
    ASSERT_EQ(set.status, 0) << set.err;
    const auto back = set.JsonLines().at(0)["parameters"];
    EXPECT_EQ(back[0]["text"], "2.5");
    EXPECT_EQ(back[1]["text"], "36000");
    const SSimECUSnapshot snap = sim.Snapshot();
    EXPECT_NEAR(snap.params.value[19], 2.5, 1e-6);
    EXPECT_NEAR(snap.params.value[54], 36000, 1e-6);
}

TEST(CliDevice, CommandsSendTheirFrames) {
    CliAgainstSim sim;
    ASSERT_EQ(sim.Run({"output", "8", "1"}).status, 0);
    ASSERT_EQ(sim.Run({"output-ex", "11", "7000", "1000", "0", "0"}).status, 0);
    ASSERT_EQ(sim.Run({"learn", "start"}).status, 0);
    const SSimECUSnapshot snap = sim.Snapshot();
    auto sent = [&](uint8_t channel, std::vector<uint16_t> values) {
        for (const auto& c : snap.output_commands)
            if (c.channel == channel && c.values == values)
                return true;
        return false;
    };
    EXPECT_TRUE(sent(8, {1}));
    EXPECT_TRUE(sent(11, {7000, 1000, 0, 0}));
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
    ASSERT_GE(frames.size(), 11u);
    bool sawRun = false;
    for (const auto& f : frames)
        sawRun |= f.mode == 3 && f.command == 3 && f.value == 523;
    EXPECT_TRUE(sawRun) << "throttle 52.3 % goes out as 523";
    int neutral = 0;
    for (auto it = frames.rbegin(); it != frames.rend() && it->command == 0 && it->value == 0; ++it)
        ++neutral;
    EXPECT_EQ(neutral, 10);
}

TEST(CliDevice, InterruptReleasesControlAndExitsCleanly) {
    CliAgainstSim sim;
    auto underControl = [&] {
        const auto frames = sim.Snapshot().control_frames;
        return !frames.empty() && frames.back().command == 3;
    };
    const SCliRun r = RunCli({"--link", sim.Link(), "--timeout", "20", "control", "throttle", "30", "--command", "run"},
                             90, [&](int pid) {
                                 // Held until interrupted: Ctrl-C once the run frames flow.
                                 for (int i = 0; i < 2000 && !underControl(); ++i)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 kill(pid, SIGINT);
                             });
    EXPECT_EQ(r.status, 0) << r.err;
    const auto frames = sim.Snapshot().control_frames;
    int neutral = 0;
    for (auto it = frames.rbegin(); it != frames.rend() && it->command == 0 && it->value == 0; ++it)
        ++neutral;
    EXPECT_EQ(neutral, 10) << "released as the dialog does on close";
}

TEST(CliDevice, RpmControlValue) {
    CliAgainstSim sim;
    const SCliRun r = sim.Run({"control", "rpm", "35000", "--command", "cool", "--seconds", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    bool saw = false;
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
    const size_t stored = sim.Snapshot().records.size();
    EXPECT_EQ(d["records"].get<size_t>(), stored);
    EXPECT_GE(stored, 300u);

    const SCliRun info = RunCli({"--json", "log", "info", file, "--records"});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto lines = info.JsonLines();
    EXPECT_EQ(lines.at(0)["version"], 4);
    EXPECT_EQ(lines.at(0)["records"].get<size_t>(), stored);
    EXPECT_EQ(lines.size(), stored + 1) << "one line per record follows the summary";

    const std::string converted = TempPath("converted.csv");
    ASSERT_EQ(RunCli({"log", "convert", file, converted}).status, 0);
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
    CliAgainstSim sim({}, true);
    const SCliRun info = sim.Run({"--json", "info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.JsonLines().at(0)["link"], "serial");
    const SCliRun status = sim.Run({"--json", "status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NEAR(status.JsonLines().at(0)["engine_vol"].get<double>(), sim.Snapshot().status.engine_vol, 1e-4);
}
