// The boot loader reassembles what a client writes, in plain 32-byte blocks and in acknowledged
// pages, including blocks sent again; the new application then reports the image's version.
#include "runtime/DelayMs.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {
constexpr uint8_t kAddr = 31;
constexpr int kWaitRounds = 500; // x 10 ms

// The step of 7 is odd, so the pattern runs through all 256 byte values before it repeats, and a
// swapped or misplaced block within that span shows up in the comparison.
std::vector<uint8_t> MakeImage(size_t size, uint8_t seed) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(seed + i * 7);
    return image;
}

// A command travels with its bitwise complement, so 2 goes out as 2, 253. Here 2 enters the loader
// and 1 hands over to the application.
bool Cmd(CSimBusDevice& dev, uint8_t c) {
    const uint8_t b[2] = {c, static_cast<uint8_t>(~c)};
    return dev.Write(kAddr, 0, b, 2);
}

bool Erase(CSimBusDevice& dev) {
    const uint8_t code[2] = {0x45, 0xBA};
    return dev.Write(kAddr, 2, code, 2);
}

// Waits for a plain loader (erase time 255) to answer register 0 again.
bool WaitPlainErase(CSimBusDevice& dev) {
    uint8_t buf[4];
    for (int i = 0; i < kWaitRounds; ++i) {
        // Reads fail while the erase is running, so the first success marks its end. After about
        // five seconds the wait gives up.
        if (dev.Read(kAddr, 0, buf, 4))
            return true;
        DelayMs(10);
    }
    return false;
}

bool WaitPagedErase(CSimBusDevice& dev) {
    for (int i = 0; i < kWaitRounds; ++i) {
        uint8_t status = 0xFF;
        // The paged loader can answer during the erase, so a successful read isn't enough; its
        // status byte must also be 0.
        if (dev.Read(kAddr, 6, &status, 1) && status == 0)
            return true;
        DelayMs(10);
    }
    return false;
}

bool WritePlainBlock(CSimBusDevice& dev, const std::vector<uint8_t>& image, uint16_t block) {
    // The block number goes out low byte first: block 300 is 0x012C and is sent as 0x2C, 0x01.
    const uint8_t select[2] = {static_cast<uint8_t>(block & 0xFF), static_cast<uint8_t>(block >> 8)};
    uint8_t data[32];
    // The tail of a short last block stays zero: a 100-byte image puts 4 bytes in its fourth block
    // and 28 zeros after them. The tests expect the same padding.
    std::memset(data, 0, sizeof data);
    const size_t at = block * 32u;
    std::memcpy(data, image.data() + at, std::min<size_t>(32, image.size() - at));
    return dev.Write(kAddr, 3, select, 2) && dev.Write(kAddr, 4, data, 32);
}

