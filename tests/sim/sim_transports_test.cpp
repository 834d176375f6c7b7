// Each transport speaks its link's framing as the far end would: answers to well-formed
// requests, silence for malformed ones, faults where they are asked for.
#include "links/DongleReport.h"
#include "links/FakeHidBackend.h"
#include "links/SocketFrame.h"
#include "links/UartFrame.h"
#include "links/UartUnframer.h"
#include "runtime/DelayMs.h"
#include "sim/SimHidDongle.h"
#include "sim/SimTcpServer.h"
#include "sim/VirtualECU.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {
constexpr int kAnswerWaitMs = 2000; // generous: the answer normally comes at once
constexpr int kSilenceWaitMs = 150; // how long we listen for an answer that must not come

// For a write the length comes from the data and the length argument is ignored; for a read the
// data is empty and length says how many bytes are wanted. The data must fit the request's buffer,
// as the copy does not check it.
SBusRequest Req(bool write, uint8_t reg, std::vector<uint8_t> data, uint8_t length = 0) {
    SBusRequest r;
    r.busAddress = 31;
    r.reg = reg;
    r.write = write;
    r.length = write ? static_cast<uint8_t>(data.size()) : length;
    std::copy(data.begin(), data.end(), r.data);
    return r;
}

// Bytes that arrive on fd within waitMs (stops once `want` bytes are in).
std::vector<uint8_t> ReceiveSome(int fd, size_t want, int waitMs) {
    std::vector<uint8_t> got;
    const uint64_t end = TickMs() + static_cast<uint64_t>(waitMs);
    // The result can be shorter than asked for, after a timeout or a closed peer, or longer,
    // because one read takes up to 256 bytes. Callers therefore check the size or let the parser
    // judge it.
    while (got.size() < want && TickMs() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 10 ms lets the loop look at the deadline again even when nothing
        // arrives.
        if (::poll(&p, 1, 10) <= 0)
            continue;
        uint8_t buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // Zero is end of stream and a negative value an error; neither will bring more bytes, so
        // what has arrived so far is returned.
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

class CTcpClient {
  public:
    explicit CTcpClient(uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The outcome is kept instead of asserted, because a refused connection is expected while
        // the server is down; the disconnect test retries until it is served.
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~CTcpClient() { Close(); }
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        // Marks the descriptor as gone, so the destructor does not close the same number again
        // after an explicit Close.
        m_fd = -1;
    }
    bool Ok() const { return m_ok; }
    void Send(const std::vector<uint8_t>& bytes) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE and end the
        // whole test program. A failed ASSERT here leaves only Send, not the test that called it.
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    std::vector<uint8_t> Receive(size_t want, int waitMs = kAnswerWaitMs) {
        return ReceiveSome(m_fd, want, waitMs);
    }
    int Fd() const { return m_fd; }

  private:
    int m_fd = -1;
    bool m_ok = false;
};

SVirtualECUOptions TcpOnly() {
    SVirtualECUOptions o;
    // Port 0 lets the system pick a free port, so runs side by side do not collide; TcpPort()
    // gives the real one after Start.
    o.tcpPort = 0;
    return o;
}
} // namespace

TEST(SimTcpServer, AnswersIdentifyInfoAndRegisters) {
    CVirtualECU ecu(TcpOnly());
    ASSERT_TRUE(ecu.Start());
    ASSERT_NE(ecu.TcpPort(), 0);
    CTcpClient c(ecu.TcpPort());
    ASSERT_TRUE(c.Ok());

    // The second byte is the complement of the first: 4 + 251 = 255, as with 5 and 250 below. This
    // write to register 0 selects what the next read of register 0 returns, here the identity
    // block.
    const auto identify = Req(true, 0, {4, 251});
    c.Send(CSocketFrame::BuildRequest(identify));
    auto ack = c.Receive(4);
    EXPECT_TRUE(CSocketFrame::ParseAnswer(ack.data(), ack.size(), identify, nullptr));

    const auto read = Req(false, 0, {}, 10);
    c.Send(CSocketFrame::BuildRequest(read));
    // A read answer is three bytes longer than its data, so 10 bytes arrive as 13 and the 12 of
    // the info block as 15; a write is acknowledged with 4.
    auto answer = c.Receive(13);
    uint8_t block[10]{};
    ASSERT_TRUE(CSocketFrame::ParseAnswer(answer.data(), answer.size(), read, block));
    const auto expected = ecu.Device().IdentityBlock();
    EXPECT_EQ(0, std::memcmp(block, expected.data(), 10));

    // Two requests in one segment, the second one split over two sends.
    const auto info = Req(true, 0, {5, 250});
    const auto readInfo = Req(false, 0, {}, 12);
    auto both = CSocketFrame::BuildRequest(info);
    auto second = CSocketFrame::BuildRequest(readInfo);
    // Only two bytes of the second frame travel with the first, so the server has to answer the
    // first and keep the fragment until the rest comes.
    both.insert(both.end(), second.begin(), second.begin() + 2);
    c.Send(both);
    c.Send(std::vector<uint8_t>(second.begin() + 2, second.end()));
    answer = c.Receive(4 + 15);
    ASSERT_EQ(answer.size(), 19u);
    uint8_t infoBlock[12]{};
    // The first 4 bytes acknowledge the write, so the read's answer starts at offset 4.
    EXPECT_TRUE(CSocketFrame::ParseAnswer(answer.data() + 4, 15, readInfo, infoBlock));
    EXPECT_EQ(0, std::memcmp(infoBlock, ecu.Device().Info().data(), 12));
}

TEST(SimTcpServer, MalformedFramesGetNoAnswerAndTheStreamRecovers) {
    CVirtualECU ecu(TcpOnly());
    ASSERT_TRUE(ecu.Start());
    CTcpClient c(ecu.TcpPort());
    ASSERT_TRUE(c.Ok());
    const auto read = Req(false, 0, {}, 10);
    auto bad = CSocketFrame::BuildRequest(read);
    // One flipped bit in the last byte spoils the check while the length and the rest of the frame
    // stay right.
    bad.back() ^= 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"wrong check byte", bad},
        {"noise", {0x00, 0x11, 0xFF, 0x22, 0xFF, 0xFE, 0x00}},
        {"another bus address", CSocketFrame::BuildRequest([] {
             auto r = Req(false, 0, {}, 10);
             // The frame itself is well formed; only the address differs from the 31 that Req
             // fills in.
             r.busAddress = 5;
             return r;
         }())},
        {"unknown register", CSocketFrame::BuildRequest(Req(false, 12, {}, 4))},
    };
    // All cases share one connection. The good read after each one shows that the bytes before it
    // did not leave the server out of step with the stream.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c.Send(k.bytes);
        EXPECT_TRUE(c.Receive(1, kSilenceWaitMs).empty());
        c.Send(CSocketFrame::BuildRequest(read));
        auto answer = c.Receive(13);
        uint8_t block[10];
        EXPECT_TRUE(CSocketFrame::ParseAnswer(answer.data(), answer.size(), read, block));
    }
}

