// The serial link end to end over a pseudo-terminal: the test holds the master side and plays
// the adapter and the device behind it; the link opens the slave side as its port.
#include "links/DeviceLinkUart.h"

#include "LinkTestSupport.h"
#include "links/SysfsTty.h"
#include "links/UartFrame.h"
#include "links/UartUnframer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {
using linktest::TRecordingLink;
using linktest::WaitFor;
using Link = TRecordingLink<CDeviceLinkUart>;
using Bytes = std::vector<uint8_t>;

// The device: unframes requests from the master side and answers through a handler, which
// returns the raw bytes to put on the line (empty: stay silent).
class CPtyDevice {
  public:
    using Handler = std::function<Bytes(const SBusRequest&, uint8_t sequence)>;

    // The pseudo-terminal slave can only be opened once grantpt and unlockpt have succeeded. If a
    // step fails, m_slave stays empty, which the fixture's SetUp checks before a test begins. The
    // thread starts last, when the master and the slave path are settled.
    CPtyDevice() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = ptsname(m_master);
        m_thread = std::thread([this] { Run(); });
    }
    // Joins before closing the master, so Run never polls a descriptor that has been closed here.
    // A test that already called CloseMaster is fine: the second call finds -1 and does nothing.
    ~CPtyDevice() {
        m_running = false;
        m_thread.join();
        CloseMaster();
    }

    const std::string& SlavePath() const { return m_slave; }
    void SetHandler(Handler h) {
        std::lock_guard<std::mutex> g(m_lock);
        m_handler = std::move(h);
    }
    // Every raw byte the link sent.
    Bytes Wire() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_wire;
    }
    // One entry for each request that parsed, in order of arrival, so a retry shows up as a
    // further entry.
    std::vector<uint8_t> Sequences() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_sequences;
    }
    int Requests() const {
        std::lock_guard<std::mutex> g(m_lock);
        return static_cast<int>(m_sequences.size());
    }
    // Clears the sequences along with the raw bytes, so Requests() counts from zero again.
    void ClearWire() {
        std::lock_guard<std::mutex> g(m_lock);
        m_wire.clear();
        m_sequences.clear();
    }
    // Answers go out in two halves this far apart (0: whole).
    void SetSplitDelay(int ms) { m_splitDelayMs = ms; }
    // The adapter disappears: the link's port hangs up.
    void CloseMaster() {
        // The exchange lets just one caller close the descriptor, whether that is a handler on the
        // device thread or the destructor. It takes no lock, so a handler may call it in the
        // middle of an exchange.
        const int fd = m_master.exchange(-1);
        if (fd >= 0)
            close(fd);
    }

    // Gives the finished line bytes, stuffed and delimited. A read answer takes r.length bytes
    // from data; a write answer carries only the sequence number and leaves data unused.
    static Bytes Answer(const SBusRequest& r, uint8_t seq, const uint8_t* data) {
        const Bytes f =
            r.write ? CUartFrame::BuildWriteAnswer(seq) : CUartFrame::BuildReadAnswer(seq, data, r.length);
        return CUartFrame::Stuff(f.data(), f.size());
    }

  private:
    void Run() {
        CUartUnframer unframer(CUartFrame::kRequestStart);
        uint8_t buf[512];
        while (m_running) {
            const int fd = m_master.load();
            // After CloseMaster the thread idles here until the destructor clears m_running.
            if (fd < 0) {
                DelayMs(5);
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            // The 10 ms limit keeps the loop looking at m_running on a quiet line. With no slave
            // open, poll returns at once with POLLHUP, so the pause below is what stops the loop
            // from spinning.
            if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) {
                if (p.revents & POLLHUP)
                    DelayMs(5); // no slave open yet
                continue;
            }
            const ssize_t n = read(fd, buf, sizeof buf);
            // Bytes go to the unframer one at a time, so a frame may span several reads and one
            // read may hold several frames. A failed read gives a negative n and the loop body is
            // skipped.
            for (ssize_t i = 0; i < n; ++i) {
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    m_wire.push_back(buf[i]);
                }
                if (!unframer.Feed(buf[i]))
                    continue;
                SBusRequest r;
                uint8_t seq = 0;
                if (!CUartFrame::ParseRequest(unframer.Frame(), unframer.FrameLength(), r, seq))
                    continue;
                Handler h;
                {
                    // The sequence is recorded before the answer goes out, so a test whose request
                    // has been answered will find it in Sequences(). The handler is copied and
                    // then called without the lock, since it may sleep for over a second while the
                    // test calls SetHandler or Wire.
                    std::lock_guard<std::mutex> g(m_lock);
                    m_sequences.push_back(seq);
                    h = m_handler;
                }
                const Bytes out = h ? h(r, seq) : Bytes{};
                // With a split delay, 9 bytes go out as 4 and then 5. A single byte gives an empty
                // first half, which Send skips.
                const size_t first = m_splitDelayMs > 0 ? out.size() / 2 : out.size();
                Send(out.data(), first);
                if (first < out.size()) {
                    DelayMs(static_cast<uint32_t>(m_splitDelayMs.load()));
                    Send(out.data() + first, out.size() - first);
                }
            }
        }
    }

    void Send(const uint8_t* bytes, size_t n) {
        // Loaded afresh because the handler may have closed the master since Run read it; the
        // answer is then dropped.
        const int fd = m_master.load();
        if (n > 0 && fd >= 0 && write(fd, bytes, n) < 0)
            return;
    }

    std::atomic<int> m_master{-1};
    std::string m_slave;
    std::atomic<bool> m_running{true};
    std::atomic<int> m_splitDelayMs{0};
    // Guards m_handler, m_wire and m_sequences, which the test and the device thread share. The
    // descriptor, the running flag and the split delay are atomics instead.
    mutable std::mutex m_lock;
    Handler m_handler;
    Bytes m_wire;
    std::vector<uint8_t> m_sequences;
    std::thread m_thread;
};

