// The real client links and the real bus against the virtual ECU, over each transport.
#include "SimFixture.h"

#include "links/DeviceLinkHID.h"
#include "links/DeviceLinkSocket.h"
#include "links/DeviceLinkUart.h"
#include "sim/SimRegisterDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
constexpr uint8_t kAddr = 31;
constexpr int kLinkUpTimeoutMs = 10000;
// The links make a single try per call (the serial link two); callers retry, as the bus does.
constexpr int kCallTries = 20;

// Register 6 keeps what was written to it; register 7 answers 0xA0 + i.
class CScratchApp : public CSimRegisterDevice {
  public:
    bool OnWrite(uint8_t reg, const uint8_t* data, int len) override {
        std::lock_guard<std::mutex> g(m_lock);
        // Register 6 is the only writable one; a write to register 7 is refused too.
        if (reg != 6)
            return false;
        m_six.assign(data, data + len);
        return true;
    }
    bool OnRead(uint8_t reg, uint8_t* out, int len) override {
        std::lock_guard<std::mutex> g(m_lock);
        // A read must ask for as many bytes as were last written. Any other length falls through
        // to the register 7 test and is refused, as is a read before the first write.
        if (reg == 6 && static_cast<size_t>(len) == m_six.size()) {
            std::memcpy(out, m_six.data(), m_six.size());
            return true;
        }
        if (reg != 7)
            return false;
        for (int i = 0; i < len; ++i)
            out[i] = static_cast<uint8_t>(0xA0 + i);
        return true;
    }

  private:
    std::mutex m_lock;
    std::vector<uint8_t> m_six;
};

// The three client links behind one face: up/down, read, write.
class CAnyLink {
  public:
    virtual ~CAnyLink() = default;
    virtual bool Read(uint8_t reg, uint8_t len, uint8_t* out) = 0;
    virtual bool Write(uint8_t reg, uint8_t len, const uint8_t* in) = 0;
    // Set from a callback of the link and polled by the test, hence atomic. It belongs to the base
    // class, so it exists before the derived class builds its m_link and outlives it; the link
    // holds a reference to it.
    std::atomic<bool> up{false};
};

// Wraps any of the client link classes and turns its OnLinkChanged callback into the up flag.
// Being a template, it needs only one override for all three links.
template <typename Link> class CAccepting : public Link {
  public:
    template <typename Options> CAccepting(const Options& o, std::atomic<bool>& up) : Link(o), m_up(up) {}
    // The threads must stop while this part of the object still exists. Otherwise a late callback
    // could run after the override and its m_up reference are gone.
    ~CAccepting() { this->StopThreads(); }
    int OnLinkChanged(int connected, int) override {
        m_up.store(connected != 0);
        return 1;
    }

  private:
    std::atomic<bool>& m_up;
};

class CSocketLink : public CAnyLink {
  public:
    // The threads start in the constructor body, when m_link is complete, so a callback already
    // reaches the override in CAccepting. Options is static and can therefore run before any
    // member of this class exists.
    explicit CSocketLink(uint16_t port) : m_link(Options(port), up) { m_link.StartThreads(); }
    bool Read(uint8_t reg, uint8_t len, uint8_t* out) override { return m_link.Read(kAddr, reg, len, out); }
    bool Write(uint8_t reg, uint8_t len, const uint8_t* in) override {
        return m_link.Write(kAddr, reg, len, in, 3);
    }

  private:
    static SLinkSocketOptions Options(uint16_t port) {
        SLinkSocketOptions o;
        o.port = port;
        // A loaded machine (sanitizers) can take longer than the production 10 ms.
        o.answerTimeoutMs = 500;
        return o;
    }
    CAccepting<CDeviceLinkSocket> m_link;
};

class CUartLink : public CAnyLink {
  public:
    explicit CUartLink(const std::string& path) : m_link(Options(path), up) { m_link.StartThreads(); }
    bool Read(uint8_t reg, uint8_t len, uint8_t* out) override { return m_link.Read(kAddr, reg, len, out); }
    bool Write(uint8_t reg, uint8_t len, const uint8_t* in) override {
        return m_link.Write(kAddr, reg, len, in, 0);
    }

