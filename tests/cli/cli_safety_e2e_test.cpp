// jetvane-cli leaves the engine and the controller safe: a controller that goes away under
// control is stopped and released when it comes back (and the report says what it confirmed),
// no image goes to a starting or running engine or from a file that is plainly none, and an
// upgrade that failed is finished by running it again.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CliAgainstSim.h"
#include "CliRunner.h"

namespace {

std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string Image(size_t n) {
    std::string v(n, '\0');
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<char>(i * 13 + 5);
    return v;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

SVirtualECUOptions QuickLoader(bool paged) {
    SVirtualECUOptions o;
    o.loader.paged = paged;
    o.loader.eraseMs = 20;
    o.loader.eraseTime = 2;
    return o;
}

// The control frames after the last run frame.
std::vector<SSimControlFrame> AfterTheRun(const std::vector<SSimControlFrame>& frames, bool& sawRun) {
    std::vector<SSimControlFrame> after;
    sawRun = false;
    for (const auto& f : frames) {
        if (f.command == 3) {
            sawRun = true;
            after.clear();
        } else if (sawRun) {
            after.push_back(f);
        }
    }
    return after;
}

} // namespace

// The link drops once a few passes into the run; it comes back after downMs.
TEST(CliControlLoss, TheControllerIsStoppedAndReleasedWhenItReturnsAndTheReportIsTruthful) {
    struct Case {
        const char* name;
        int downMs;
        const char* timeout;
        bool returned;
    } cases[] = {
        {"back within the time-out", 500, "20", true},
        {"gone for good", 120000, "2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SVirtualECUOptions o;
        o.faults.disconnectAfterExchanges = 60;
        o.faults.downTimeMs = static_cast<uint32_t>(c.downMs);
        CliAgainstSim sim(o);
        const SCliRun r = RunCli({"--link", sim.Link(), "--timeout", c.timeout, "--json", "control",
                                  "throttle", "80", "--command", "run", "--seconds", "5"},
                                 90);
        EXPECT_EQ(r.status, 1) << "the run was cut short\n" << r.err;
        const auto lines = r.JsonLines();
        ASSERT_EQ(lines.size(), 1u) << r.out << r.err;
        const auto& j = lines[0];
        EXPECT_EQ(j["device_lost"], true);
        EXPECT_EQ(j["device_returned"], c.returned);
        EXPECT_EQ(j["released"], c.returned)
            << "released only when the controller confirmed the neutral frames";
        EXPECT_EQ(j["neutral_frames_sent"], c.returned);
        EXPECT_EQ(j["neutral_frames_confirmed"], c.returned ? 10 : 0);
        EXPECT_EQ(j["stop_frames_confirmed"], c.returned ? 3 : 0);
        EXPECT_EQ(j["then_sent"], false);

        bool sawRun = false;
        const std::vector<SSimControlFrame> after = AfterTheRun(sim.Snapshot().control_frames, sawRun);
        ASSERT_TRUE(sawRun) << "control was taken before the loss";
        if (!c.returned) {
            EXPECT_TRUE(after.empty()) << "nothing reached a controller that never came back";
            EXPECT_TRUE(Has(r.err, "did not come back")) << r.err;
            continue;
        }
        ASSERT_EQ(after.size(), 13u) << "stop frames, then the ten neutral frames, and nothing else";
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].command, i < 3 ? 1 : 0) << "frame " << i;
            if (i >= 3) {
                EXPECT_EQ(after[i].value, 0) << "frame " << i;
            }
        }
        EXPECT_EQ(sim.Snapshot().status.engine_state, 0) << "the engine stopped";
        EXPECT_TRUE(Has(r.err, "went away while under control")) << r.err;
    }
}