// The register file as the adapter's device speaks it.
struct SRegisters : linktest::CTestRegisters {
    // The returned handler keeps a pointer to this object, so the registers must outlive its use
    // by the device.
    CPtyDevice::Handler Handler() {
        return [this](const SBusRequest& r, uint8_t seq) {
            const auto reg = Exchange(r);
            return CPtyDevice::Answer(r, seq, reg.data());
        };
    }
};

SLinkUartOptions Options(const std::string& path, int answerTimeoutMs = 1000) {
    SLinkUartOptions o;
    o.portPath = path;
    o.answerTimeoutMs = answerTimeoutMs; // generous: the peer is a test thread on a busy machine
    return o;
}

struct LinkUartTest : ::testing::Test {
    CPtyDevice device;
    SRegisters registers;
    // Declared last and so destroyed first: the link stops while the device and the registers
    // still exist.
    std::unique_ptr<Link> link;

    void SetUp() override {
        ASSERT_FALSE(device.SlavePath().empty());
        device.SetHandler(registers.Handler());
    }
    // Returns once the link's own thread has opened the port, since a request made before that
    // would fail for want of a port.
    void StartUp(int answerTimeoutMs = 1000) {
        link = std::make_unique<Link>(Options(device.SlavePath(), answerTimeoutMs));
        link->StartThreads();
        ASSERT_TRUE(WaitFor([&] { return link->IsPortOpen(); }));
    }
};

TEST_F(LinkUartTest, ReadSendsTheDocumentedFrame) {
    StartUp();
    // The first number of a report is 1 for up and 0 for down, the same value CountReports takes.
    EXPECT_EQ(link->Reports(), (std::vector<Link::Report>{{1, 2}}));
    registers.Set(0, 0, 0xDE);
    registers.Set(0, 3, 0x7E); // stuffed in the answer
    uint8_t d[4] = {};
    ASSERT_TRUE(link->Read(31, 0, 4, d));
    EXPECT_EQ(Bytes(d, d + 4), (Bytes{0xDE, 0, 0, 0x7E}));
    // The wire has not been cleared since the port opened, so this also shows that opening sent
    // nothing and that one try was enough.
    EXPECT_EQ(device.Wire(), (Bytes{0x7E, 0xC7, 0x01, 0x00, 0x03, 0x05, 0xF8, 0x03, 0x04, 0x7E}));
}

