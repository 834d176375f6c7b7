#include "bus_fixture.h"

#include "bus/DeviceUpgrade.h"
#include "runtime/MBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <thread>

namespace {

// Successive bytes step by 7 modulo 256, so the content repeats only after 256 bytes and a swapped
// or shifted block shows up in the flash comparison. Index 36 gives 253, index 37 wraps to 4.
std::vector<uint8_t> Image(int size) {
    std::vector<uint8_t> image(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        image[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1); // never 0xFF at the end
    return image;
}

// The first two bytes mark a paged loader, then come blocks per page and bytes per block: 8 * 16 =
// 128 image bytes a page.
const std::vector<uint8_t> kPaged8x16 = {0xAB, 0x01, 8, 16};
const std::vector<uint8_t> kPlain = {0, 0, 0, 0};

// One upgrade against the scripted loader, straight over the register calls.
class UpgradeTest : public ::testing::Test {
  protected:
    // Identification comes first, so the upgrade starts from the device as the test has just set
    // it up, in its application or already in its loader.
    bool Run(const std::vector<uint8_t>& image) {
        host.Identify();
        CMBuffer buffer;
        buffer.Append(image.data(), static_cast<int>(image.size()));
        return upgrade.Run(buffer, settings);
    }
    // Keeps the order of the event codes and drops their values, which the tests check separately
    // where they matter.
    std::vector<int> Codes() {
        std::vector<int> codes;
        for (const CEventLog::SEvent& e : log.Events())
            codes.push_back(e.code);
        return codes;
    }

    // Declaration order matters: the host is built on the device and the log, and the upgrade on
    // the host and the flag, so each has to exist before its user and outlive it.
    CTestDevice device;
    CEventLog log;
    CDirectHost host{device, log};
    CMRunFlag running{true};
    CDeviceUpgrade upgrade{host, running};
    SDeviceUpgradeSettings settings;
};

TEST_F(UpgradeTest, PlainLoaderWritesTheImageInBlocks) {
    device.SetCapabilities(kPlain);
    const std::vector<uint8_t> image = Image(100);
    ASSERT_TRUE(Run(image));

    EXPECT_EQ(device.Erases(), 1);
    // 100 bytes need four blocks of 32, numbered from 0 without gaps.
    EXPECT_EQ(device.SelectedBlocks(), (std::vector<uint16_t>{0, 1, 2, 3}));
    std::vector<uint8_t> expected = image;
    expected.resize(128, 0xFF); // the last block: 4 image bytes, then filler
    EXPECT_EQ(device.Flash(), expected);
    EXPECT_FALSE(device.InLoader());
    // Progress counts whole blocks sent, filler included, as a percentage of the image size: the
    // fourth block makes 128 * 100 / 100 = 128.
    EXPECT_EQ(log.Values(0, BusEvent::kUpgradeProgress), (std::vector<int>{32, 64, 96, 128}));
    // Start, entered the loader, four blocks, left the loader, success.
    EXPECT_EQ(Codes(), (std::vector<int>{3, 1, 5, 5, 5, 5, 1, 4}));
    // The end event carries 1 for success and 0 for failure, so the code 4 alone does not tell
    // them apart.
    EXPECT_EQ(log.Events().back().value, 1);
    EXPECT_FALSE(upgrade.IsRunning());
}

TEST_F(UpgradeTest, PagedLoaderWritesPagesOfBlocks) {
    device.SetCapabilities(kPaged8x16);
    const std::vector<uint8_t> image = Image(200);
    ASSERT_TRUE(Run(image));

    // 200 bytes make one full page of 128 and a rest of 72, which takes five blocks of 16. The
    // second header therefore has mask 0x1F, one bit per block, and starts at byte 128, while
    // packet indices begin again at 0 in each page.
    const std::vector<CTestDevice::SPageHeader> headers = device.PageHeaders();
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].mask, 0xFFu);
    EXPECT_EQ(headers[0].position, 0u);
    EXPECT_EQ(headers[1].mask, 0x1Fu);
    EXPECT_EQ(headers[1].position, 128u);
    EXPECT_EQ(device.PacketIndices(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4}));

    std::vector<uint8_t> expected = image;
    // Thirteen blocks of 16 bytes are written, so the flash ends at 208 with 8 bytes of filler.
    expected.resize(208, 0xFF);
    EXPECT_EQ(device.Flash(), expected);
    // The second page's last block: its index, 8 image bytes, then 0xFF to the packet's end.
    std::vector<uint8_t> packet(32, 0xFF);
    packet[0] = 4;
    std::copy(image.begin() + 192, image.end(), packet.begin() + 1);
    EXPECT_EQ(device.LastPacket(4), packet);

    // A page raises one event, not one per block: 128 * 100 / 200 = 64, then 208 * 100 / 200 =
    // 104.
    EXPECT_EQ(log.Values(0, BusEvent::kUpgradeProgress), (std::vector<int>{64, 104}));
    EXPECT_EQ(Codes(), (std::vector<int>{3, 1, 5, 5, 1, 4}));
    EXPECT_EQ(device.Erases(), 1);
}

