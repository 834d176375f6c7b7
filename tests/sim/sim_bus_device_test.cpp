// The bus device's register 0 (identity, info, loader commands), its delegation to the
// application, and what it does with requests it cannot serve.
#include "sim/SimBusDevice.h"
#include "sim/SimRegisterDevice.h"
#include "sim/SimTrace.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// An application that remembers what it was asked and answers reads with reg, reg+1, ...
class CRecordingApp : public CSimRegisterDevice {
  public:
    // Records the call before deciding, so a write to register 9 lands in writes although it is
    // refused. The delegation test relies on this when it expects two entries.
    bool OnWrite(uint8_t reg, const uint8_t* data, int len) override {
        writes.push_back({reg, std::vector<uint8_t>(data, data + len)});
        return reg != 9; // register 9 refuses writes
    }
    bool OnRead(uint8_t reg, uint8_t* out, int len) override {
        // A refused read returns before the counter, so reads counts answered reads alone.
        if (reg == 9)
            return false;
        for (int i = 0; i < len; ++i)
            out[i] = static_cast<uint8_t>(reg + i);
        ++reads;
        return true;
    }
    void OnApplicationStart() override { ++starts; }

    struct Write {
        uint8_t reg;
        std::vector<uint8_t> data;
    };
    std::vector<Write> writes;
    int reads = 0;
    int starts = 0;
};

// The address a default-constructed device answers to; requests sent to 30 are refused.
constexpr uint8_t kAddr = 31;

// Sends a command to register 0 as its code followed by the bitwise complement, for example 4 and
// 251. The operand of ~ is promoted to int (~4 is -5), so the cast brings it back to one byte.
bool Command(CSimBusDevice& dev, uint8_t cmd) {
    const uint8_t bytes[2] = {cmd, static_cast<uint8_t>(~cmd)};
    return dev.Write(kAddr, 0, bytes, 2);
}

// Selects the identity block with command 4 before reading, because register 0 returns whichever
// block was selected last. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::array<uint8_t, 10> ReadIdentity(CSimBusDevice& dev) {
    std::array<uint8_t, 10> block{};
    EXPECT_TRUE(Command(dev, 4));
    EXPECT_TRUE(dev.Read(kAddr, 0, block.data(), 10));
    return block;
}

} // namespace

struct IdentityCase {
    const char* name;
    SSimIdentity identity;
    bool loader;
    std::array<uint8_t, 10> expected;
};