TEST_F(LinkUartTest, WriteStuffsAndTheDeviceReadsItBack) {
    StartUp();
    // The payload holds 7E, the frame delimiter, and 7D, which must be stuffed as well.
    const uint8_t w[5] = {0x7E, 0x7D, 0x10, 0x7E, 0x5E};
    ASSERT_TRUE(link->Write(31, 8, 5, w, 3));
    const Bytes wire = device.Wire();
    // The expected frame is built with sequence number 1 because this is the link's first request.
    // Matching the whole wire also rules out a second try.
    const Bytes frame = CUartFrame::BuildRequest(
        [&] {
            SBusRequest r;
            r.busAddress = 31;
            r.reg = 8;
            r.write = true;
            r.length = 5;
            std::memcpy(r.data, w, 5);
            return r;
        }(),
        1);
    EXPECT_EQ(wire, CUartFrame::Stuff(frame.data(), frame.size()));
    EXPECT_EQ(std::count(wire.begin(), wire.end(), 0x7E), 2) << "only the delimiters go out as 7E";
    // Reading the register back sends the same bytes through stuffing in the other direction, from
    // the device to the link.
    uint8_t back[5] = {};
    ASSERT_TRUE(link->Read(31, 8, 5, back));
    EXPECT_EQ(Bytes(back, back + 5), Bytes(w, w + 5));
}

TEST_F(LinkUartTest, SequenceRunsThroughEveryValue) {
    StartUp();
    uint8_t d[2];
    // 300 requests: the sequence passes 7D, 7E (stuffed) and wraps past FF.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(link->Read(31, 1, 2, d)) << i;
    const auto seqs = device.Sequences();
    // Exactly 300 entries means no request needed a second try, which would have used up a number
    // and shifted the rest.
    ASSERT_EQ(seqs.size(), 300u);
    // The cast follows the wrap: index 254 expects FF, index 255 expects 0 and index 256 expects
    // 1, so zero is used like any other value.
    for (size_t i = 0; i < seqs.size(); ++i)
        EXPECT_EQ(seqs[i], static_cast<uint8_t>(i + 1));
}

TEST_F(LinkUartTest, OtherSequenceIsRejectedAndTheSecondTryUsesTheNext) {
    StartUp();
    std::atomic<int> calls{0};
    // The request with sequence 1 is answered with 6 and refused; the retry carries 2 and is
    // answered with 2. The data is the same both times, so only the number can be the reason for
    // the refusal.
    device.SetHandler([&](const SBusRequest& r, uint8_t seq) {
        const uint8_t data[32] = {0x42};
        // First answer: right checksum, wrong sequence number.
        return CPtyDevice::Answer(r, calls++ == 0 ? static_cast<uint8_t>(seq + 5) : seq, data);
    });
    uint8_t d[1] = {};
    ASSERT_TRUE(link->Read(31, 1, 1, d));
    EXPECT_EQ(d[0], 0x42);
    EXPECT_EQ(device.Sequences(), (std::vector<uint8_t>{1, 2}));
}

TEST_F(LinkUartTest, ALateAnswerToTheFirstTryIsPassedOverAndTheSecondTryIsAnswered) {
    // The timing matters: the first try is given up at about 1000 ms and the second is sent, but
    // the device thread sleeps until 1300 ms. It then answers both in turn, well before the second
    // try runs out at about 2000 ms.
    StartUp(1000);
    std::atomic<int> calls{0};
    device.SetHandler([&](const SBusRequest& r, uint8_t seq) {
        // The first answer comes after the link has given up on it and sent the second try.
        if (calls++ == 0)
            DelayMs(1300);
        // The data names the try it answers: 41 for sequence 1 and 42 for sequence 2.
        const uint8_t data[32] = {static_cast<uint8_t>(0x40 + seq)};
        return CPtyDevice::Answer(r, seq, data);
    });
    uint8_t d[1] = {};
    ASSERT_TRUE(link->Read(31, 1, 1, d));
    EXPECT_EQ(d[0], 0x42) << "the second try's own answer, not the late one";
    EXPECT_EQ(device.Sequences(), (std::vector<uint8_t>{1, 2}));
}

// One way for the device to answer badly. The function returns raw line bytes, so a case can
// damage the frame before stuffing or send nothing at all.
struct BadAnswerCase {
    const char* name;
    std::function<Bytes(const SBusRequest&, uint8_t)> answer;
};

