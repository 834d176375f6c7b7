// jetvane-cli over a lossy serial line (the virtual ECU's faults on a pty) and against a
// controller whose values change with every read: what it prints and saves comes whole from
// one read, one status pass, one log; a storage figure ahead of the records is no failure; an
// incomplete download keeps what arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "FaultySim.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "runtime/MMutex.h"
#include "sim/VirtualECU.h"

namespace {


std::string TempPath(const std::string& name) {
    return testing::TempDir() + "jvlossy_" + std::to_string(::getpid()) + "_" + name;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool Exists(const std::string& path) {
    return std::ifstream(path).good();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}


SVirtualECUOptions Lossy(double dropPercent, uint32_t seed) {
    SVirtualECUOptions o;
    o.faults.dropPercent = dropPercent;
    o.faults.seed = seed;
    o.ecuOptions.stamp_reads = true;
    return o;
}

// --- parameter sets -------------------------------------------------------------------------

struct SParamCase {
    const char* name;
    bool flat;
    double drop;
    uint32_t seed;
};

class ParamsOverALossyLine : public testing::TestWithParam<SParamCase> {};

// Every read carries its stamp in a parameter of each page (or image): a set printed with
// exit 0 carries one stamp throughout, and the engine name the controller has.
TEST_P(ParamsOverALossyLine, NeverMixReadsNorLoseTheEngineName) {
    const SParamCase c = GetParam();
    SVirtualECUOptions o = Lossy(c.drop, c.seed);
    o.ecuOptions.flat = c.flat;
    o.ecuOptions.acdc = true;
    CFaultySim sim(o, true);
    int whole = 0;
    for (int run = 0; run < 3; ++run) {
        const SCliRun r = sim.Run({"--json", "params"});
        ASSERT_NE(r.status, -1) << r.err;
        if (r.status != 0)
            continue; // failing is allowed; a mixed or nameless set is not
        ++whole;
        const auto p = r.JsonLines().at(0);
        EXPECT_EQ(p["engine_name"], "JV-120 virtual") << "run " << run;
        auto value = [&](int id) { return p["parameters"].at(id - 1)["value"].get<double>(); };
        if (c.flat) {
            EXPECT_EQ(value(22) / 1000 - 5, value(90) - 100) << "image 1 and image 2 of two reads, run " << run;
        } else {
            const double stamp = value(22) / 100 - 50;
            EXPECT_EQ(value(33) / 10, stamp) << "pages 1 and 2 of two reads, run " << run;
            EXPECT_EQ(value(74) - 10, stamp) << "pages 1 and 3 of two reads, run " << run;
        }
    }
    EXPECT_GT(whole, 0) << "no run got a whole set at all";
}

INSTANTIATE_TEST_SUITE_P(Lossy, ParamsOverALossyLine,
                         testing::Values(SParamCase{"PagedDrop30", false, 30, 3},
                                         SParamCase{"PagedDrop30OtherSeed", false, 30, 8},
                                         SParamCase{"PagedDrop50", false, 50, 5},
                                         SParamCase{"FlatDrop30", true, 30, 3},
                                         SParamCase{"FlatDrop50", true, 50, 6}),
                         [](const auto& i) { return std::string(i.param.name); });

// --- status passes --------------------------------------------------------------------------

// Every status pass carries its stamp in each status page and in the thrust block: a printed
// pass carries one stamp throughout; the passes skipped for lost answers are said.
TEST(StatusOverALossyLine, PrintsOnlyWholePassesAndSaysHowManyWereSkipped) {
    SVirtualECUOptions o = Lossy(30, 4);
    o.ecuOptions.generator = true;
    CFaultySim sim(o, true);
    const SCliRun r = sim.Run({"--json", "status", "--count", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.JsonLines();
    ASSERT_EQ(lines.size(), 5u) << r.out;
    for (const auto& pass : lines) {
        const long stamp = pass["cpu_usage"].get<long>();
        EXPECT_EQ(std::lround(pass["pressure"].get<double>() - 100000) / 10 % 100, stamp) << pass.dump();
        EXPECT_EQ((pass["dcdc_temp"].get<long>() - 10) % 100, stamp) << pass.dump();
        EXPECT_EQ(std::lround(pass["thrust"].get<double>() * 100) % 100, stamp) << pass.dump();
    }
    EXPECT_NE(r.err.find("skipped: answers lost"), std::string::npos) << r.err;
}

TEST(StatusOverALossyLine, FailsAtTheTimeOutNamingWhatItGot) {
    SVirtualECUOptions o = Lossy(0, 1);
    CFaultySim sim(o, false);
    SCliRun r;
    std::thread runner([&] { r = sim.Run({"--json", "status", "--count", "100000"}, "3"); });
    // Once passes are printed, every answer is lost from then on.
    for (int i = 0; i < 4000 && sim.Sim().Trace().Snapshot().size() < 400; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SSimFaultOptions lost;
    lost.dropPercent = 100;
    sim.Sim().SetFaults(lost);
    runner.join();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("whole passes; no further whole pass within 3 s"), std::string::npos) << r.err;
}

// --- downloads ------------------------------------------------------------------------------

// The storage figure of the status gates the download and is reported; a figure several
// units of 512 ahead of the records is no sign of records missing.
TEST(DownloadStorageFigure, IsReportedBesideTheRecordsAndNeverFailsTheDownload) {
    const struct {
        int ahead;
        unsigned figure;
    } cases[] = {{0, 512}, {3, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ahead);
        SVirtualECUOptions o;
        o.ecuOptions.preload = 200;
        o.ecuOptions.storage_ahead = c.ahead;
        CFaultySim sim(o, false);
        const std::string file = TempPath("figure" + std::to_string(c.ahead) + ".csv");
        const SCliRun r = sim.Run({"--json", "log", "download", "-o", file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(RecordsIn(file), 200);
        EXPECT_EQ(r.JsonLines().at(0)["records"], 200);
        EXPECT_EQ(r.JsonLines().at(0)["storage_figure"], c.figure);
        EXPECT_NE(r.err.find("storage figure " + std::to_string(c.figure) + ", 200 records received"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(Exists(TempPath("figure" + std::to_string(c.ahead) + ".partial.csv")));
        std::remove(file.c_str());
    }
}

// A download cut for good keeps the records that arrived in NAME.partial.csv, each as a whole
// download has it; the target stays as it was; --no-partial writes nothing.
TEST(DownloadCutForGood, WritesWhatArrivedBesideTheTargetAndExitsOne) {
    constexpr const char* kOld = "an earlier download\n";
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "partial" : "--no-partial");
        SVirtualECUOptions o;
        o.ecuOptions.preload = 1500;
        CFaultySim sim(o, false);
        const std::string clean = TempPath("whole.csv");
        ASSERT_EQ(sim.Run({"log", "download", "-o", clean}).status, 0);
        const std::string file = TempPath("cut.csv");
        const std::string partial = TempPath("cut.partial.csv");
        std::remove(partial.c_str());
        std::ofstream(file) << kOld;
        std::vector<std::string> args = {"--json", "log", "download", "-o", file};
        if (!keep)
            args.push_back("--no-partial");
        SCliRun r;
        const int before = sim.LogReads();
        std::thread runner([&] { r = sim.Run(args, "3"); });
        // Cut once the dump is under way.
        for (int i = 0; i < 6000 && sim.LogReads() < before + 150; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sim.Sim().Stop();
        runner.join();
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(ReadAll(file), kOld) << "the target is untouched";
        EXPECT_NE(r.err.find("was not written"), std::string::npos) << r.err;
        if (!keep) {
            EXPECT_FALSE(Exists(partial));
        } else {
            ASSERT_TRUE(Exists(partial)) << r.err;
            EXPECT_NE(r.err.find(partial), std::string::npos) << "names the file\n" << r.err;
            EXPECT_NE(r.err.find("missing:"), std::string::npos) << r.err;
            const int records = RecordsIn(partial);
            EXPECT_GT(records, 0);
            EXPECT_LT(records, 1500);
            // Exactly the records received: every row is the whole download's row.
            const std::vector<std::string> rows = Lines(ReadAll(partial));
            const std::vector<std::string> whole = Lines(ReadAll(clean));
            ASSERT_EQ(rows.size(), size_t(records) + 2) << "the version and header lines, then the records";
            EXPECT_EQ(rows[0], whole[0]);
            EXPECT_EQ(rows[1], whole[1]);
            for (size_t i = 2; i < rows.size(); ++i)
                EXPECT_NE(std::find(whole.begin(), whole.end(), rows[i]), whole.end()) << rows[i];
            EXPECT_EQ(RunCli({"--json", "log", "info", partial}).status, 0);
        }
        std::remove(file.c_str());
        std::remove(partial.c_str());
        std::remove(clean.c_str());
    }
}

// Over a serial line that loses answers, lost record answers come back out of order; a
// download that ends with exit 0 is the very file a clean download of the same log gives.
TEST(DownloadOverALossyLine, EveryWholeDownloadIsTheCleanOne) {
    constexpr int kRecords = 120;
    SVirtualECUOptions clean;
    clean.ecuOptions.preload = kRecords;
    CFaultySim reference(clean, true);
    const std::string cleanFile = TempPath("clean.csv");
    ASSERT_EQ(reference.Run({"log", "download", "-o", cleanFile}).status, 0);
    const std::string expected = ReadAll(cleanFile);
    // The seeds run side by side: each run mostly waits out lost answers.
    const std::vector<uint32_t> seeds = {2, 5, 9};
    std::vector<SCliRun> runs(seeds.size());
    std::vector<std::string> files(seeds.size());
    std::vector<std::unique_ptr<CFaultySim>> sims;
    for (size_t k = 0; k < seeds.size(); ++k) {
        SVirtualECUOptions o = clean;
        o.faults.dropPercent = 30;
        o.faults.seed = seeds[k];
        sims.push_back(std::make_unique<CFaultySim>(o, true));
        files[k] = TempPath("lossy" + std::to_string(seeds[k]) + ".csv");
    }
    std::vector<std::thread> threads;
    for (size_t k = 0; k < seeds.size(); ++k)
        threads.emplace_back([&, k] { runs[k] = sims[k]->Run({"log", "download", "-o", files[k]}, "30"); });
    for (std::thread& t : threads)
        t.join();
    int whole = 0;
    for (size_t k = 0; k < seeds.size(); ++k) {
        SCOPED_TRACE(seeds[k]);
        ASSERT_NE(runs[k].status, -1);
        if (runs[k].status == 0) {
            ++whole;
            EXPECT_EQ(ReadAll(files[k]), expected) << runs[k].err;
        }
        std::remove(files[k].c_str());
        std::remove(TempPath("lossy" + std::to_string(seeds[k]) + ".partial.csv").c_str());
    }
    EXPECT_GT(whole, 0) << "no download over the lossy line ended whole";
    std::remove(cleanFile.c_str());
}

} // namespace