  private:
    static SLinkUartOptions Options(const std::string& path) {
        SLinkUartOptions o;
        o.portPath = path;
        // The same generous answer timeout as on the socket link, for the same reason.
        o.answerTimeoutMs = 500;
        return o;
    }
    CAccepting<CDeviceLinkUart> m_link;
};

// The HID link reports success as 0, unlike the other two, whose result is used directly as
// success. The comparisons with 0 below translate this to the common bool.
class CHidLink : public CAnyLink {
  public:
    explicit CHidLink(CHidBackend* backend) : m_link(Options(backend), up) { m_link.StartThreads(); }
    bool Read(uint8_t reg, uint8_t len, uint8_t* out) override {
        return m_link.Read(kAddr, reg, len, out) == 0;
    }
    bool Write(uint8_t reg, uint8_t len, const uint8_t* in) override {
        return m_link.Write(kAddr, reg, len, in, 0) == 0;
    }

  private:
    static SLinkHIDOptions Options(CHidBackend* backend) {
        SLinkHIDOptions o;
        o.backend = backend;
        return o;
    }
    CAccepting<CDeviceLinkHID> m_link;
};

// The virtual ECU must have been started: the TCP port is chosen by the system, as Only asks for
// port 0, and the terminal path belongs to the running device. The final return is reached only by
// a value outside the three kinds.
std::unique_ptr<CAnyLink> MakeLink(ESimFixtureLink kind, CVirtualECU& ecu) {
    switch (kind) {
    case ESimFixtureLink::Tcp:
        return std::make_unique<CSocketLink>(ecu.TcpPort());
    case ESimFixtureLink::Pty:
        return std::make_unique<CUartLink>(ecu.PtySlavePath());
    case ESimFixtureLink::Hid:
        return std::make_unique<CHidLink>(ecu.HidBackend());
    }
    return nullptr;
}

// Calls fn up to 20 times and stops at the first success. A lambda that writes and then reads is
// repeated as a whole.
template <typename Fn> bool Retry(Fn fn) {
    for (int i = 0; i < kCallTries; ++i)
        if (fn())
            return true;
    return false;
}

// Enables one transport and switches the other two off, so a test cannot succeed over the wrong
// one.
SVirtualECUOptions Only(ESimFixtureLink kind) {
    SVirtualECUOptions o;
    o.tcp = kind == ESimFixtureLink::Tcp;
    o.tcpPort = 0;
    o.pty = kind == ESimFixtureLink::Pty;
    o.hid = kind == ESimFixtureLink::Hid;
    return o;
}

const ESimFixtureLink kAllLinks[] = {ESimFixtureLink::Tcp, ESimFixtureLink::Pty, ESimFixtureLink::Hid};

// Fills the image with a pattern that repeats only after 256 bytes, so a lost or misplaced block
// shows up in the comparison. Byte 20, for example, is 261 cut to 8 bits, which is 5.
std::vector<uint8_t> MakeImage(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 13 + 1);
    // The new application's version travels in the image.
    const uint8_t marker[7] = {'J', 'V', 'F', 'W', 6, 2, 1};
    // The marker takes 7 bytes from the middle, so an image needs at least 13. In one of 300 bytes
    // it covers offsets 150 to 156.
    std::memcpy(image.data() + size / 2, marker, sizeof marker);
    return image;
}
} // namespace