TEST_F(LinkUartTest, BadAnswersFailTheRequestAndTheLinkRecovers) {
    StartUp();
    const uint8_t data[32] = {1, 2, 3, 4};
    const BadAnswerCase cases[] = {
        {"silent", [](const SBusRequest&, uint8_t) { return Bytes{}; }},
        {"wrong checksum",
         [&](const SBusRequest& r, uint8_t s) {
             Bytes f = CUartFrame::BuildReadAnswer(s, data, r.length);
             // Damaged before stuffing, so the frame still arrives whole and delimited and only
             // its last byte is wrong.
             f.back() ^= 0x55;
             return CUartFrame::Stuff(f.data(), f.size());
         }},
        {"wrong length byte",
         [&](const SBusRequest&, uint8_t s) {
             // A well-formed answer with 3 data bytes where the request asked for 4, so its
             // checksum gives no ground for refusing it.
             Bytes f = CUartFrame::BuildReadAnswer(s, data, 3);
             return CUartFrame::Stuff(f.data(), f.size());
         }},
        {"cut short",
         [&](const SBusRequest& r, uint8_t s) {
             Bytes f = CUartFrame::BuildReadAnswer(s, data, r.length);
             // Two bytes are dropped before stuffing, so the short frame still ends in a delimiter
             // and the receiver sees it as complete.
             f.resize(f.size() - 2);
             return CUartFrame::Stuff(f.data(), f.size());
         }},
        {"not an answer",
         [&](const SBusRequest& r, uint8_t s) {
             Bytes f = CUartFrame::BuildReadAnswer(s, data, r.length);
             f[0] = 0x39;
             return CUartFrame::Stuff(f.data(), f.size());
         }},
    };
    for (const auto& c : cases) {
        // Clears the count left by the previous case, including its recovery read, so that the
        // check below sees only this case's tries.
        device.ClearWire();
        device.SetHandler(c.answer);
        uint8_t d[4] = {};
        EXPECT_FALSE(link->Read(31, 2, 4, d)) << c.name;
        EXPECT_EQ(device.Requests(), 2) << c.name << ": two tries";
        device.SetHandler(registers.Handler());
        EXPECT_TRUE(link->Read(31, 2, 4, d)) << c.name << ": the next request succeeds";
    }
    // Bad answers fail single requests; they must not make the link close its port.
    EXPECT_TRUE(link->IsPortOpen());
}

TEST_F(LinkUartTest, SplitAnswersAreReassembled) {
    StartUp();
    // The 30 ms gap is far below the answer timeout of 1000 ms, so a split answer still arrives in
    // time.
    device.SetSplitDelay(30); // the receiver collects a frame across reads
    registers.Set(3, 2, 0x99);
    uint8_t d[3] = {};
    ASSERT_TRUE(link->Read(31, 3, 3, d));
    EXPECT_EQ(d[2], 0x99);
    const uint8_t w[1] = {7};
    EXPECT_TRUE(link->Write(31, 3, 1, w, 0));
}

TEST_F(LinkUartTest, GarbageOnTheLineNeverHangsTheLink) {
    // A short timeout keeps the test quick: a round that gets no usable answer can cost two tries,
    // about 400 ms instead of 2 seconds.
    StartUp(200);
    // The fixed seed makes the generator yield the same stream on each run.
    std::mt19937 rng(1234);
    for (int round = 0; round < 10; ++round) {
        device.SetHandler([&](const SBusRequest& r, uint8_t s) {
            // Between 64 and 263 random bytes, which may contain delimiters and so open or end
            // frames at arbitrary places.
            Bytes out(64 + rng() % 200);
            for (auto& b : out)
                b = static_cast<uint8_t>(rng());
            // About half of the answers have a good one behind the garbage, so a request may
            // succeed or fail here and the result is not checked.
            if (rng() % 2) {
                const Bytes good = registers.Handler()(r, s);
                out.insert(out.end(), good.begin(), good.end());
            }
            return out;
        });
        uint8_t d[8];
        (void)link->Read(31, 4, 8, d); // may fail; must return
    }
    device.SetHandler(registers.Handler());
    // Garbage may leave the receiver inside a frame; the next requests resynchronise it.
    uint8_t d[8];
    EXPECT_TRUE(WaitFor([&] { return link->Read(31, 4, 8, d); }));
}