// One page: header (checked by its echo), the blocks of `mask`, then the blocks the loader
// reports missing until none are. Returns the number of block packets sent, or -1.
int WritePage(CSimBusDevice& dev, const std::vector<uint8_t>& image, uint32_t position, uint8_t blocks,
              uint8_t blockSize) {
    const size_t left = image.size() - position;
    // The last page may be partly filled. With 200 bytes and pages of 8 x 16, the page at 128 has
    // 72 bytes left, which makes 5 blocks and a mask of 0x1F. The position must lie inside the
    // image, or left would wrap around.
    const int n = static_cast<int>(std::min<size_t>(blocks, (left + blockSize - 1) / blockSize));
    // Shifting a 32-bit value by 32 is undefined, so a full page of 32 blocks gets its mask
    // directly.
    uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    uint8_t header[8];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(mask >> (8 * i));
        header[4 + i] = static_cast<uint8_t>(position >> (8 * i));
    }
    uint8_t echo[9];
    // The echo has a status byte in front, so the header is compared from index 1. A mismatch
    // stops before any block is sent.
    if (!dev.Write(kAddr, 6, header, 8) || !dev.Read(kAddr, 6, echo, 9) ||
        std::memcmp(echo + 1, header, 8) != 0)
        return -1;
    int sent = 0;
    for (int pass = 0; pass < 100 && mask != 0; ++pass) {
        for (int j = 0; j < n; ++j) {
            if (!(mask & (1u << j)))
                continue;
            uint8_t packet[32];
            // Unused bytes are 0xFF, which must match the fill the caller expects in the
            // reassembled image. Byte 0 is the block's index within the page, and its data
            // follows.
            std::memset(packet, 0xFF, sizeof packet);
            packet[0] = static_cast<uint8_t>(j);
            const size_t at = position + j * blockSize;
            if (at < image.size())
                std::memcpy(packet + 1, image.data() + at, std::min<size_t>(blockSize, image.size() - at));
            // A block dropped by the fault model still counts as written here; the loss shows up
            // later in the mask of missing blocks.
            if (!dev.Write(kAddr, 7, packet, 32))
                return -1;
            ++sent;
        }
        // Starts nonzero so that at least one poll takes place. A busy loader keeps the byte
        // nonzero, and the mask behind it is used once it reads 0.
        uint8_t status[5] = {1};
        for (int polls = 0; polls < 100 && status[0] != 0; ++polls)
            if (!dev.Read(kAddr, 6, status, 5))
                return -1;
        if (status[0] != 0)
            return -1;
        // The loader returns the blocks it still lacks, and they become the work of the next pass;
        // zero ends the page. The top byte is cast first because shifting it by 24 as an int could
        // reach the sign bit.
        mask = status[1] | status[2] << 8 | status[3] << 16 | static_cast<uint32_t>(status[4]) << 24;
    }
    return mask == 0 ? sent : -1;
}

std::vector<uint8_t> Padded(const std::vector<uint8_t>& image, size_t unit, uint8_t fill) {
    std::vector<uint8_t> out = image;
    // Rounds up to whole units: 100 bytes in units of 32 become 128, while 64 stays 64.
    out.resize((image.size() + unit - 1) / unit * unit, fill);
    return out;
}
} // namespace

