// jetvane-cli upgrade against the virtual ECU's boot loader, plain and paged, over TCP and the pty.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "sim/VirtualECU.h"

namespace {

// The process id in the name keeps test processes that run at the same time from sharing a file.
// The stream closes at the end of the statement, so the image is complete when the path is
// returned.
std::string WriteImage(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testing::TempDir() + "jvcli_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

// Adding i / 256 shifts each run of 256 bytes by one: byte 1 is 7, and byte 257 is 1799 + 1 =
// 1800, which is 8 after the cast. A block written twice or in the wrong place therefore shows up
// in the comparison.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return v;
}

struct SUpgradeCase {
    const char* name;
    bool paged;
    bool pty;
    size_t size;
    int blockLoss; // percent of paged blocks lost and sent again
};

class CliUpgrade : public testing::TestWithParam<SUpgradeCase> {};

} // namespace

// Compares what the loader holds with the file byte for byte, so lost and repeated blocks have to
// end in the same image as a clean transfer.
TEST_P(CliUpgrade, WritesExactlyTheImage) {
    const SUpgradeCase c = GetParam();
    SVirtualECUOptions o;
    o.tcp = !c.pty;
    o.pty = c.pty;
    // Port 0 leaves the choice to the system, so the real port is asked for with TcpPort() after
    // Start.
    o.tcpPort = 0;
    o.ecuClock = CSimECU::EClock::Manual;
    o.loader.paged = c.paged;
    o.loader.eraseMs = 20;
    o.loader.eraseTime = 2;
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
    EXPECT_EQ(r.JsonLines().at(0)["ok"], true);
    const std::vector<uint8_t> written = sim.Device().LoaderImage();
    // std::equal is given no end for the written image, so its length has to be checked first.
    ASSERT_GE(written.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin())) << "the loader holds the image";
    for (size_t i = image.size(); i < written.size(); ++i)
        EXPECT_EQ(written[i], 0xFF) << "only filler follows the image, at " << i;
    std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Loaders, CliUpgrade,
                         testing::Values(SUpgradeCase{"plain_tcp", false, false, 1000, 0},
                                         SUpgradeCase{"paged_tcp", true, false, 1500, 0},
                                         SUpgradeCase{"paged_lossy_tcp", true, false, 1500, 20},
                                         SUpgradeCase{"plain_pty", false, true, 700, 0},
                                         SUpgradeCase{"paged_pty", true, true, 900, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three runs use the same simulator in order: a malformed erase code, a well-formed one the loader
// rejects, and the default, which must still work after the failure.
TEST(CliUpgradeErrors, EraseCodes) {
    SVirtualECUOptions o;
    o.tcpPort = 0;
    o.ecuClock = CSimECU::EClock::Manual;
    o.loader.eraseMs = 20;
    CVirtualECU sim(o);
    ASSERT_TRUE(sim.Start());
    const std::string link = "tcp:127.0.0.1:" + std::to_string(sim.TcpPort());

    const std::string file = WriteImage("small.bin", Pattern(200));
    const SCliRun badCode = RunCli({"--link", link, "--timeout", "20", "upgrade", file, "--erase-code", "4G,BA"});
    // G is no digit in decimal or hexadecimal, so the argument itself is refused with 2. The
    // rejected code below is a failed upgrade and gives 1.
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

TEST(CliUpgradeErrors, LinkLostMidwayThenUpgradeAgainFromTheLoader) {
    SVirtualECUOptions o;
    o.tcpPort = 0;
    o.ecuClock = CSimECU::EClock::Manual;
    o.loader.paged = true;
    o.loader.eraseMs = 20;
    CVirtualECU sim(o);
    ASSERT_TRUE(sim.Start());
    const std::string link = "tcp:127.0.0.1:" + std::to_string(sim.TcpPort());
    // The image has to be large enough for blocks to remain after the ten the test waits for, or
    // the link would drop after the end of the upgrade.
    const std::vector<uint8_t> image = Pattern(30000);
    const std::string file = WriteImage("large.bin", image);

    SCliRun first;
    // The upgrade blocks until the tool exits, so it runs in a thread while this one watches its
    // progress. The thread writes first by reference, and the result may be read after join()
    // alone.
    std::thread runner([&] { first = RunCli({"--link", link, "--timeout", "20", "upgrade", file}, 240); });
    // Once blocks are being written, drop the link for a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto blocksWritten = [&] {
        int n = 0;
        for (const auto& e : sim.Trace().Snapshot())
            n += e.write && e.reg == 7; // paged block packets
        return n;
    };
    // The deadline ends the wait even if no blocks arrive, so a stuck upgrade leads to failed
    // checks and not to an endless loop.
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

    // Default options take the fault away again; with it still set, the second upgrade would lose
    // its link as well.
    sim.SetFaults({});
    const SCliRun again = RunCli({"--link", link, "--timeout", "30", "--json", "upgrade", file}, 240);
    ASSERT_EQ(again.status, 0) << again.err;
    const std::vector<uint8_t> written = sim.Device().LoaderImage();
    ASSERT_GE(written.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
    // Together with the check after the first run, this shows the way out: the device was left in
    // its loader, and the second upgrade started from there and finished.
    EXPECT_FALSE(sim.Device().InLoader()) << "the new application runs";
    std::remove(file.c_str());
}