TEST_F(LinkUartTest, AdapterGoneTakesTheLinkDown) {
    StartUp();
    // The handler closes the master on the device thread while the link waits for its answer, so
    // the link meets a hang-up and not just silence.
    device.SetHandler([&](const SBusRequest&, uint8_t) {
        device.CloseMaster(); // mid-exchange
        return Bytes{};
    });
    uint8_t d[2];
    EXPECT_FALSE(link->Read(31, 1, 2, d));
    // The link notices the loss on its own thread, so both the closed port and the down report are
    // awaited.
    ASSERT_TRUE(WaitFor([&] { return !link->IsPortOpen() && link->CountReports(0) == 1; }));
    EXPECT_FALSE(link->Read(31, 1, 2, d)) << "no port: fails at once";
    EXPECT_EQ(link->Reports(), (std::vector<Link::Report>{{1, 2}, {0, 2}}));
}

TEST_F(LinkUartTest, RefusedLinkClosesThePortAndTriesAgain) {
    Link l(Options(device.SlavePath()));
    l.SetAccept(false);
    l.StartThreads();
    // An attempt is reported as up even when it is refused, so a second such report proves that
    // the link closed the port and tried again.
    ASSERT_TRUE(WaitFor([&] { return l.CountReports(1) >= 2; }));
    EXPECT_FALSE(l.IsPortOpen());
    uint8_t d[2];
    EXPECT_FALSE(l.Read(31, 1, 2, d));
    // A link that was never accepted was never up, so closing its port must not be reported as
    // going down.
    EXPECT_EQ(l.CountReports(0), 0u);
}

TEST_F(LinkUartTest, PortIsOpenedExclusively) {
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser passes an exclusive tty lock";
    StartUp();
    // The link already holds the slave, so this open has to fail and explain itself in why.
    CSerialPort second;
    std::string why;
    EXPECT_FALSE(second.Open(device.SlavePath(), CDeviceLinkUart::kBaud, &why));
    EXPECT_FALSE(why.empty());
}

TEST_F(LinkUartTest, StoppingAnUpLinkReportsDownAndLeavesNoThread) {
    // The fixture's device thread is already running and belongs to the baseline, so only the
    // link's threads have to go away.
    const int before = linktest::BaselineThreadCount();
    StartUp();
    // Destroyed without a call to StopThreads, so the destructor itself has to end the threads.
    link.reset();
    EXPECT_TRUE(linktest::ThreadCountReturnsTo(before));
}

TEST(LinkUartLifecycle, NoAdapterAnywhereStopsPromptly) {
    // Each scope below ends while its link has no port, so the destructor must stop a link that is
    // still looking for one.
    const int before = linktest::BaselineThreadCount();
    {
        CDeviceLinkUart searching; // sysfs search; no adapter on this machine
        searching.StartThreads();
        DelayMs(20);
    }
    {
        CDeviceLinkUart missing(Options("/dev/pts/does-not-exist"));
        missing.StartThreads();
        DelayMs(20);
    }
    {
        SLinkUartOptions o;
        o.enabled = false;
        CDeviceLinkUart disabled(o);
        disabled.StartThreads();
        // Checked while the disabled link still exists: StartThreads must not have left a thread
        // running, which is more than cleaning up at destruction.
        EXPECT_TRUE(linktest::ThreadCountReturnsTo(before));
    }
    EXPECT_TRUE(linktest::ThreadCountReturnsTo(before));
}

TEST(SerialPort, NotATerminalFailsWithAReason) {
    CSerialPort port;
    std::string why;
    // The null device can be opened but is no terminal, so the failure comes after the open. The
    // reason must name the path and the port must not stay open.
    EXPECT_FALSE(port.Open("/dev/null", CDeviceLinkUart::kBaud, &why));
    EXPECT_NE(why.find("/dev/null"), std::string::npos) << why;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.Open("/nonexistent/ttyACM9", CDeviceLinkUart::kBaud, &why));
    EXPECT_FALSE(why.empty());
}