TEST(SimBootLoader, PlainLoaderReassemblesBlocksIncludingARetransmission) {
    struct Case {
        const char* name;
        uint8_t eraseTime;
        size_t size;
    };
    const Case cases[] = {{"timed erase, 100 bytes", 2, 100},
                          {"erase until reg 0 answers, 64 bytes", 255, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSimBusDevice dev;
        SSimLoaderOptions o;
        o.paged = false;
        o.eraseTime = c.eraseTime;
        o.eraseMs = 30;
        dev.SetLoaderOptions(o);
        const auto image = MakeImage(c.size, 3);
        ASSERT_TRUE(Cmd(dev, 2));
        uint8_t caps[4];
        ASSERT_TRUE(dev.Read(kAddr, 5, caps, 4));
        // A paged loader announces itself with 0xAB, 0x01 in this register, and a plain one
        // mustn't be mistaken for it.
        EXPECT_FALSE(caps[0] == 0xAB && caps[1] == 0x01);
        uint8_t timing[2];
        ASSERT_TRUE(dev.Read(kAddr, 1, timing, 2));
        EXPECT_EQ(timing[0], c.eraseTime);

        EXPECT_FALSE(WritePlainBlock(dev, image, 0)) << "a block before the erase";
        ASSERT_TRUE(Erase(dev));
        // An erase time of 255 means the client has to poll. Other values count in steps of 10 ms,
        // so 2 is a wait of 20 ms.
        if (c.eraseTime == 255) {
            ASSERT_TRUE(WaitPlainErase(dev));
        } else {
            DelayMs(c.eraseTime * 10u);
        }
        const uint16_t blocks = static_cast<uint16_t>((image.size() + 31) / 32);
        for (uint16_t b = 0; b < blocks; ++b) {
            ASSERT_TRUE(WritePlainBlock(dev, image, b));
            // Both images have a block 1. Writing it twice must overwrite it in place; appending
            // would shift what follows and lengthen the image.
            if (b == 1) {
                ASSERT_TRUE(WritePlainBlock(dev, image, b)); // the client retried a block
            }
        }
        EXPECT_EQ(dev.LoaderImage(), Padded(image, 32, 0));
    }
}

TEST(SimBootLoader, PagedLoaderReassemblesPagesAndAsksForLostBlocks) {
    struct Case {
        const char* name;
        uint8_t blocks, blockSize;
        size_t size;
        double lossPercent;
        int busyPolls;
    };
    // These sizes need 13, 34 and 38 blocks, and each leaves its last page partly filled. The
    // third case also uses a 32-block page, the one whose mask can't be built by shifting.
    const Case cases[] = {
        {"8 x 16, 200 bytes", 8, 16, 200, 0, 0},
        {"16 x 30, lost blocks", 16, 30, 1000, 30, 0},
        {"32 x 8, busy page status", 32, 8, 300, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSimFaults faults;
        SSimFaultOptions fo;
        // The lossy case expects at least one repeated block, so the seed is fixed to make the
        // losses the same in each run.
        fo.seed = 7;
        fo.blockLossPercent = c.lossPercent;
        faults.SetOptions(fo);
        CSimBusDevice dev;
        dev.SetFaults(&faults);
        SSimLoaderOptions o;
        o.paged = true;
        o.blocksPerPage = c.blocks;
        o.blockSize = c.blockSize;
        o.eraseMs = 30;
        o.pageBusyPolls = c.busyPolls;
        dev.SetLoaderOptions(o);
        const auto image = MakeImage(c.size, 11);

        ASSERT_TRUE(Cmd(dev, 2));
        uint8_t caps[4];
        ASSERT_TRUE(dev.Read(kAddr, 5, caps, 4));
        EXPECT_EQ(caps[0], 0xAB);
        EXPECT_EQ(caps[1], 0x01);
        EXPECT_EQ(caps[2], c.blocks);
        EXPECT_EQ(caps[3], c.blockSize);
        // Just the second byte differs from the real code, which shows that both are checked.
        const uint8_t wrongCode[2] = {0x45, 0xBB};
        EXPECT_FALSE(dev.Write(kAddr, 2, wrongCode, 2));
        ASSERT_TRUE(Erase(dev));
        ASSERT_TRUE(WaitPagedErase(dev));

        const uint32_t pageBytes = c.blocks * c.blockSize;
        int sent = 0;
        for (uint32_t pos = 0; pos < image.size(); pos += pageBytes) {
            const int n = WritePage(dev, image, pos, c.blocks, c.blockSize);
            ASSERT_GE(n, 0) << "page at " << pos;
            sent += n;
        }
        const int needed = static_cast<int>((image.size() + c.blockSize - 1) / c.blockSize);
        if (c.lossPercent > 0) {
            EXPECT_GT(sent, needed) << "lost blocks went out again";
        } else {
            EXPECT_EQ(sent, needed);
        }
        EXPECT_EQ(dev.LoaderImage(), Padded(image, c.blockSize, 0xFF));
    }
}

TEST(SimBootLoader, PagedLoaderRefusesPacketsOutsideThePage) {
    CSimBusDevice dev;
    SSimLoaderOptions o;
    // The paged option isn't set here, so this test relies on the default being a paged loader.
    o.blocksPerPage = 4;
    o.blockSize = 8;
    o.eraseMs = 0;
    dev.SetLoaderOptions(o);
    ASSERT_TRUE(Cmd(dev, 2));
    uint8_t packet[32]{};
    EXPECT_FALSE(dev.Write(kAddr, 7, packet, 32)) << "no page header yet";
    ASSERT_TRUE(Erase(dev));
    ASSERT_TRUE(WaitPagedErase(dev));
    const uint8_t tooWide[8] = {0x1F, 0, 0, 0, 0, 0, 0, 0}; // 5 blocks on a 4-block page
    EXPECT_FALSE(dev.Write(kAddr, 6, tooWide, 8));
    // Announces blocks 0 and 1 at position 0, so index 2 is on the four-block page but not
    // expected.
    const uint8_t header[8] = {0x03, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(dev.Write(kAddr, 6, header, 8));
    packet[0] = 2; // not in the mask
    EXPECT_FALSE(dev.Write(kAddr, 7, packet, 32));
    EXPECT_FALSE(dev.Write(kAddr, 7, packet, 31)) << "short packet";
    uint8_t status[5];
    ASSERT_TRUE(dev.Read(kAddr, 6, status, 5));
    EXPECT_EQ(status[0], 0);
    // The refused packets mustn't have cleared any bit of the mask.
    EXPECT_EQ(status[1], 0x03) << "both blocks still missing";
    uint8_t odd[3];
    EXPECT_FALSE(dev.Read(kAddr, 6, odd, 3)) << "no register-6 read of that length";
}

TEST(SimBootLoader, LeavingRunsTheNewApplicationVersion) {
    struct Case {
        const char* name;
        bool marker;
        std::optional<std::array<uint8_t, 3>> configured;
        std::array<uint8_t, 3> expected;
    };
    // The order of precedence: a marker in the image wins over the configured version, here 4.1.2
    // over 9.9.9, and with neither the version from before the update remains.
    const Case cases[] = {
        {"marker in the image", true, std::array<uint8_t, 3>{9, 9, 9}, {4, 1, 2}},
        {"configured version", false, std::array<uint8_t, 3>{3, 0, 7}, {3, 0, 7}},
        {"neither keeps the old one", false, std::nullopt, {2, 3, 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSimBusDevice dev;
        SSimLoaderOptions o;
        o.paged = false;
        o.eraseTime = 0;
        o.newAppVersion = c.configured;
        dev.SetLoaderOptions(o);
        auto image = MakeImage(64, 1);
        if (c.marker) {
            const uint8_t m[7] = {'J', 'V', 'F', 'W', 4, 1, 2};
            // Offset 40 puts all seven bytes inside the second block, so the marker is found in
            // the reassembled image and not split between two writes.
            std::memcpy(image.data() + 40, m, sizeof m);
        }
        ASSERT_TRUE(Cmd(dev, 2));
        ASSERT_TRUE(Erase(dev));
        ASSERT_TRUE(WritePlainBlock(dev, image, 0));
        ASSERT_TRUE(WritePlainBlock(dev, image, 1));
        ASSERT_TRUE(Cmd(dev, 1));
        EXPECT_FALSE(dev.InLoader());
        EXPECT_EQ(dev.Identity().appVersion, c.expected);
        const auto block = dev.IdentityBlock();
        // The identity block carries the first version number in the low five bits of byte 4.
        EXPECT_EQ(block[4] & 31, c.expected[0]);
    }
}

TEST(SimBootLoader, DumpWritesTheImageOnHandOver) {
    const std::string path = ::testing::TempDir() + "sim_loader_dump.bin";
    // Removes a file left by an earlier run, which could otherwise make the comparison pass
    // without a new dump.
    std::remove(path.c_str());
    CSimBusDevice dev;
    SSimLoaderOptions o;
    o.paged = false;
    o.eraseTime = 0;
    dev.SetLoaderOptions(o);
    dev.SetImageDumpPath(path);
    // Exactly one block, so no padding is added and the file can be compared with the image
    // directly.
    const auto image = MakeImage(32, 5);
    ASSERT_TRUE(Cmd(dev, 2));
    ASSERT_TRUE(Erase(dev));
    ASSERT_TRUE(WritePlainBlock(dev, image, 0));
    ASSERT_TRUE(Cmd(dev, 1));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, image);
    std::string error;
    // A save that can't open its file must return false and also explain itself through the error
    // text.
    EXPECT_FALSE(dev.SaveLoaderImage("/nonexistent-dir/x.bin", &error));
    EXPECT_FALSE(error.empty());
    std::remove(path.c_str());
}