TEST_F(UpgradeTest, MissingBlocksOfAPageAreSentAgain) {
    device.SetCapabilities(kPaged8x16);
    // Bits 0 and 2 are set, so blocks 0 and 2 get lost once. Only these two follow the first eight
    // packets; sending the whole page again would fail the index check.
    device.DropOnFirstSend(0x05);
    device.SetBusyStatusReads(3); // the loader needs a few polls per page
    const std::vector<uint8_t> image = Image(128);
    ASSERT_TRUE(Run(image));
    EXPECT_EQ(device.PacketIndices(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 2}));
    EXPECT_EQ(device.Flash(), image);
    EXPECT_EQ(log.Values(0, BusEvent::kUpgradeProgress), (std::vector<int>{100}));
}

struct SProgressCase {
    std::vector<uint8_t> caps;
    int size;
    std::vector<int> progress;
};

TEST_F(UpgradeTest, ProgressIsRaisedAsCountedAndMayPass100) {
    // The percentages are cut, not rounded, and not capped. For 129 bytes in pages of 128, the
    // first page gives 12800 / 129 = 99 and the single extra block of 16 gives 14400 / 129 = 111.
    // One byte sent in a plain block of 32 gives 3200.
    const SProgressCase cases[] = {
        {kPlain, 40, {80, 160}},
        {kPlain, 64, {50, 100}},
        {kPlain, 1, {3200}},
        {{0xAB, 0x01, 8, 16}, 129, {99, 111}},
        {{0xAB, 0x01, 32, 30}, 960, {100}},   // a full 32-block mask
        {{0xAB, 0x02, 8, 16}, 33, {96, 193}}, // not the paged mark: plain
    };
    for (const SProgressCase& c : cases) {
        SCOPED_TRACE(c.size);
        // The cases share the fixture's device and log, so events of the case before have to go
        // and the device has to start in its application again.
        log.Clear();
        device.SetInLoader(false);
        device.SetCapabilities(c.caps);
        const std::vector<uint8_t> image = Image(c.size);
        ASSERT_TRUE(Run(image));
        EXPECT_EQ(log.Values(0, BusEvent::kUpgradeProgress), c.progress);
        const std::vector<uint8_t> flash = device.Flash();
        // Checked first because the comparisons below step through the flash by the image's
        // length.
        ASSERT_GE(flash.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
        EXPECT_TRUE(std::all_of(flash.begin() + c.size, flash.end(), [](uint8_t b) { return b == 0xFF; }));
    }
}

TEST_F(UpgradeTest, DeviceAlreadyInItsLoaderStartsAtTheCapabilities) {
    device.SetCapabilities(kPlain);
    device.SetInLoader(true);
    ASSERT_TRUE(Run(Image(32)));
    EXPECT_EQ(Codes(), (std::vector<int>{3, 5, 1, 4})); // event 1 only from leaving the loader
    EXPECT_FALSE(device.InLoader());
}

struct SFailureCase {
    const char* name;
    std::function<void(CTestDevice&, SDeviceUpgradeSettings&)> setup;
    int size;
    int erases;
    std::vector<int> codes;
    CDeviceUpgrade::EFailure failure; // the cause a message names
};

TEST_F(UpgradeTest, FailuresEndWithEvent4Value0) {
    const SFailureCase cases[] = {
        {"class other than 1 is not touched",
         [](CTestDevice& d, SDeviceUpgradeSettings&) { d.SetIdentity(AppIdentity(2, 2)); },
         64,
         0,
         {3, 4},
         CDeviceUpgrade::kFailNotUpgradeable},
        {"loader reports another class",
         [](CTestDevice& d, SDeviceUpgradeSettings&) { d.SetLoaderIdentity(LoaderIdentity(2, 3)); },
         64,
         0,
         {3, 1, 4},
         CDeviceUpgrade::kFailNotUpgradeable},
        {"block size 31 is refused before the erase",
         [](CTestDevice& d, SDeviceUpgradeSettings&) {
             d.SetCapabilities({0xAB, 0x01, 8, 31});
         },
         64,
         0,
         {3, 1, 4},
         CDeviceUpgrade::kFailCapabilities},
        {"more blocks per page than the mask holds",
         [](CTestDevice& d, SDeviceUpgradeSettings&) {
             d.SetCapabilities({0xAB, 0x01, 33, 16});
         },
         64,
         0,
         {3, 1, 4},
         CDeviceUpgrade::kFailCapabilities},
        {"a page of no blocks",
         [](CTestDevice& d, SDeviceUpgradeSettings&) {
             d.SetCapabilities({0xAB, 0x01, 0, 16});
         },
         64,
         0,
         {3, 1, 4},
         CDeviceUpgrade::kFailCapabilities},
        {"erase code the loader does not know",
         [](CTestDevice& d, SDeviceUpgradeSettings& s) {
             d.SetCapabilities({0, 0, 0, 0});
             s.eraseCode[1] = 0xBB;
         },
         64,
         0,
         {3, 1, 4},
         CDeviceUpgrade::kFailEraseCode},
        {"plain image beyond 16-bit block numbers",
         [](CTestDevice& d, SDeviceUpgradeSettings&) {
             d.SetCapabilities({0, 0, 0, 0});
         },
         65536 * 32 + 1,
         0,
         {3, 1, 4},
         CDeviceUpgrade::kFailWrite},
        {"plain link lost after two blocks",
         [](CTestDevice& d, SDeviceUpgradeSettings&) {
             d.SetCapabilities({0, 0, 0, 0});
             d.DieAfterBlockWrites(2);
         },
         100,
         1,
         {3, 1, 5, 5, 4},
         CDeviceUpgrade::kFailWrite},
        {"paged link lost mid-page",
         [](CTestDevice& d, SDeviceUpgradeSettings&) {
             d.SetCapabilities({0xAB, 0x01, 8, 16});
             d.DieAfterBlockWrites(3);
         },
         200,
         1,
         {3, 1, 4},
         CDeviceUpgrade::kFailWrite},
        {"page status busy beyond the poll limit",
         [](CTestDevice& d, SDeviceUpgradeSettings& s) {
             d.SetCapabilities({0xAB, 0x01, 8, 16});
             d.SetBusyStatusReads(INT_MAX);
             s.pageStatusPolls = 50;
         },
         64,
         1,
         {3, 1, 4},
         CDeviceUpgrade::kFailWrite},
        {"loader that never receives a block",
         [](CTestDevice& d, SDeviceUpgradeSettings& s) {
             d.SetCapabilities({0xAB, 0x01, 8, 16});
             d.DropOnFirstSend(0xFFFFFFFF);
             s.pageResends = 0;
         },
         16,
         1,
         {3, 1, 4},
         CDeviceUpgrade::kFailWrite},
    };
    for (const SFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestDevice d;
        CEventLog events;
        CDirectHost h(d, events);
        CDeviceUpgrade u(h, running);
        SDeviceUpgradeSettings s;
        c.setup(d, s);
        h.Identify();
        CMBuffer buffer;
        const std::vector<uint8_t> image = Image(c.size);
        buffer.Append(image.data(), c.size);
        EXPECT_FALSE(u.Run(buffer, s));
        std::vector<int> codes;
        for (const CEventLog::SEvent& e : events.Events())
            codes.push_back(e.code);
        EXPECT_EQ(codes, c.codes);
        ASSERT_FALSE(events.Events().empty());
        EXPECT_EQ(events.Events().back(), (CEventLog::SEvent{0, BusEvent::kUpgradeEnd, 0}));
        EXPECT_EQ(d.Erases(), c.erases);
        EXPECT_FALSE(u.IsRunning());
        EXPECT_EQ(u.LastFailure(), c.failure);
    }
}

TEST_F(UpgradeTest, StoppingTheOwnerEndsAnUpgradeThatWouldNotEnd) {
    // Hazard: a loader that answers "busy" for ever must not hold the thread past shutdown.
    device.SetCapabilities(kPaged8x16);
    device.SetBusyStatusReads(INT_MAX);
    // With the poll limit out of reach too, only the running flag can end this upgrade in
    // reasonable time.
    settings.pageStatusPolls = INT_MAX;
    // Starts as true so that the false expected at the end has to come from Run.
    bool result = true;
    std::thread t([&] { result = Run(Image(64)); });
    // Waits for a page header, so the stop hits the page phase and not an earlier step. This must
    // stay an EXPECT: an ASSERT would return with the thread still joinable, which ends the whole
    // program.
    EXPECT_TRUE(WaitUntil([&] { return !device.PageHeaders().empty(); }));
    running = false;
    // The result may be read only after the join, which also keeps the fixture alive until the
    // thread has left it.
    t.join();
    EXPECT_FALSE(result);
}

TEST_F(UpgradeTest, StepRetryBudgets) {
    // With a device that answers nothing, each step has to give up by itself and return false; one
    // that retried for ever would hang here.
    device.SetDead(true);
    EXPECT_FALSE(upgrade.ReadPagedMode());
    EXPECT_FALSE(upgrade.ReadLoaderTiming());
    EXPECT_FALSE(upgrade.SelectBlock(1));
    const uint8_t block[32] = {};
    EXPECT_FALSE(upgrade.WriteWithRetry(4, block, 32, 0));
    device.SetDead(false);
    device.SetTiming(3, 2);
    EXPECT_TRUE(upgrade.ReadLoaderTiming());
    EXPECT_EQ(upgrade.EraseTime(), 3);
    EXPECT_EQ(upgrade.BlockDelay(), 2);
    device.SetCapabilities({0xAB, 0x01, 12, 20});
    EXPECT_TRUE(upgrade.ReadPagedMode());
    EXPECT_TRUE(upgrade.PagedMode());
    EXPECT_EQ(upgrade.PagedBlocks(), 12);
    EXPECT_EQ(upgrade.PagedBlockSize(), 20);
    // Without the mark the read still succeeds, but paged mode goes off and the 12 and 20 of the
    // read before must not linger.
    device.SetCapabilities({0xAB, 0x00, 12, 20});
    EXPECT_TRUE(upgrade.ReadPagedMode());
    EXPECT_FALSE(upgrade.PagedMode());
    EXPECT_EQ(upgrade.PagedBlocks(), 0);
    EXPECT_EQ(upgrade.PagedBlockSize(), 0);
}

} // namespace