TEST(SerialPort, PseudoTerminalTakesTheRateAndRawMode) {
    CPtyDevice device;
    CSerialPort port;
    std::string why;
    ASSERT_TRUE(port.Open(device.SlavePath(), CDeviceLinkUart::kBaud, &why)) << why;
    uint8_t buf[4];
    // Read returns 0 when nothing arrived and a negative value for a hang-up; callers depend on
    // the difference.
    EXPECT_EQ(port.Read(buf, sizeof buf, 1), 0) << "nothing waiting";
    // A terminal's usual output processing would turn the line feed into 0D 0A, making three bytes
    // on the wire instead of two.
    const uint8_t crlf[2] = {0x0D, 0x0A}; // raw: no translation, no echo
    EXPECT_TRUE(port.Write(crlf, 2, 100));
    ASSERT_TRUE(WaitFor([&] { return device.Wire().size() == 2; }));
    EXPECT_EQ(device.Wire(), (Bytes{0x0D, 0x0A}));
}

// The link discards what the line holds before every request, while its receiver waits on the
// line: a discard between the receiver's wake-up and its read leaves a raw line with nothing to
// read, which is no hang-up. Only the adapter going away is.
TEST(SerialPort, InputDiscardedWhileReadingIsNoHangUp) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    CSerialPort port;
    std::string why;
    ASSERT_TRUE(port.Open(ptsname(master), CDeviceLinkUart::kBaud, &why)) << why;
    std::atomic<bool> done{false};
    // Discards each byte right after writing it, from another thread than the reader's, so that
    // some reads are woken for a byte that is gone by the time they look.
    std::thread sender([&] {
        const uint8_t byte = 0x55;
        while (!done)
            if (write(master, &byte, 1) == 1)
                port.Flush();
    });
    constexpr int kReads = 2000;
    int hangUps = 0, reads = 0;
    uint8_t buf[64];
    // Stops at the first hang-up, so the count in the failure message tells how many reads it
    // took.
    for (; reads < kReads && hangUps == 0; ++reads)
        if (port.Read(buf, sizeof buf, 10) < 0)
            ++hangUps;
    // The sender must finish before the master is closed, because it still writes to that
    // descriptor.
    done = true;
    sender.join();
    EXPECT_EQ(hangUps, 0) << "a hang-up seen after " << reads << " reads";
    close(master);
    EXPECT_TRUE(WaitFor([&] { return port.Read(buf, sizeof buf, 10) < 0; })) << "the adapter went away";
}

TEST(SysfsTty, FindsPortsByTheUsbIdsOfTheirAncestor) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's tree, and a leftover
    // tree under the same name is removed first.
    const fs::path root = fs::temp_directory_path() / ("jv-sysfs-" + std::to_string(getpid()));
    fs::remove_all(root);
    auto put = [](const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text << "\n";
    };
    // The ids sit on the device directory, while the tty's device link points to the interface
    // directory below it. The search therefore has to resolve the link and climb to find them.
    const fs::path usb = root / "devices/usb1/1-1";
    put(usb / "idVendor", "16c0");
    put(usb / "idProduct", "06f6");
    fs::create_directories(usb / "1-1:1.0/tty/ttyACM0");
    const fs::path other = root / "devices/usb1/1-2";
    put(other / "idVendor", "16c0");
    // Differs from the wanted product id by one and has the same vendor, so a match on the vendor
    // alone would wrongly return ttyUSB3.
    put(other / "idProduct", "06f5");
    fs::create_directories(other / "1-2:1.0/ttyUSB3");
    fs::create_directories(root / "class/tty/ttyACM0");
    fs::create_directories(root / "class/tty/ttyUSB3");
    fs::create_directories(root / "class/tty/tty1"); // no device behind it
    fs::create_symlink(usb / "1-1:1.0", root / "class/tty/ttyACM0/device");
    fs::create_symlink(other / "1-2:1.0", root / "class/tty/ttyUSB3/device");
    put(root / "dev/ttyACM0", "");
    put(root / "dev/ttyUSB3", "");

    // The id files hold hexadecimal text, so "16c0" has to match 0x16C0. Both root directories are
    // passed in, which keeps the machine's own ports out of the result.
    const auto ports =
        CSysfsTty::FindPorts(0x16C0, 0x06F6, (root / "class/tty").string(), (root / "dev").string());
    EXPECT_EQ(ports, (std::vector<std::string>{(root / "dev/ttyACM0").string()}));
    fs::remove_all(root);
}
} // namespace