TEST(SimTcpServer, OneClientAtATimeTheNextWhenItGoes) {
    CVirtualECU ecu(TcpOnly());
    ASSERT_TRUE(ecu.Start());
    const auto read = Req(false, 0, {}, 10);
    // Held by pointer so that the test can end this client halfway through, while the second one
    // is waiting.
    auto first = std::make_unique<CTcpClient>(ecu.TcpPort());
    ASSERT_TRUE(first->Ok());
    first->Send(CSocketFrame::BuildRequest(read));
    ASSERT_EQ(first->Receive(13).size(), 13u);

    CTcpClient second(ecu.TcpPort()); // waits in the backlog
    // The system completes the connection for a listening socket before the server accepts it, so
    // this succeeds while the first client is still being served.
    ASSERT_TRUE(second.Ok());
    second.Send(CSocketFrame::BuildRequest(read));
    // The request is already sent and stays in the socket's buffer. Once the first client is gone
    // it is answered without being sent again.
    EXPECT_TRUE(second.Receive(1, kSilenceWaitMs).empty());
    first.reset();
    EXPECT_EQ(second.Receive(13).size(), 13u);
    EXPECT_EQ(ecu.TcpServer()->Connections(), 2u);
}

TEST(SimTcpServer, FaultsDropCorruptAndDisconnect) {
    SVirtualECUOptions o = TcpOnly();
    // At 100 percent the fault hits every exchange, so the result does not depend on chance.
    o.faults.corruptPercent = 100;
    CVirtualECU ecu(o);
    ASSERT_TRUE(ecu.Start());
    const auto write = Req(true, 0, {4, 251});
    {
        // Each step has its own block because the server takes one client at a time: the
        // connection must close before the next step can be served.
        CTcpClient c(ecu.TcpPort());
        c.Send(CSocketFrame::BuildRequest(write));
        auto ack = c.Receive(4);
        ASSERT_EQ(ack.size(), 4u);
        // The corrupted answer keeps its full 4 bytes and is rejected by its content, not for
        // being short.
        EXPECT_FALSE(CSocketFrame::ParseAnswer(ack.data(), ack.size(), write, nullptr));
    }
    SSimFaultOptions f;
    f.dropPercent = 100;
    ecu.SetFaults(f);
    {
        CTcpClient c(ecu.TcpPort());
        c.Send(CSocketFrame::BuildRequest(write));
        EXPECT_TRUE(c.Receive(1, kSilenceWaitMs).empty());
    }
    // Starting again from the defaults clears the drop rate; left at 100 percent, no write below
    // would be acknowledged.
    f = SSimFaultOptions{};
    f.disconnectAfterExchanges = 2;
    f.downTimeMs = 50;
    ecu.SetFaults(f);
    {
        CTcpClient c(ecu.TcpPort());
        c.Send(CSocketFrame::BuildRequest(write));
        c.Send(CSocketFrame::BuildRequest(write));
        // Both exchanges are acknowledged before the connection ends: two answers of 4 bytes.
        EXPECT_EQ(c.Receive(8).size(), 8u);
        // The server closes the connection: the read ends with end-of-stream.
        uint8_t b;
        pollfd p{c.Fd(), POLLIN, 0};
        // A closed connection also makes the socket readable, so poll returns for it and recv then
        // tells it from data.
        ASSERT_EQ(::poll(&p, 1, kAnswerWaitMs), 1);
        EXPECT_EQ(::recv(c.Fd(), &b, 1, 0), 0);
    }
    // After the down time the server listens again on the same port.
    bool served = false;
    // The pauses alone allow about 2 seconds against a down time of 50 ms. A try counts only when
    // the full acknowledgement arrives, since a connection alone does not prove the server is
    // serving.
    for (int i = 0; i < 100 && !served; ++i) {
        CTcpClient c(ecu.TcpPort());
        if (c.Ok()) {
            c.Send(CSocketFrame::BuildRequest(write));
            served = c.Receive(4).size() == 4;
        }
        if (!served)
            DelayMs(20);
    }
    EXPECT_TRUE(served);
    const auto trace = ecu.Trace().Snapshot();
    ASSERT_FALSE(trace.empty());
    // The oldest entry is the write from the first step, made while corruption was on.
    EXPECT_EQ(trace.front().fault, ESimAnswerFault::Corrupted);
}

