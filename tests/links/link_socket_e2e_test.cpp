// The socket link end to end against a loopback server on an ephemeral port.
#include "links/DeviceLinkSocket.h"

#include "LinkTestSupport.h"
#include "links/SocketFrame.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {
using linktest::TRecordingLink;
using linktest::WaitFor;
using Link = TRecordingLink<CDeviceLinkSocket>;
using Bytes = std::vector<uint8_t>;

// A loopback server that takes one connection at a time, collects request frames and answers
// each through a handler (a list of chunks to send, with a pause between them).
class CTestServer {
  public:
    struct Reply {
        std::vector<Bytes> chunks;
        int pauseMs = 0;
        bool close = false; // hang up instead of (after) answering
    };
    using Handler = std::function<Reply(const SBusRequest&)>;

    CTestServer() {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(m_listen, 4) == 0 &&
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~CTestServer() {
        m_running = false;
        m_thread.join();
        close(m_listen);
    }

    uint16_t Port() const { return m_port; }
    void SetHandler(Handler h) {
        std::lock_guard<std::mutex> g(m_lock);
        m_handler = std::move(h);
    }
    Bytes Received() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_received;
    }
    void ClearReceived() {
        std::lock_guard<std::mutex> g(m_lock);
        m_received.clear();
    }
    int Connections() const { return m_connections.load(); }
    int Replies() const { return m_replies.load(); }

  private:
    void Run() {
        while (m_running) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++m_connections;
            Serve(fd);
            close(fd);
        }
    }

    void Serve(int fd) {
        Bytes pending;
        uint8_t buf[256];
        while (m_running) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return; // the link closed
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_received.insert(m_received.end(), buf, buf + n);
            }
            pending.insert(pending.end(), buf, buf + n);
            for (size_t want; (want = CSocketFrame::RequestLength(pending.data(), pending.size())) != 0 &&
                              pending.size() >= want;) {
                SBusRequest r;
                const bool ok = CSocketFrame::ParseRequest(pending.data(), want, r);
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(want));
                if (!ok)
                    continue;
                Handler h;
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    h = m_handler;
                }
                const Reply reply = h ? h(r) : Reply{};
                for (size_t i = 0; i < reply.chunks.size(); ++i) {
                    if (i > 0 && reply.pauseMs > 0)
                        DelayMs(static_cast<uint32_t>(reply.pauseMs));
                    if (send(fd, reply.chunks[i].data(), reply.chunks[i].size(), MSG_NOSIGNAL) < 0)
                        return;
                }
                ++m_replies;
                if (reply.close)
                    return;
            }
            if (CSocketFrame::RequestLength(pending.data(), pending.size()) == 0 && pending.size() >= 5)
                pending.clear(); // garbage: resynchronise on the next send
        }
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_running{true};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_replies{0};
    mutable std::mutex m_lock;
    Handler m_handler;
    Bytes m_received;
    std::thread m_thread;
};

// The register file as the server speaks it.
struct SRegisters : linktest::CTestRegisters {
    CTestServer::Handler Handler() {
        return [this](const SBusRequest& r) {
            const auto reg = Exchange(r);
            if (r.write)
                return CTestServer::Reply{{CSocketFrame::BuildWriteAnswer()}};
            return CTestServer::Reply{{CSocketFrame::BuildReadAnswer(reg.data(), r.length)}};
        };
    }
};

SLinkSocketOptions Options(uint16_t port, int answerTimeoutMs = 1000) {
    SLinkSocketOptions o;
    o.port = port;
    o.answerTimeoutMs = answerTimeoutMs; // generous: the server is a test thread on a busy machine
    o.lateAnswerWaitMs = 500;            // likewise for the rest of an answer that failed a request
    return o;
}

struct LinkSocketTest : ::testing::Test {
    CTestServer server;
    SRegisters registers;
    std::unique_ptr<Link> link;

    void SetUp() override {
        ASSERT_NE(server.Port(), 0);
        server.SetHandler(registers.Handler());
    }
    void StartUp() {
        link = std::make_unique<Link>(Options(server.Port()));
        link->StartThreads();
        ASSERT_TRUE(WaitFor([&] { return link->IsConnected(); }));
    }
};

