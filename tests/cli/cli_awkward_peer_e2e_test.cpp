// jetvane-cli against awkward TCP peers in front of the virtual ECU: one that passes the answers
// on a byte at a time, and one that answers normally and then floods the link with bytes (the
// tool's waits stay bounded by --timeout, and an interrupt ends it, however fast bytes come).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "CliAgainstSim.h"
#include "links/SocketFrame.h"
#include "runtime/DelayMs.h"

namespace {

// A TCP peer in front of the virtual ECU: it passes every byte on (the answers one byte per
// send when bytewise) until Flood, then sends the tool answer-like bytes as fast as the tool
// takes them and passes nothing on, until destroyed.
class CProxy {
  public:
    explicit CProxy(uint16_t upstreamPort, bool bytewise = false)
        : m_upstreamPort(upstreamPort), m_bytewise(bytewise) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listen, 4) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~CProxy() {
        m_running = false;
        m_thread.join();
        ::close(m_listen);
    }
    CProxy(const CProxy&) = delete;
    CProxy& operator=(const CProxy&) = delete;

    std::string Link() const { return "tcp:127.0.0.1:" + std::to_string(m_port); }
    uint16_t Port() const { return m_port; }
    void Flood() { m_flooding = true; }

  private:
    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }

    void Run() {
        while (m_running) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = Loopback(m_upstreamPort);
            if (::connect(upstream, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                const int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                Serve(client, upstream);
            }
            ::close(upstream);
            ::close(client);
        }
    }

    void Serve(int client, int upstream) {
        // Answer-like bytes: sync, then zeros, over and over.
        std::vector<uint8_t> flood(64 * 1024, 0);
        for (size_t i = 0; i + CSocketFrame::kSyncBytes <= flood.size(); i += 32)
            std::copy(CSocketFrame::kSync, CSocketFrame::kSync + CSocketFrame::kSyncBytes,
                      flood.begin() + long(i));
        uint8_t buf[4096];
        while (m_running) {
            const bool flooding = m_flooding;
            pollfd p[2] = {{client, short(POLLIN | (flooding ? POLLOUT : 0)), 0}, {upstream, POLLIN, 0}};
            if (::poll(p, 2, 10) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0)
                    return; // the tool closed
                if (!flooding && ::send(upstream, buf, size_t(n), MSG_NOSIGNAL) != n)
                    return;
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = ::recv(upstream, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                for (ssize_t at = 0, step = m_bytewise ? 1 : n; !flooding && at < n; at += step)
                    if (::send(client, buf + at, size_t(step), MSG_NOSIGNAL) != step)
                        return;
            }
            if (flooding && (p[0].revents & POLLOUT) &&
                ::send(client, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN)
                return;
        }
    }

    const uint16_t m_upstreamPort;
    const bool m_bytewise;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_flooding{false};
    std::thread m_thread;
};

TEST(AwkwardPeer, AnswersPassedOnByteByByteAreGoodAnswers) {
    CliAgainstSim sim;
    CProxy proxy(sim.Ecu().TcpPort(), true);
    const SCliRun direct = sim.Run({"--json", "params"});
    ASSERT_EQ(direct.status, 0) << direct.err;
    const SCliRun params = RunCli({"--link", proxy.Link(), "--timeout", "20", "--json", "params"});
    ASSERT_EQ(params.status, 0) << params.err;
    EXPECT_EQ(params.JsonLines(), direct.JsonLines());
    const SCliRun status =
        RunCli({"--link", proxy.Link(), "--timeout", "20", "--json", "status", "--count", "2"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.JsonLines().size(), 2u);
}

// A virtual ECU behind a flooding proxy, for runs of `status` that the proxy floods once the ECU
// has served whole status passes to it.
struct FloodedStatus : ::testing::Test {
    CliAgainstSim sim;
    std::unique_ptr<CProxy> proxy;

    void SetUp() override {
        proxy = std::make_unique<CProxy>(sim.Ecu().TcpPort());
        ASSERT_NE(proxy->Port(), 0);
    }

    // Waits until the ECU has served whole status passes through the proxy (three thrust reads:
    // the first pass is complete and the tool has had the whole of the second to print it).
    bool WaitForPasses() {
        constexpr uint8_t kThrustRegister = 5;
        const uint64_t first = sim.Ecu().Trace().NextIndex();
        const uint64_t start = TickMs();
        for (;;) {
            int thrustReads = 0;
            for (const auto& e : sim.Ecu().Trace().Since(first))
                thrustReads += e.link == ESimLink::Tcp && !e.write && e.reg == kThrustRegister && e.answered;
            if (thrustReads >= 3)
                return true;
            if (TickMs() - start > 30000)
                return false;
            DelayMs(2);
        }
    }
};

TEST_F(FloodedStatus, EndsWithinItsTimeOut) {
    constexpr int kTimeoutSeconds = 3;
    bool flooded = false;
    uint64_t floodStartMs = 0;
    SCliRunOptions o;
    o.timeoutSeconds = 30;
    o.whileRunning = [&](int) {
        flooded = WaitForPasses();
        floodStartMs = TickMs();
        proxy->Flood();
    };
    const SCliRun r = RunCli({"--link", proxy->Link(), "--timeout", std::to_string(kTimeoutSeconds), "--json",
                              "status", "--count", "100"},
                             o);
    const uint64_t endMs = TickMs();
    ASSERT_TRUE(flooded) << "no status pass reached the peer\n" << r.err;
    EXPECT_EQ(r.status, 1) << "a failure, not a hang\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << "the failure is explained";
    EXPECT_GE(r.JsonLines().size(), 1u) << "the passes before the flood are printed";
    EXPECT_LE(endMs - floodStartMs, uint64_t(kTimeoutSeconds + 1) * 1000) << "the stall bound is --timeout";
}

// Every wait of the tool ends at an interrupt: inside a flood, and in the pause between passes.
TEST_F(FloodedStatus, EndsWithinASecondOfAnInterrupt) {
    const struct {
        const char* name;
        int signal;
        bool flood;
        std::vector<std::string> more; // arguments of status
    } cases[] = {
        {"SIGINT in a flood", SIGINT, true, {}},
        {"SIGTERM in a flood", SIGTERM, true, {}},
        {"SIGINT between passes", SIGINT, false, {"--interval-ms", "60000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy = std::make_unique<CProxy>(sim.Ecu().TcpPort());
        bool served = false;
        uint64_t signalMs = 0;
        SCliRunOptions o;
        o.timeoutSeconds = 30;
        o.whileRunning = [&](int pid) {
            served = WaitForPasses();
            if (c.flood)
                proxy->Flood();
            DelayMs(500); // the tool is well inside the flood, or the pause
            signalMs = TickMs();
            ::kill(pid, c.signal);
        };
        // A time-out far beyond the test's bounds: only the interrupt can end the run in time.
        std::vector<std::string> args{"--link", proxy->Link(), "--timeout", "60", "status", "--count", "100"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const SCliRun r = RunCli(args, o);
        const uint64_t endMs = TickMs();
        ASSERT_TRUE(served) << "no status pass reached the peer\n" << r.err;
        EXPECT_EQ(r.status, 1) << "the tool ended by itself, with a failure\n" << r.err;
        EXPECT_LE(endMs - signalMs, 1000u);
    }
}

} // namespace