TEST(SimBusDevice, IdentityBlockLayout) {
    SSimIdentity app;
    app.byte0 = 0;
    app.deviceType = 2;
    app.deviceClass = 1;
    app.hardwareCode = 0xC05; // bits 11..10 = 3, 9..2 = 0x01, 1..0 = 1
    app.appVersion = {5, 7, 9};
    app.aFlag = true;
    SSimIdentity other = app;
    // Starts as a copy, so deviceType stays 2. The code 0x3FC has just bits 9..2 set, which gives
    // 0xFF in byte 3 and zeros in the code bits of bytes 2 and 4.
    other.deviceClass = 2;
    other.byte0 = 1;
    other.aFlag = false;
    other.hardwareCode = 0x3FC;
    other.appVersion = {2, 3, 14};

    // For app, byte 2 is the class shifted left by two plus the top code bits: 4 + 3 = 0x07. Byte
    // 4 is the low code bits shifted left by six plus the first version number: 0x40 + 5 = 0x45.
    // Byte 9 is 0x41 with the A flag and 0 without it.
    const IdentityCase cases[] = {
        {"application", app, false, {0, 2, 0x07, 0x01, 0x45, 7, 9, 0, 0, 0x41}},
        // Loader: byte 4 low bits all ones, bytes 5/6 the loader version, 7/8 the extra word.
        {"loader", app, true, {0, 2, 0x07, 0x01, 0x5F, 1, 5, 0x34, 0x12, 0x41}},
        {"class 2, no A", other, false, {1, 2, 0x08, 0xFF, 0x02, 3, 14, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSimBusDevice dev;
        // Set for the application rows too, which shows that these values stay out of the block
        // outside the loader. The extra word goes low byte first: 0x1234 becomes 0x34, 0x12.
        SSimLoaderOptions loader;
        loader.loaderVersion[0] = 1;
        loader.loaderVersion[1] = 5;
        loader.loaderExtra = 0x1234;
        dev.SetLoaderOptions(loader);
        dev.SetIdentity(c.identity);
        dev.SetInLoader(c.loader);
        EXPECT_EQ(ReadIdentity(dev), c.expected);
    }
}

TEST(SimBusDevice, InfoAfterInfoCommandIdentityAfterIdentify) {
    CSimBusDevice dev;
    std::array<uint8_t, 12> info{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    dev.SetInfo(info);
    ASSERT_TRUE(Command(dev, 5));
    std::array<uint8_t, 12> got{};
    ASSERT_TRUE(dev.Read(kAddr, 0, got.data(), 12));
    EXPECT_EQ(got, info);
    // The block stays selected until the next command.
    ASSERT_TRUE(dev.Read(kAddr, 0, got.data(), 12));
    EXPECT_EQ(got, info);
    EXPECT_EQ(ReadIdentity(dev), dev.IdentityBlock());
}

TEST(SimBusDevice, RefusesWhatNoDeviceWouldAccept) {
    CSimBusDevice dev;
    CRecordingApp app;
    dev.SetApplication(&app);
    uint8_t buf[40]{};
    // 250 is the complement of 5, not of 4. The next array has a correct complement but an unknown
    // code, and the third is a valid pair with one byte too many.
    const uint8_t badComplement[2] = {4, 250};
    const uint8_t unknownCommand[2] = {9, static_cast<uint8_t>(~9)};
    const uint8_t threeBytes[3] = {4, 251, 0};
    EXPECT_FALSE(dev.Write(kAddr, 0, badComplement, 2));
    EXPECT_FALSE(dev.Write(kAddr, 0, unknownCommand, 2));
    EXPECT_FALSE(dev.Write(kAddr, 0, threeBytes, 3));
    EXPECT_FALSE(dev.Write(kAddr, 0, nullptr, 2));
    // Lengths 0 and 33 lie just outside the accepted range; 32 is served in the delegation test.
    EXPECT_FALSE(dev.Read(kAddr, 1, buf, 0));
    EXPECT_FALSE(dev.Read(kAddr, 1, buf, 33));
    EXPECT_FALSE(dev.Read(kAddr, 16, buf, 4));
    EXPECT_FALSE(dev.Read(kAddr, 1, nullptr, 4));
    EXPECT_FALSE(dev.Read(30, 0, buf, 10)); // another bus address
    EXPECT_FALSE(dev.Write(30, 1, buf, 1));
    // CRecordingApp would have accepted register 1, so a request passed on before its checks would
    // show up here.
    EXPECT_TRUE(app.writes.empty());
    EXPECT_EQ(app.reads, 0);
}

TEST(SimBusDevice, DelegatesApplicationRegistersOnlyOutsideTheLoader) {
    CSimBusDevice dev;
    uint8_t buf[32]{};
    EXPECT_FALSE(dev.Read(kAddr, 3, buf, 4)); // no application attached
    CRecordingApp app;
    dev.SetApplication(&app);
    EXPECT_EQ(app.starts, 1);

    const uint8_t data[3] = {7, 8, 9};
    EXPECT_TRUE(dev.Write(kAddr, 3, data, 3));
    EXPECT_FALSE(dev.Write(kAddr, 9, data, 1));
    ASSERT_TRUE(dev.Read(kAddr, 13, buf, 32));
    EXPECT_EQ(buf[0], 13);
    EXPECT_EQ(buf[31], 13 + 31);
    ASSERT_EQ(app.writes.size(), 2u);
    EXPECT_EQ(app.writes[0].reg, 3);
    EXPECT_EQ(app.writes[0].data, std::vector<uint8_t>(data, data + 3));

    ASSERT_TRUE(Command(dev, 2)); // enter boot loader
    EXPECT_TRUE(dev.InLoader());
    // Register 1 is answered by the loader itself, so the application's count must not move across
    // the next two reads.
    const int readsBefore = app.reads;
    EXPECT_FALSE(dev.Read(kAddr, 13, buf, 4)); // no loader register
    EXPECT_TRUE(dev.Read(kAddr, 1, buf, 2));   // loader timing
    EXPECT_EQ(app.reads, readsBefore);

    ASSERT_TRUE(Command(dev, 1)); // leave
    EXPECT_FALSE(dev.InLoader());
    EXPECT_EQ(app.starts, 2);
    // The application saw two starts, one on being attached and one on leaving the loader, while
    // the device's own count is 1.
    EXPECT_EQ(dev.ApplicationStarts(), 1);
    EXPECT_TRUE(dev.Read(kAddr, 13, buf, 4));
}

TEST(SimBusDevice, AFlagToggleFlipsByte9EveryNIdentities) {
    CSimBusDevice dev;
    dev.SetAFlag(true);
    dev.SetAFlagToggle(2);
    std::vector<uint8_t> seen;
    for (int i = 0; i < 6; ++i)
        seen.push_back(ReadIdentity(dev)[9]);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x41, 0x41, 0, 0, 0x41, 0x41}));
}

TEST(SimBusDevice, TraceRecordsEveryExchangeWithItsBytes) {
    CSimTrace trace;
    CSimBusDevice dev;
    dev.SetTrace(&trace);
    const uint8_t identify[2] = {4, 251};
    uint8_t block[10];
    dev.Write(kAddr, 0, identify, 2, ESimLink::Tcp);
    dev.Read(kAddr, 0, block, 10, ESimLink::Tcp);
    dev.Read(kAddr, 5, block, 4, ESimLink::Hid); // no application: unanswered

    const auto entries = trace.Snapshot();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].write);
    EXPECT_EQ(entries[0].bytes, (std::vector<uint8_t>{4, 251}));
    EXPECT_TRUE(entries[0].answered);
    EXPECT_FALSE(entries[1].write);
    // This comparison runs after the third exchange used the same buffer, so it relies on an
    // unanswered read leaving block as it was.
    EXPECT_EQ(entries[1].bytes, std::vector<uint8_t>(block, block + 10));
    EXPECT_EQ(entries[2].reg, 5);
    EXPECT_EQ(entries[2].link, ESimLink::Hid);
    EXPECT_FALSE(entries[2].answered);
    EXPECT_EQ(trace.Since(1).size(), 2u);
    // The line gives transport, direction, address, register, length, the bytes in hex and the
    // outcome; 251 appears as FB.
    EXPECT_EQ(CSimTrace::FormatLine(entries[0]).find("tcp W a31 r0 [2] 04 FB ok") != std::string::npos, true);
}