TEST_F(LinkSocketTest, ReadAndWriteSendTheDocumentedFrames) {
    StartUp();
    EXPECT_EQ(link->Reports(), (std::vector<Link::Report>{{1, 1}}));
    registers.Set(3, 0, 0xAA);
    registers.Set(3, 1, 0x55);
    uint8_t d[2] = {};
    ASSERT_TRUE(link->Read(31, 3, 2, d));
    EXPECT_EQ(Bytes(d, d + 2), (Bytes{0xAA, 0x55}));
    EXPECT_EQ(server.Received(), (Bytes{0xFF, 0xFE, 0xFD, 0xF8, 0x61, 0x66}));

    server.ClearReceived();
    const uint8_t w[1] = {0x10};
    ASSERT_TRUE(link->Write(31, 8, 1, w, 3));
    EXPECT_EQ(server.Received(), (Bytes{0xFF, 0xFE, 0xFD, 0xFB, 0x00, 0x10, 0x14}));
    EXPECT_EQ(registers.Get(8, 0), 0x10);

    uint8_t big[32];
    for (int i = 0; i < 32; ++i)
        big[i] = static_cast<uint8_t>(0xE0 + i);
    ASSERT_TRUE(link->Write(31, 15, 32, big, 3));
    uint8_t back[32] = {};
    ASSERT_TRUE(link->Read(31, 15, 32, back));
    EXPECT_EQ(0, std::memcmp(back, big, 32));
}

TEST_F(LinkSocketTest, BadAnswersFailTheRequestAndTheNextSucceeds) {
    StartUp();
    using Reply = CTestServer::Reply;
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        {"wrong sync", {{{0xFF, 0xFE, 0xFC, 1, 2}}}},
        {"short", {{{0xFF, 0xFE, 0xFD, 1}}}},
        // The data follows in a second chunk, later than the answer time-out: the answer is not
        // whole in time, and its rest is not taken for the next answer.
        {"split later than the time-out", {{{0xFF, 0xFE, 0xFD}, {1, 2}}, 1500}},
        {"garbage", {{{0x00, 0x13, 0x37, 0x42, 0x99, 0x01}}}},
    };
    // Every request is answered once; the server counts a reply only after sending it, which
    // can be after the link already has it, so the count is awaited as a total.
    int answered = server.Replies();
    for (const auto& c : cases) {
        server.SetHandler([&](const SBusRequest&) { return c.reply; });
        uint8_t d[2];
        EXPECT_FALSE(link->Read(31, 2, 2, d)) << c.name;
        ASSERT_TRUE(WaitFor([&] { return server.Replies() >= answered + 1; })) << c.name;
        server.SetHandler(registers.Handler());
        EXPECT_TRUE(link->Read(31, 2, 2, d)) << c.name << ": the link recovers";
        answered += 2;
    }
    const uint8_t w[1] = {1};
    server.SetHandler([](const SBusRequest&) { return CTestServer::Reply{{{0xFF, 0xFE, 0xFD, 0x00}}}; });
    EXPECT_FALSE(link->Write(31, 2, 1, w, 3)) << "a write needs the FF acknowledgement";
    server.SetHandler([](const SBusRequest&) { return CTestServer::Reply{}; });
    EXPECT_FALSE(link->Write(31, 2, 1, w, 3)) << "no answer";
    EXPECT_TRUE(link->IsConnected());
}

// A peer or a bridge may cut an answer anywhere: every cut of a read answer (the shortest and the
// longest read) and of a write acknowledgement is a good answer, and so is one sent byte by byte.
TEST_F(LinkSocketTest, AnAnswerCutAnywhereIsAGoodAnswer) {
    StartUp();
    uint8_t data[32];
    for (int i = 0; i < 32; ++i)
        data[i] = static_cast<uint8_t>(0xC0 + i);
    // Every way of sending the answer in pieces: cut in two at each position, then byte by byte.
    auto pieces = [](const Bytes& answer) {
        std::vector<std::vector<Bytes>> ways;
        for (size_t at = 1; at < answer.size(); ++at)
            ways.push_back({Bytes(answer.begin(), answer.begin() + static_cast<long>(at)),
                            Bytes(answer.begin() + static_cast<long>(at), answer.end())});
        std::vector<Bytes> bytewise;
        for (uint8_t b : answer)
            bytewise.push_back({b});
        ways.push_back(bytewise);
        return ways;
    };
    constexpr int kPauseMs = 3; // so that the link sees each piece on its own
    for (const uint8_t length : {uint8_t{1}, uint8_t{32}}) {
        for (const auto& way : pieces(CSocketFrame::BuildReadAnswer(data, length))) {
            SCOPED_TRACE(testing::Message() << "read of " << int(length) << ", " << way.size()
                                            << " pieces, the first " << way[0].size() << " bytes");
            server.SetHandler([&](const SBusRequest&) { return CTestServer::Reply{way, kPauseMs}; });
            uint8_t d[32] = {};
            ASSERT_TRUE(link->Read(31, 4, length, d));
            EXPECT_EQ(Bytes(d, d + length), Bytes(data, data + length));
        }
    }
    const uint8_t w[1] = {7};
    for (const auto& way : pieces(CSocketFrame::BuildWriteAnswer())) {
        SCOPED_TRACE(testing::Message()
                     << "write, " << way.size() << " pieces, the first " << way[0].size() << " bytes");
        server.SetHandler([&](const SBusRequest&) { return CTestServer::Reply{way, kPauseMs}; });
        EXPECT_TRUE(link->Write(31, 4, 1, w, 3));
    }
}