// A starting engine (the pilot's switch on) is not flashed; --force overrides.
TEST(CliUpgradeSafety, ARunningEngineIsRefusedUnlessForced) {
    CliAgainstSim sim(QuickLoader(false));
    sim.Ecu().Ecu()->SetStick(1000, 2000);
    sim.Ecu().Ecu()->Advance(500);
    ASSERT_GE(sim.Snapshot().status.engine_state, 2) << "the engine is starting";
    const std::string file = WriteFile("running.bin", Image(320));

    const SCliRun refused = sim.Run({"--json", "upgrade", file});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_TRUE(Has(refused.err, "stop the engine first")) << refused.err;
    EXPECT_FALSE(sim.Ecu().Device().InLoader());
    EXPECT_TRUE(sim.Ecu().Device().LoaderImage().empty()) << "nothing was written";

    const SCliRun forced = sim.Run({"--json", "upgrade", file, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_FALSE(sim.Ecu().Device().LoaderImage().empty());
    std::remove(file.c_str());
}

// Text and tiny files are refused before any device is looked for; --force passes them on
// (the run then looks for its device, which is not there: exit 3).
TEST(CliUpgradeSafety, FilesThatArePlainlyNoImage) {
    const std::vector<std::string> nowhere{"--link", "tcp:127.0.0.1:9", "--timeout", "1"};
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"snapshot.json", "{\n  \"parameters\": [{\"id\": 1, \"value\": 120000}]\n}\n", "is a text file"},
        {"README.md", "# Jetvane\n\n\xE4\xB8\xAD\xE6\x96\x87 and English\n\t- item\r\n", "is a text file"},
        {"one.bin", std::string(1, '\xFF'), "less than one loader block"},
        {"short.bin", std::string("\x00\xFF\x10\x80", 4), "less than one loader block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile(c.name, c.bytes);
        std::vector<std::string> args = nowhere;
        args.insert(args.end(), {"upgrade", path});
        const SCliRun r = RunCli(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Has(r.err, c.reason)) << r.err;
        EXPECT_TRUE(Has(r.err, "--force")) << r.err;
        args.push_back("--force");
        EXPECT_EQ(RunCli(args).status, 3) << "forced past the file check";
        std::remove(path.c_str());
    }
}

// Each way an upgrade fails leaves the device in its loader, says why and how to finish;
// info says the loader waits; the same upgrade run again finishes it.
TEST(CliUpgradeSafety, AFailedUpgradeSaysWhyAndRunningItAgainFinishesIt) {
    enum EHow { kLinkDrop, kWrongEraseCode, kInterrupt };
    struct Case {
        const char* name;
        EHow how;
        const char* cause;
        size_t size; // large enough that the run is still writing when the fault comes
    } cases[] = {
        {"a 500 ms link drop", kLinkDrop, "the link was lost at ", 6000},
        {"a wrong erase code", kWrongEraseCode, "refused the erase code", 6000},
        {"an interrupt", kInterrupt, "interrupted at ", 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliAgainstSim sim(QuickLoader(true));
        const std::string image = Image(c.size);
        const std::string file = WriteFile("again.bin", image);
        auto blocksWritten = [&] {
            int n = 0;
            for (const auto& e : sim.Ecu().Trace().Snapshot())
                n += e.write && e.reg == 7; // paged block packets
            return n;
        };
        SCliRunOptions o;
        std::vector<std::string> args{"--json", "upgrade", file};
        if (c.how == kWrongEraseCode)
            args.insert(args.end(), {"--erase-code", "12,34"});
        else
            o.whileRunning = [&](int pid) {
                for (int i = 0; i < 6000 && blocksWritten() < 20; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (c.how == kInterrupt) {
                    kill(pid, SIGINT);
                    return;
                }
                SSimFaultOptions drop;
                drop.disconnectAfterExchanges = 1;
                drop.downTimeMs = 500;
                sim.Ecu().SetFaults(drop);
            };
        const SCliRun failed = sim.Run(args, o);
        EXPECT_EQ(failed.status, 1) << failed.err;
        EXPECT_TRUE(Has(failed.err, c.cause)) << failed.err;
        EXPECT_TRUE(Has(failed.err, "run the same upgrade again")) << failed.err;
        EXPECT_TRUE(sim.Ecu().Device().InLoader()) << "left in its boot loader";
        sim.Ecu().SetFaults({});

        const SCliRun info = sim.Run({"info"});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_TRUE(Has(info.out, "boot loader: waiting for an image")) << info.out;

        const SCliRun again = sim.Run({"--json", "upgrade", file});
        ASSERT_EQ(again.status, 0) << again.err;
        const std::vector<uint8_t> written = sim.Ecu().Device().LoaderImage();
        ASSERT_GE(written.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin(),
                               [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
        EXPECT_FALSE(sim.Ecu().Device().InLoader()) << "the new application runs";
        std::remove(file.c_str());
    }
}
