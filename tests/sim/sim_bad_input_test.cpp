// Garbage in never crashes the virtual ECU, and it keeps answering proper requests afterwards.
#include "links/DongleReport.h"
#include "links/FakeHidBackend.h"
#include "links/SocketFrame.h"
#include "runtime/DelayMs.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFaults.h"
#include "sim/VirtualECU.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <vector>

namespace {
constexpr uint8_t kAddr = 31;

// The health check after the garbage: command 4 goes out with its complement, 255 - 4 = 251, and
// the ten-byte identity block must then be readable.
bool Identifies(CSimBusDevice& dev) {
    const uint8_t cmd[2] = {4, 251};
    uint8_t block[10];
    return dev.Write(kAddr, 0, cmd, 2) && dev.Read(kAddr, 0, block, 10);
}
} // namespace

TEST(SimBadInput, RandomRegisterTrafficInBothModes) {
    for (const bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "paged loader" : "plain loader");
        // Declared ahead of the virtual ECU, which is handed its address, so that it is destroyed
        // after it.
        CSimFaults faults;
        SSimFaultOptions fo;
        fo.blockLossPercent = 10;
        faults.SetOptions(fo);
        CVirtualECU ecu([&] {
            SVirtualECUOptions o;
            o.tcp = false;
            o.loader.paged = paged;
            o.loader.eraseMs = 0;
            o.loader.eraseTime = 0;
            o.ecuClock = CSimECU::EClock::Manual;
            return o;
        }());
        CSimBusDevice& dev = ecu.Device();
        dev.SetFaults(&faults);
        // Fixed seeds make a failing run repeatable, and the two loader modes get different
        // traffic.
        std::mt19937 rng(paged ? 5 : 6);
        uint8_t buf[64];
        for (int i = 0; i < 20000; ++i) {
            const uint8_t reg = static_cast<uint8_t>(rng() % 18);
            // Lengths run from 0 to 35, so empty and oversized transfers occur, yet they stay
            // inside the 64-byte buffer.
            const int len = static_cast<int>(rng() % 36);
            for (auto& b : buf)
                b = static_cast<uint8_t>(rng());
            if (i % 500 == 0)
                dev.SetInLoader(!dev.InLoader());
            // Two random bytes would hit this code about once in 65536 tries, so it is sent on
            // purpose to reach the erase path.
            if (i % 97 == 0) { // the commands too, including erase with the right code
                const uint8_t erase[2] = {0x45, 0xBA};
                dev.Write(kAddr, 2, erase, 2);
            }
            if (rng() & 1)
                dev.Write(kAddr, reg, buf, len);
            else
                dev.Read(kAddr, reg, buf, len);
        }
        // The loop can end in either mode, and the identity is asked of the application.
        dev.SetInLoader(false);
        EXPECT_TRUE(Identifies(dev));
    }
}

TEST(SimBadInput, RandomBytesOnTheSocketThenAProperRequest) {
    SVirtualECUOptions o;
    // Port 0 lets the system choose a free port, which TcpPort() reports after Start().
    o.tcpPort = 0;
    CVirtualECU ecu(o);
    ASSERT_TRUE(ecu.Start());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(ecu.TcpPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::mt19937 rng(9);
    std::vector<uint8_t> junk(64 * 1024);
    // Three of every 50 bytes are 0xFF, 0xFE and 0xFD in that order; the rest are random.
    for (size_t i = 0; i < junk.size(); ++i) // sync bytes now and then, so frames half-start
        junk[i] = (i % 50 < 3) ? static_cast<uint8_t>(0xFF - i % 50) : static_cast<uint8_t>(rng());
    ASSERT_EQ(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(junk.size()));

    SBusRequest read;
    read.reg = 0;
    read.length = 10;
    const auto frame = CSocketFrame::BuildRequest(read);
    bool answered = false;
    // The first requests may be swallowed as the tail of a frame the junk began, so the request is
    // repeated. 50 tries of 200 ms bound the wait at about ten seconds.
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        // Drain whatever comes back and look for the identity answer at its end.
        std::vector<uint8_t> got;
        const uint64_t end = TickMs() + 200;
        while (TickMs() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            uint8_t b[512];
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n <= 0)
                break;
            got.insert(got.end(), b, b + n);
        }
        const auto block = ecu.Device().IdentityBlock();
        // Answers to junk may come first, so just the last ten bytes are compared with the
        // identity block. The size check also keeps end() - 10 inside the buffer.
        answered = got.size() >= 13 && std::equal(block.begin(), block.end(), got.end() - 10);
    }
    EXPECT_TRUE(answered);
    ::close(fd);
}

TEST(SimBadInput, RandomReportsOnTheDongle) {
    SVirtualECUOptions o;
    o.tcp = false;
    o.hid = true;
    CVirtualECU ecu(o);
    ASSERT_TRUE(ecu.Start());
    CFakeHidBackend& backend = *ecu.FakeHidBackend();
    const auto list = backend.Enumerate(CDongleReport::kVendorId, CDongleReport::kProductId);
    ASSERT_EQ(list.size(), 1u);
    const auto h = backend.Open(list[0].path);
    ASSERT_NE(h, CHidBackend::kInvalidHandle);
    std::mt19937 rng(4);
    uint8_t report[CDongleReport::kOutputReportLength];
    for (int i = 0; i < 5000; ++i) {
        for (auto& b : report)
            b = static_cast<uint8_t>(rng());
        // A random first byte would rarely be the request id, so every third report gets it and
        // its random body reaches the request handling.
        if (i % 3 == 0)
            report[0] = CDongleReport::kRequestReportId;
        backend.WriteOutputReport(h, report, sizeof report);
        // The first byte of the buffer names the report being asked for, here a value from 0 to 4;
        // the remaining bytes start at zero.
        uint8_t in[CDongleReport::kInputReportLength]{static_cast<uint8_t>(rng() % 5)};
        backend.GetInputReport(h, in, sizeof in);
    }
    backend.Close(h);
    ecu.Device().SetInLoader(false);
    EXPECT_TRUE(Identifies(ecu.Device()));
}