// Hazard: an answer that comes after its request timed out, taken for the next request's. The
// server holds its answer to the first request until the link has given up on it, then answers
// every later request at once with other bytes.
TEST_F(LinkSocketTest, LateAnswerIsNeverTakenForTheNextRequest) {
    const struct {
        const char* name;
        bool answerLate; // false: the first request is never answered at all
        int lateAnswerWaitMs;
    } cases[] = {
        // The wait for the late answer ends when it arrives; the bound only has to be generous.
        {"late answer", true, 20000},
        {"no answer", false, 50},
    };
    const Bytes late{0xAA, 0xAA}, current{0xBB, 0xBB};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> gaveUp{false};
        std::atomic<int> requests{0};
        server.SetHandler([&](const SBusRequest& r) {
            if (++requests > 1)
                return CTestServer::Reply{{CSocketFrame::BuildReadAnswer(current.data(), r.length)}};
            if (!c.answerLate)
                return CTestServer::Reply{};
            WaitFor([&] { return gaveUp.load(); });
            return CTestServer::Reply{{CSocketFrame::BuildReadAnswer(late.data(), r.length)}};
        });
        SLinkSocketOptions o = Options(server.Port(), 300);
        o.lateAnswerWaitMs = c.lateAnswerWaitMs;
        Link l(o);
        l.StartThreads();
        ASSERT_TRUE(WaitFor([&] { return l.IsConnected(); }));
        uint8_t d[2] = {};
        EXPECT_FALSE(l.Read(31, 2, 2, d)) << "the first request times out";
        gaveUp = true;
        for (int i = 0; i < 3; ++i) {
            uint8_t next[2] = {};
            ASSERT_TRUE(l.Read(31, 2, 2, next)) << i;
            EXPECT_EQ(Bytes(next, next + 2), current) << "request " << i + 2;
        }
    }
}