TEST(SimLinks, EachClientLinkIdentifiesReadsAndWrites) {
    for (const auto kind : kAllLinks) {
        SCOPED_TRACE(SimFixtureLinkName(kind));
        // Declared before the virtual ECU, which is handed a pointer to it, so it is destroyed
        // after it.
        CScratchApp app;
        SVirtualECUOptions o = Only(kind);
        o.application = &app;
        CVirtualECU ecu(o);
        std::string error;
        ASSERT_TRUE(ecu.Start(&error)) << error;
        auto link = MakeLink(kind, ecu);
        ASSERT_TRUE(CSimFixture::WaitUntil([&] { return link->up.load(); }, kLinkUpTimeoutMs));

        const uint8_t identify[2] = {4, 251};
        const uint8_t info[2] = {5, 250};
        uint8_t block[12]{};
        // What register 0 answers depends on the request written before: 10 bytes of identity or
        // 12 bytes of info. Write and read are therefore retried as a pair.
        ASSERT_TRUE(Retry([&] { return link->Write(0, 2, identify) && link->Read(0, 10, block); }));
        EXPECT_EQ(0, std::memcmp(block, ecu.Device().IdentityBlock().data(), 10));
        ASSERT_TRUE(Retry([&] { return link->Write(0, 2, info) && link->Read(0, 12, block); }));
        EXPECT_EQ(0, std::memcmp(block, ecu.Device().Info().data(), 12));

        // 0x7E and 0x7D need stuffing on the serial line.
        const uint8_t data[5] = {0x7E, 0x7D, 0x00, 0xFF, 0x38};
        uint8_t back[5]{};
        // Register 6 keeps its content, so here the write and the read can be retried separately.
        ASSERT_TRUE(Retry([&] { return link->Write(6, 5, data); }));
        ASSERT_TRUE(Retry([&] { return link->Read(6, 5, back); }));
        EXPECT_EQ(0, std::memcmp(back, data, 5));
        uint8_t wide[32]{};
        ASSERT_TRUE(Retry([&] { return link->Read(7, 32, wide); }));
        // The last of the 32 bytes is 0xA0 + 31, or 0xBF, which shows that the longest read here
        // arrives whole.
        EXPECT_EQ(wide[31], 0xA0 + 31);
        // A single call without Retry, since failure is the expected result.
        EXPECT_FALSE(link->Read(9, 4, wide)) << "a register nobody serves";

        // The trace shows what the client wrote, on the transport it came by.
        bool sawWrite = false;
        // Retries may have left several entries for the same write; one that matches in register,
        // direction and bytes is enough.
        for (const auto& e : ecu.Trace().Snapshot())
            sawWrite |= e.write && e.reg == 6 && e.bytes == std::vector<uint8_t>(data, data + 5);
        EXPECT_TRUE(sawWrite);
        // Takes the client down, threads included, before the virtual ECU it talks to goes out of
        // scope.
        link.reset();
    }
}

TEST(SimLinks, BusIdentifiesTheVirtualECUOverEachLink) {
    for (const auto kind : kAllLinks) {
        SCOPED_TRACE(SimFixtureLinkName(kind));
        SVirtualECUOptions o;
        o.identity.appVersion = {3, 4, 5};
        o.identity.hardwareCode = 0x456;
        CSimFixture f(kind, o);
        ASSERT_TRUE(f.Connect()) << f.Error();
        EXPECT_EQ(f.Bus().DeviceType(), 2);
        EXPECT_EQ(f.Bus().HardwareCode(), 0x456);
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // commas of the array.
        EXPECT_EQ(f.Bus().VersionBytes(), (std::array<uint8_t, 3>{3, 4, 5}));
        EXPECT_FALSE(f.Bus().LoaderMode());
        EXPECT_EQ(f.Bus().InfoBlock(), f.Ecu().Device().Info());
        // The 'A' flag toggling on the device shows as event 6.
        f.Ecu().Device().SetAFlagToggle(2);
        EXPECT_TRUE(f.WaitEvent(6, 1, 2));
    }
}