TEST(SimPtyServer, AnswersFramesOnTheSlaveAndIgnoresBadOnes) {
    SVirtualECUOptions o;
    o.tcp = false;
    o.pty = true;
    o.loader.paged = false;
    CVirtualECU ecu(o);
    std::string error;
    ASSERT_TRUE(ecu.Start(&error)) << error;
    const std::string path = ecu.PtySlavePath();
    ASSERT_FALSE(path.empty());
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);

    // Runs one request to its answer: build, stuff, write, then feed the received bytes to the
    // unframer until a frame is complete. It returns true only if that frame parses as the answer
    // to this request and sequence number; a timeout gives false.
    auto exchange = [&](const SBusRequest& r, uint8_t seq, uint8_t* dest, bool corruptCheck) {
        auto frame = CUartFrame::BuildRequest(r, seq);
        // Spoiled before stuffing, so the bytes on the wire are still framed properly and only the
        // check is wrong.
        if (corruptCheck)
            frame.back() ^= 1;
        const auto wire = CUartFrame::Stuff(frame.data(), frame.size());
        EXPECT_EQ(::write(fd, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
        // A new unframer for each exchange keeps a partial frame from an earlier one out of this
        // answer.
        CUartUnframer unframer(CUartFrame::kAnswerStart);
        const uint64_t end = TickMs() + (corruptCheck ? kSilenceWaitMs : kAnswerWaitMs);
        while (TickMs() < end) {
            const auto bytes = ReceiveSome(fd, 1, 20);
            // The first complete frame decides the result; one that does not match is not followed
            // by a wait for another.
            for (uint8_t b : bytes)
                if (unframer.Feed(b))
                    return CUartFrame::ParseAnswer(unframer.Frame(), unframer.FrameLength(), r, seq, dest);
        }
        return false;
    };
    // A write whose data needs stuffing goes to the loader's select register after entering it.
    EXPECT_TRUE(exchange(Req(true, 0, {4, 251}), 1, nullptr, false));
    uint8_t block[10];
    EXPECT_TRUE(exchange(Req(false, 0, {}, 10), 2, block, false));
    EXPECT_EQ(0, std::memcmp(block, ecu.Device().IdentityBlock().data(), 10));
    EXPECT_FALSE(exchange(Req(false, 0, {}, 10), 3, block, true));
    EXPECT_TRUE(exchange(Req(true, 0, {2, 253}), 4, nullptr, false));
    // 0x7E is used as the sequence number as well as in the data, so stuffing is exercised outside
    // the data too.
    EXPECT_TRUE(exchange(Req(true, 3, {0x7E, 0x7D}), 0x7E, nullptr, false));
    const auto trace = ecu.Trace().Snapshot();
    ASSERT_FALSE(trace.empty());
    // The trace holds the data as the device got it, with the stuffing removed.
    EXPECT_EQ(trace.back().bytes, (std::vector<uint8_t>{0x7E, 0x7D}));
    EXPECT_EQ(trace.back().link, ESimLink::Pty);
    ::close(fd);
    ecu.Stop();
    EXPECT_TRUE(ecu.PtySlavePath().empty());
}

namespace {
// Plays the computer's side of the dongle on the fake HID backend. The backend is borrowed from
// the virtual ECU, so the ECU must be started first and outlive this object; the tests declare it
// earlier for that reason.
struct CDongleHost {
    explicit CDongleHost(CVirtualECU& ecu) : backend(*ecu.FakeHidBackend()) {
        const auto list = backend.Enumerate(CDongleReport::kVendorId, CDongleReport::kProductId);
        // Opens only when exactly one dongle is listed. Otherwise the handle stays invalid, which
        // the tests assert on before going further.
        if (list.size() == 1)
            handle = backend.Open(list[0].path);
    }
    ~CDongleHost() {
        if (handle != CHidBackend::kInvalidHandle)
            backend.Close(handle);
    }
    bool Send(const SBusRequest& r) {
        uint8_t report[CDongleReport::kOutputReportLength]{};
        report[0] = CDongleReport::kRequestReportId;
        // Byte 0 is the report number, so the request itself starts at byte 1.
        CDongleReport::BuildRequest(r, report + 1);
        return backend.WriteOutputReport(handle, report, sizeof report);
    }
    bool Answer(uint8_t* report) {
        // Cleared first so that data from an earlier answer cannot pass for a new one. Byte 0
        // carries the report number in and, as Statuses relies on, the status out.
        std::memset(report, 0, CDongleReport::kInputReportLength);
        report[0] = CDongleReport::kAnswerReportId;
        return backend.GetInputReport(handle, report, CDongleReport::kInputReportLength);
    }
    // The statuses the dongle answers until one is not busy.
    std::vector<uint8_t> Statuses(uint8_t* report) {
        std::vector<uint8_t> seen;
        // The bound ends the loop even if the dongle stays busy. A failed transfer ends it too,
        // and the list may then be empty.
        for (int i = 0; i < 20; ++i) {
            if (!Answer(report))
                break;
            seen.push_back(report[0]);
            if (report[0] != CDongleReport::kStatusBusy)
                break;
        }
        return seen;
    }
    CFakeHidBackend& backend;
    CHidBackend::Handle handle = CHidBackend::kInvalidHandle;
};

SVirtualECUOptions HidOnly() {
    SVirtualECUOptions o;
    o.tcp = false;
    o.hid = true;
    return o;
}
} // namespace

TEST(SimHidDongle, ReadyWordAndRequests) {
    CVirtualECU ecu(HidOnly());
    ASSERT_TRUE(ecu.Start());
    CDongleHost host(ecu);
    ASSERT_NE(host.handle, CHidBackend::kInvalidHandle);
    uint8_t ready[CDongleReport::kInputReportLength]{CDongleReport::kReadyReportId};
    ASSERT_TRUE(host.backend.GetInputReport(host.handle, ready, sizeof ready));
    EXPECT_TRUE(CDongleReport::IsReady(CDongleReport::ReadyWord(ready)));

    uint8_t report[CDongleReport::kInputReportLength];
    EXPECT_EQ(host.Statuses(report), std::vector<uint8_t>{0}) << "nothing pending";
    ASSERT_TRUE(host.Send(Req(true, 0, {4, 251})));
    EXPECT_EQ(host.Statuses(report), std::vector<uint8_t>{CDongleReport::kStatusDone});
    ASSERT_TRUE(host.Send(Req(false, 0, {}, 10)));
    EXPECT_EQ(host.Statuses(report), std::vector<uint8_t>{CDongleReport::kStatusDone});
    EXPECT_EQ(0,
              std::memcmp(report + CDongleReport::kAnswerDataByte, ecu.Device().IdentityBlock().data(), 10));

    SBusRequest other = Req(false, 0, {}, 10);
    // No device answers at address 3. The TCP server stays silent for a foreign address, whereas
    // the dongle has to report a failure to its host.
    other.busAddress = 3;
    ASSERT_TRUE(host.Send(other));
    EXPECT_EQ(host.Statuses(report), std::vector<uint8_t>{CDongleReport::kStatusFailed});
    // A malformed request (length field 40, direction bits set) fails, it does not crash.
    uint8_t junk[CDongleReport::kOutputReportLength];
    std::memset(junk, 0xFF, sizeof junk);
    junk[0] = CDongleReport::kRequestReportId;
    ASSERT_TRUE(host.backend.WriteOutputReport(host.handle, junk, sizeof junk));
    EXPECT_EQ(host.Statuses(report), std::vector<uint8_t>{CDongleReport::kStatusFailed});
}

TEST(SimHidDongle, BusyResendAndDisconnectFaults) {
    CVirtualECU ecu(HidOnly());
    ASSERT_TRUE(ecu.Start());
    CDongleHost host(ecu);
    ASSERT_NE(host.handle, CHidBackend::kInvalidHandle);
    uint8_t report[CDongleReport::kInputReportLength];

    SSimFaultOptions f;
    f.busyPercent = 100;
    f.busyAnswers = 3;
    ecu.SetFaults(f);
    ASSERT_TRUE(host.Send(Req(false, 0, {}, 10)));
    // Three busy answers, as busyAnswers asks, then the final status that stops the loop.
    EXPECT_EQ(host.Statuses(report), (std::vector<uint8_t>{1, 1, 1, 2}));

    f = SSimFaultOptions{};
    f.resendPercent = 100;
    ecu.SetFaults(f);
    // The next index moves on with each recorded exchange, so an unchanged value means that none
    // was recorded.
    const uint64_t before = ecu.Trace().NextIndex();
    ASSERT_TRUE(host.Send(Req(true, 0, {2, 253})));
    EXPECT_EQ(host.Statuses(report), std::vector<uint8_t>{CDongleReport::kStatusResend});
    EXPECT_EQ(ecu.Trace().NextIndex(), before) << "a request asked again never reached the bus";
    // This write would have taken the device into its loader, so its state confirms that the
    // request was not carried out.
    EXPECT_FALSE(ecu.Device().InLoader());

    f = SSimFaultOptions{};
    f.disconnectAfterExchanges = 1;
    // 100 seconds is far longer than the remaining checks take, so the dongle does not return
    // while they run.
    f.downTimeMs = 100000;
    ecu.SetFaults(f);
    // The request is still accepted; the dongle is gone from the answer onwards.
    ASSERT_TRUE(host.Send(Req(false, 0, {}, 10)));
    EXPECT_FALSE(host.Answer(report)) << "gone: every transfer fails";
    EXPECT_FALSE(host.Send(Req(false, 0, {}, 10)));
}