// Hazard: the answer to a request that failed comes even later than the wait for it, right
// ahead of the next request's answer, in a chunk of its own, in the same one, or cut across
// the two (a late answer of another length than the next).
TEST_F(LinkSocketTest, ALateAnswerRightAheadOfTheNextOneIsNotTakenForIt) {
    const Bytes late{0xAA, 0xAA, 0xAA, 0xAA}, current{0xBB, 0xBB};
    const Bytes lateAnswer = CSocketFrame::BuildReadAnswer(late.data(), 2);
    const Bytes currentAnswer = CSocketFrame::BuildReadAnswer(current.data(), 2);
    Bytes both = lateAnswer;
    both.insert(both.end(), currentAnswer.begin(), currentAnswer.end());
    const Bytes longLate = CSocketFrame::BuildReadAnswer(late.data(), 4);
    Bytes longBoth = longLate;
    longBoth.insert(longBoth.end(), currentAnswer.begin(), currentAnswer.end());
    const Bytes cutHead(longBoth.begin(), longBoth.begin() + 5),
        cutTail(longBoth.begin() + 5, longBoth.end());
    Bytes bothAndMore = both;
    bothAndMore.push_back(0xFF);
    // The first answer's start in time for it, its rest only ahead of the next answer.
    const Bytes lateStart(lateAnswer.begin(), lateAnswer.begin() + 3);
    Bytes lateRestAndCurrent(lateAnswer.begin() + 3, lateAnswer.end());
    lateRestAndCurrent.insert(lateRestAndCurrent.end(), currentAnswer.begin(), currentAnswer.end());
    const struct {
        const char* name;
        uint8_t firstLength;       // of the first request, whose answer comes late
        CTestServer::Reply first;  // what the first request gets in time
        CTestServer::Reply second; // what the second request gets
        bool answered;             // whether the second request can succeed at all
    } cases[] = {
        {"a chunk of its own", 2, {}, {{lateAnswer, currentAnswer}, 20}, true},
        {"the same chunk", 2, {}, {{both}}, true},
        {"cut after an answer's worth", 4, {}, {{cutHead, cutTail}, 20}, true},
        {"the rest of a cut answer", 2, {{lateStart}}, {{lateRestAndCurrent}}, true},
        // The late answer comes, but so do more bytes: which are this request's cannot be told.
        {"more than both", 2, {}, {{bothAndMore}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> requests{0};
        server.SetHandler([&](const SBusRequest&) {
            const int n = ++requests;
            if (n == 1)
                return c.first; // the (rest of) its answer comes with the next one
            return n == 2 ? c.second : CTestServer::Reply{{currentAnswer}};
        });
        SLinkSocketOptions o = Options(server.Port(), 300);
        o.lateAnswerWaitMs = 500; // generous: the pause between the two answers is far shorter
        Link l(o);
        l.StartThreads();
        ASSERT_TRUE(WaitFor([&] { return l.IsConnected(); }));
        uint8_t d[4] = {};
        EXPECT_FALSE(l.Read(31, 2, c.firstLength, d)) << "the first request times out";
        uint8_t second[2] = {};
        const bool ok = l.Read(31, 2, 2, second);
        EXPECT_EQ(ok, c.answered);
        if (ok) {
            EXPECT_EQ(Bytes(second, second + 2), current) << "never the late answer";
        }
        uint8_t third[2] = {};
        ASSERT_TRUE(l.Read(31, 2, 2, third));
        EXPECT_EQ(Bytes(third, third + 2), current);
    }
}

TEST_F(LinkSocketTest, ServerClosingMidExchangeTakesTheLinkDownAndItReconnects) {
    StartUp();
    server.SetHandler([](const SBusRequest&) { return CTestServer::Reply{{}, 0, true}; });
    uint8_t d[2];
    EXPECT_FALSE(link->Read(31, 1, 2, d));
    ASSERT_TRUE(WaitFor([&] { return link->CountReports(0) == 1; }));
    server.SetHandler(registers.Handler());
    ASSERT_TRUE(WaitFor([&] { return link->IsConnected() && link->CountReports(1) == 2; }));
    EXPECT_TRUE(link->Read(31, 1, 2, d));
    EXPECT_EQ(link->Reports(), (std::vector<Link::Report>{{1, 1}, {0, 1}, {1, 1}}));
}

TEST_F(LinkSocketTest, RefusedConnectionIsClosedAndRetried) {
    Link l(Options(server.Port()));
    l.SetAccept(false);
    l.StartThreads();
    ASSERT_TRUE(WaitFor([&] { return server.Connections() >= 3; }));
    EXPECT_FALSE(l.IsConnected());
    EXPECT_EQ(l.CountReports(0), 0u);
    uint8_t d[2];
    EXPECT_FALSE(l.Read(31, 1, 2, d)) << "no socket: nothing is sent";
}

TEST_F(LinkSocketTest, ArgumentsAreChecked) {
    StartUp();
    uint8_t d[33];
    EXPECT_FALSE(link->Read(31, 1, 0, d));
    EXPECT_FALSE(link->Read(31, 1, 33, d));
    EXPECT_FALSE(link->Read(31, 1, 1, nullptr));
    EXPECT_FALSE(link->Write(31, 1, 1, nullptr, 3));
    EXPECT_TRUE(server.Received().empty());
}

TEST_F(LinkSocketTest, StoppingAConnectedLinkReportsDownAndLeavesNoThread) {
    const int before = linktest::BaselineThreadCount();
    StartUp();
    link->StopThreads();
    EXPECT_EQ(link->Reports(), (std::vector<Link::Report>{{1, 1}, {0, 1}}));
    link.reset();
    EXPECT_TRUE(linktest::ThreadCountReturnsTo(before));
}

// Hazard: requests from several threads while the server hangs up; the chunk buffer, the
// socket handle and the connected flag are shared between them and the link's thread.
TEST_F(LinkSocketTest, ConcurrentRequestsWhileTheServerHangsUp) {
    StartUp();
    std::atomic<int> ok{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t)
        users.emplace_back([&] {
            uint8_t d[4];
            for (int i = 0; i < 1000 && !stop; ++i)
                ok += link->Read(31, 2, 4, d) ? 1 : 0;
        });
    const bool served = WaitFor([&] { return ok.load() > 10; });
    server.SetHandler([](const SBusRequest&) { return CTestServer::Reply{{}, 0, true}; });
    const bool down = WaitFor([&] { return link->CountReports(0) >= 1; });
    stop = true;
    for (auto& u : users)
        u.join();
    EXPECT_TRUE(served);
    EXPECT_TRUE(down);
}

TEST(LinkSocketLifecycle, NoServerAnywhereStopsPromptly) {
    // A port nobody listens on: bind one, then let it go.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    close(fd);

    const int before = linktest::BaselineThreadCount();
    {
        Link l(Options(ntohs(a.sin_port)));
        l.StartThreads();
        DelayMs(250); // a few refused attempts
        EXPECT_TRUE(l.Reports().empty());
        uint8_t d[2];
        EXPECT_FALSE(l.Read(31, 1, 2, d));
    }
    {
        SLinkSocketOptions o;
        o.enabled = false;
        CDeviceLinkSocket disabled(o);
        disabled.StartThreads();
        EXPECT_TRUE(linktest::ThreadCountReturnsTo(before));
    }
    EXPECT_TRUE(linktest::ThreadCountReturnsTo(before));
}
} // namespace