TEST(SimLinks, BusUpgradesThroughPlainAndPagedLoaders) {
    struct Case {
        const char* name;
        ESimFixtureLink link;
        bool paged;
        double blockLoss;
        size_t size;
    };
    const Case cases[] = {
        {"plain over tcp", ESimFixtureLink::Tcp, false, 0, 300},
        {"paged over tcp, lost blocks", ESimFixtureLink::Tcp, true, 20, 1500},
        {"paged over the dongle", ESimFixtureLink::Hid, true, 0, 700},
        {"plain over the serial line", ESimFixtureLink::Pty, false, 0, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SVirtualECUOptions o;
        o.loader.paged = c.paged;
        o.loader.eraseTime = 5;
        o.loader.eraseMs = 50;
        // A fixed seed makes the block losses repeatable from run to run.
        o.faults.seed = 3;
        o.faults.blockLossPercent = c.blockLoss;
        CSimFixture f(c.link, o);
        ASSERT_TRUE(f.Connect()) << f.Error();
        const auto image = MakeImage(c.size);
        ASSERT_TRUE(f.Bus().RequestUpgrade(image.data(), static_cast<int>(image.size())));
        ASSERT_TRUE(f.WaitEvent(4, 1, 1, 60000)) << "upgrade did not succeed";
        const auto written = f.Ecu().Device().LoaderImage();
        // The loader may hold more bytes than the image, so only the leading part is compared.
        // This check must come first, because std::equal reads as many bytes from written as the
        // image has.
        ASSERT_GE(written.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
        EXPECT_FALSE(f.Ecu().Device().InLoader());
        // The version 6.2.1 was not set in the options; it can only come from the marker in the
        // image.
        EXPECT_EQ(f.Ecu().Device().Identity().appVersion, (std::array<uint8_t, 3>{6, 2, 1}));
        // The bus learns the new version from its own exchanges with the restarted application, so
        // it is polled rather than checked at once.
        EXPECT_TRUE(CSimFixture::WaitUntil([&] {
            return f.Bus().VersionBytes() == std::array<uint8_t, 3>{6, 2, 1};
        }));
    }
}

TEST(SimLinks, DisconnectFaultTakesTheLinkDownAndItComesBack) {
    for (const auto kind : {ESimFixtureLink::Tcp, ESimFixtureLink::Hid}) {
        SCOPED_TRACE(SimFixtureLinkName(kind));
        SVirtualECUOptions o;
        // The link is cut after 30 exchanges and stays down for 300 ms. The events must then show
        // the link going down, the link coming back and the device being found, in that order.
        o.faults.disconnectAfterExchanges = 30;
        o.faults.downTimeMs = 300;
        CSimFixture f(kind, o);
        ASSERT_TRUE(f.Connect()) << f.Error();
        EXPECT_TRUE(f.WaitEvent(0, 0));
        EXPECT_TRUE(f.WaitEvent(0, 1, 2));
        EXPECT_TRUE(f.WaitEvent(1, 1, 2)) << "the device is found again";
    }
}

TEST(SimLinks, DroppedAndCorruptedAnswersCostRetriesNotTheDevice) {
    for (const auto kind : kAllLinks) {
        SCOPED_TRACE(SimFixtureLinkName(kind));
        SVirtualECUOptions o;
        o.faults.seed = 11;
        o.faults.dropPercent = 10;
        o.faults.corruptPercent = 10;
        o.faults.splitPercent = 10;
        CSimFixture f(kind, o);
        ASSERT_TRUE(f.Connect()) << f.Error();
        // With three kinds of fault at 10 percent each, 60 exchanges are enough to make the check
        // for at least one faulted answer below dependable.
        ASSERT_TRUE(CSimFixture::WaitUntil([&] { return f.Ecu().Faults().Exchanges() >= 60; }));
        // The bus must still hold the device as present after the faults, which means lost answers
        // were made up for by retries.
        EXPECT_TRUE(f.Bus().IsDevicePresent());
        int faulted = 0;
        // Counts the trace entries that carry a fault. Without this the test would also pass if no
        // fault had been injected at all.
        for (const auto& e : f.Ecu().Trace().Snapshot())
            faulted += e.fault != ESimAnswerFault::None;
        EXPECT_GT(faulted, 0);
    }
}
