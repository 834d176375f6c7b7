#include "bus_fixture.h"

#include "bus/DeviceBase.h"
#include "runtime/DelayMs.h"

#include <gtest/gtest.h>

#include <thread>

#include <dirent.h>
#include <memory>

namespace {

using SEvent = CEventLog::SEvent;
constexpr int kMain = 0;
constexpr int kType2 = 3;

int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// A bus whose only link is the dongle on the fake HID backend, in front of the scripted device.
class BusOverDongle : public ::testing::Test {
  protected:
    void SetUp() override {
        SDeviceBaseOptions options = NoLinks();
        options.hid.enabled = true;
        options.hid.backend = &backend;
        bus = std::make_unique<CDeviceBase>(options);
        bus->SetMainSink(&CEventLog::MainSink, &log);
        // Taken modulo 256: registers for the ECU's type 2.
        EXPECT_TRUE(bus->SetEventSink(&CEventLog::TypeSink, &log, 258));
        bus->Start();
    }
    void TearDown() override { bus.reset(); }

    void Plug() { path = backend.PlugDongle(dongle); }
    void PlugAndWaitPresent() {
        Plug();
        ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 1));
        ASSERT_TRUE(bus->IsDevicePresent());
    }
    // Waits until the watch loop has had `n` more answers.
    bool WaitAnswers(int n) {
        const int target = device.IdentityReadsServed() + n;
        return WaitUntil([&] { return device.IdentityReadsServed() >= target; });
    }

    CFakeHidBackend backend;
    CTestDevice device;
    std::shared_ptr<CTestDongle> dongle = std::make_shared<CTestDongle>(device);
    std::string path;
    CEventLog log;
    std::unique_ptr<CDeviceBase> bus;
};

TEST_F(BusOverDongle, LinkUpThenDevicePresentWithItsIdentity) {
    PlugAndWaitPresent();
    EXPECT_EQ(bus->LinkKind(), CDeviceBase::kLinkHID);
    EXPECT_TRUE(bus->IsLinkConnected());
    EXPECT_EQ(bus->DeviceType(), 2);
    EXPECT_EQ(bus->DeviceClass(), 1);
    EXPECT_EQ(bus->HardwareCode(), (2 << 10) + (0x81 << 2) + 1);
    EXPECT_EQ(bus->VersionBytes(), (std::array<uint8_t, 3>{5, 3, 14}));
    EXPECT_FALSE(bus->LoaderMode());
    const std::array<uint8_t, 12> info = bus->InfoBlock();
    EXPECT_EQ(info[0], 0xA0);
    EXPECT_EQ(info[11], 0xAB);
    // Link up (no type sink yet), then present to the type sink first and the main sink.
    const std::vector<SEvent> events = log.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], (SEvent{kMain, BusEvent::kLink, 1}));
    EXPECT_EQ(events[1], (SEvent{kType2, BusEvent::kDevice, 1}));
    EXPECT_EQ(events[2], (SEvent{kMain, BusEvent::kDevice, 1}));
    // The dongle's own count of requests per second (identify and its command, ~10 a second).
    EXPECT_TRUE(WaitUntil([&] { return bus->GetTrafficRate() > 1; }));
    // Register traffic goes over the dongle.
    const uint8_t identify[2] = {4, 251};
    EXPECT_TRUE(bus->WriteRegister(0, 2, identify, 0));
    EXPECT_FALSE(bus->ReadRegister(9, 4, nullptr));
    EXPECT_FALSE(bus->ReadRegister(0, 33, nullptr));
}

TEST_F(BusOverDongle, LinkLossRaisesLinkDownThenDeviceLost) {
    PlugAndWaitPresent();
    log.Clear();
    ASSERT_TRUE(backend.Unplug(path));
    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 0));
    const std::vector<SEvent> expected = {
        {kType2, BusEvent::kLink, 0},
        {kMain, BusEvent::kLink, 0},
        {kType2, BusEvent::kDevice, 0}, // still delivered to the type that went away
        {kMain, BusEvent::kDevice, 0},
    };
    EXPECT_EQ(log.Events(), expected);
    // Set right after the event has been delivered.
    EXPECT_TRUE(WaitUntil([&] { return bus->DeviceType() == CDeviceBase::kNoDeviceType; }));
    EXPECT_FALSE(bus->IsDevicePresent());
    EXPECT_FALSE(bus->IsLinkConnected());
    EXPECT_EQ(bus->LinkKind(), CDeviceBase::kLinkHID); // kept until the next link comes up
    // The dongle comes back: the device is found again.
    log.Clear();
    Plug();
    EXPECT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 1));
}

TEST_F(BusOverDongle, IdentityAnswerCrossingTheLinkDownIsDropped) {
    // Hazard: an identity answer decoded after the link's down report would bring back the
    // device type of the device just reported lost (and route later events to its sink).
    PlugAndWaitPresent();
    std::atomic<int> servedAtHook{-1};
    device.SetIdentityHook([&] {
        int expected = -1;
        if (servedAtHook.compare_exchange_strong(expected, device.IdentityReadsServed()))
            bus->OnLinkChanged(0, CDeviceBase::kLinkHID); // the answer is still on its way
    });
    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 0));
    // The connection thread has finished the crossing exchange once it has made two more (it
    // keeps identifying until its budget runs out). Without the drop it would stop at once.
    WaitUntil([&] { return device.IdentityReadsServed() >= servedAtHook + 2; }, 3000);
    EXPECT_EQ(bus->DeviceType(), CDeviceBase::kNoDeviceType);
    EXPECT_FALSE(bus->IsDevicePresent());
    device.SetIdentityHook(nullptr);
}

struct SBudgetCase {
    const char* name;
    bool afterFirstAnswer;
    int failures;
    bool lost;
};

TEST_F(BusOverDongle, MissBudgets) {
    const SBudgetCase cases[] = {
        {"9 after an answer keep it", true, 9, false},
        {"10 after an answer lose it", true, 10, true},
        {"19 before the first answer keep it", false, 19, false},
        {"20 before the first answer lose it", false, 20, true},
    };
    PlugAndWaitPresent();
    for (const SBudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        const int failedBefore = device.IdentityReadsFailed();
        if (c.afterFirstAnswer) {
            ASSERT_TRUE(WaitAnswers(2));
            device.FailIdentityReads(c.failures);
        } else {
            // Lose the device through the link, so that it is found again and the failures
            // begin right after the info read.
            device.FailIdentityAfterInfo(c.failures);
            backend.Unplug(path);
            ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 0));
            Plug();
            ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 1));
        }
        ASSERT_TRUE(WaitUntil([&] { return device.IdentityReadsFailed() - failedBefore == c.failures; }));
        if (c.lost) {
            ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 0, c.afterFirstAnswer ? 1 : 2));
            EXPECT_EQ(device.IdentityReadsFailed() - failedBefore, c.failures);
            EXPECT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 1, c.afterFirstAnswer ? 1 : 2)); // found again
        } else {
            ASSERT_TRUE(WaitAnswers(2)); // answering again, never declared lost
            EXPECT_EQ(log.Count(kMain, BusEvent::kDevice, 0), c.afterFirstAnswer ? 0 : 1);
            EXPECT_TRUE(bus->IsDevicePresent());
        }
    }
}

TEST_F(BusOverDongle, AFlagTogglesRaiseEvent6) {
    PlugAndWaitPresent();
    const uint8_t values[] = {0x41, 0x00, 0x41, 0x61};
    for (int i = 0; i < 4; ++i) {
        device.SetIdentityByte(9, values[i]);
        ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kAFlag, 1, i + 1)) << i;
        EXPECT_EQ(log.Count(kType2, BusEvent::kAFlag, 1), i + 1);
    }
    ASSERT_TRUE(WaitAnswers(3));
    EXPECT_EQ(log.Count(kMain, BusEvent::kAFlag, 1), 4); // no event while the flag holds
    EXPECT_FALSE(bus->AFlag());
}

struct SByte0Case {
    uint8_t deviceClass;
    bool present;
};

TEST_F(BusOverDongle, IdentityByte0RuleExemptsClass1) {
    const SByte0Case cases[] = {{2, false}, {1, true}};
    for (const SByte0Case& c : cases) {
        SCOPED_TRACE(c.deviceClass);
        std::vector<uint8_t> identity = AppIdentity(2, c.deviceClass);
        identity[0] = 1;
        device.SetIdentity(identity);
        log.Clear();
        Plug();
        ASSERT_TRUE(WaitAnswers(3));
        // The fields are stored even when the block fails the rule.
        EXPECT_EQ(bus->IdentityByte0(), 1);
        EXPECT_EQ(bus->DeviceClass(), c.deviceClass);
        EXPECT_EQ(bus->DeviceType(), 2);
        EXPECT_EQ(bus->Identify(), c.present);
        EXPECT_EQ(bus->IsDevicePresent(), c.present);
        EXPECT_EQ(log.Count(kMain, BusEvent::kDevice, 1), c.present ? 1 : 0);
        backend.Unplug(path);
        ASSERT_TRUE(WaitUntil([&] { return !bus->IsLinkConnected(); }));
    }
}

TEST_F(BusOverDongle, RequestUpgradeNeedsLinkDeviceAndImage) {
    const uint8_t image[4] = {1, 2, 3, 4};
    EXPECT_FALSE(bus->RequestUpgrade(image, 4)); // no link
    device.SetDead(true);
    Plug();
    ASSERT_TRUE(WaitUntil([&] { return bus->IsLinkConnected(); }));
    EXPECT_FALSE(bus->RequestUpgrade(image, 4)); // no device
    device.SetDead(false);
    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 1));
    EXPECT_FALSE(bus->RequestUpgrade(image, 0));
    EXPECT_FALSE(bus->RequestUpgrade(nullptr, 4));
    EXPECT_FALSE(bus->IsUpgradeRequested());
}

TEST_F(BusOverDongle, UpgradeRunsOnTheConnectionThread) {
    PlugAndWaitPresent();
    std::vector<uint8_t> image(100);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i);
    log.Clear();
    ASSERT_TRUE(bus->RequestUpgrade(image.data(), static_cast<int>(image.size())));
    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kUpgradeEnd, 1, 1, 30000));
    EXPECT_EQ(log.Values(kMain, BusEvent::kUpgradeProgress), (std::vector<int>{32, 64, 96, 128}));
    EXPECT_EQ(log.Values(kType2, BusEvent::kUpgradeStart), (std::vector<int>{0}));
    EXPECT_EQ(log.Values(kMain, BusEvent::kDevice), (std::vector<int>{1, 1})); // loader, then application
    std::vector<uint8_t> expected = image;
    expected.resize(128, 0xFF);
    EXPECT_EQ(device.Flash(), expected);
    EXPECT_FALSE(bus->IsUpgradeRunning());
    EXPECT_FALSE(bus->IsUpgradeRequested());
    EXPECT_FALSE(bus->LoaderMode());
    EXPECT_TRUE(WaitAnswers(2)); // watched again afterwards
}

TEST_F(BusOverDongle, LinkLostDuringTheUpgradeFailsIt) {
    PlugAndWaitPresent();
    device.SetCapabilities({0xAB, 0x01, 2, 16});
    // The dongle is pulled while the loader takes the third block.
    device.SetBlockHook([this](int accepted) {
        if (accepted == 3)
            backend.Unplug(path);
    });
    std::vector<uint8_t> image(320, 0x5A);
    log.Clear();
    ASSERT_TRUE(bus->RequestUpgrade(image.data(), static_cast<int>(image.size())));
    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kUpgradeEnd, 0, 1, 30000));
    EXPECT_EQ(log.Count(kMain, BusEvent::kUpgradeEnd, 1), 0);
    EXPECT_EQ(log.Count(kMain, BusEvent::kLink, 0), 1);
    EXPECT_EQ(log.Values(kMain, BusEvent::kUpgradeProgress), (std::vector<int>{10}));
    EXPECT_EQ(bus->UpgradeFailure(), CDeviceUpgrade::kFailLinkLost) << "the cause a message names";
    EXPECT_EQ(bus->UpgradePercent(), 10);
    device.SetBlockHook(nullptr);
    // Back to waiting for a link: with the dongle back, the device (still in its loader) is found.
    log.Clear();
    Plug();
    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kDevice, 1));
    EXPECT_TRUE(WaitUntil([&] { return bus->LoaderMode(); }));
}

TEST_F(BusOverDongle, DestroyingTheBusEndsAnUpgradeThatWouldNotEnd) {
    // Hazard: the destructor joins the connection thread; a loader that stays busy must not
    // hold it.
    PlugAndWaitPresent();
    device.SetCapabilities({0xAB, 0x01, 8, 16});
    device.SetBusyStatusReads(INT32_MAX);
    SDeviceUpgradeSettings settings = bus->GetUpgradeSettings();
    settings.pageStatusPolls = INT32_MAX;
    bus->SetUpgradeSettings(settings);
    std::vector<uint8_t> image(64, 1);
    ASSERT_TRUE(bus->RequestUpgrade(image.data(), 64));
    ASSERT_TRUE(WaitUntil([&] { return !device.PageHeaders().empty(); }));
    EXPECT_TRUE(bus->IsUpgradeRunning());
    EXPECT_FALSE(bus->RequestUpgrade(image.data(), 64)); // the running upgrade owns the image
    bus.reset();
}

TEST_F(BusOverDongle, EraseCodeIsASetting) {
    PlugAndWaitPresent();
    EXPECT_EQ(bus->GetUpgradeSettings().eraseCode[0], 0x45);
    EXPECT_EQ(bus->GetUpgradeSettings().eraseCode[1], 0xBA);
    bus->SetEraseCode(0x12, 0x34); // not what the scripted loader accepts
    std::vector<uint8_t> image(32, 1);
    ASSERT_TRUE(bus->RequestUpgrade(image.data(), 32));
    ASSERT_TRUE(log.WaitFor(kMain, BusEvent::kUpgradeEnd, 0, 1, 30000));
    EXPECT_EQ(device.Erases(), 0);
}

// ---- without any device ---------------------------------------------------------------------

TEST(DeviceBase, NoLinkMeansNoTraffic) {
    CDeviceBase bus(NoLinks());
    uint8_t buffer[4] = {};
    EXPECT_FALSE(bus.ReadRegister(1, 4, buffer));
    EXPECT_FALSE(bus.WriteRegister(1, 4, buffer, 0));
    EXPECT_EQ(bus.GetTrafficRate(), 1);
    EXPECT_EQ(bus.LinkKind(), CDeviceBase::kLinkNone);
    EXPECT_EQ(bus.DeviceType(), CDeviceBase::kNoDeviceType);
    EXPECT_FALSE(bus.Identify());
    EXPECT_FALSE(bus.ReadInfo());
    EXPECT_FALSE(bus.RequestUpgrade(buffer, 4));
    EXPECT_EQ(bus.RaiseEvent(7, 7), 0); // no main sink
}

TEST(DeviceBase, BusAddress) {
    struct {
        uint8_t address;
        bool accepted;
        uint8_t after;
    } const cases[] = {{0, true, 0},     {31, true, 31}, {32, false, 31},
                       {255, false, 31}, {5, true, 5},   {40, false, 5}};
    CDeviceBase bus(NoLinks());
    EXPECT_EQ(bus.BusAddress(), 31);
    for (const auto& c : cases) {
        EXPECT_EQ(bus.SetBusAddress(c.address), c.accepted) << int(c.address);
        EXPECT_EQ(bus.BusAddress(), c.after);
    }
}

struct SLinkStep {
    int connected;
    int kind;
    int result;
    int linkKindAfter;
    bool connectedAfter;
    std::vector<SEvent> events;
};

TEST(DeviceBase, FirstLinkUpCarriesTheTrafficAndOthersAreRefused) {
    const SLinkStep steps[] = {
        {1, 0, 1, 0, true, {{kMain, 0, 1}}},   // dongle up
        {1, 1, 0, 0, true, {}},                // socket up meanwhile: refused, no event
        {1, 2, 0, 0, true, {}},                // serial too
        {0, 1, 0, 0, true, {}},                // a refused link's down report changes nothing
        {1, 0, 0, 0, true, {}},                // the same state again
        {0, 0, 1, 0, false, {{kMain, 0, 0}}},  // dongle down; the kind stays
        {0, 1, 0, 0, false, {}},               // nothing to take down
        {1, 258, 1, 2, true, {{kMain, 0, 1}}}, // serial (low 8 bits) takes over
        {0, 2, 1, 2, false, {{kMain, 0, 0}}},
    };
    CDeviceBase bus(NoLinks());
    CEventLog log;
    bus.SetMainSink(&CEventLog::MainSink, &log);
    for (const SLinkStep& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.connected << "/" << s.kind);
        log.Clear();
        EXPECT_EQ(bus.OnLinkChanged(s.connected, s.kind), s.result);
        EXPECT_EQ(bus.LinkKind(), s.linkKindAfter);
        EXPECT_EQ(bus.IsLinkConnected(), s.connectedAfter);
        EXPECT_EQ(log.Events(), s.events);
    }
    EXPECT_EQ(bus.RaiseEvent(9, 9), 7); // the main sink's result
}

TEST(DeviceBase, StartAndStopWithNoDeviceAnywhere) {
    // A sanitizer runtime starts a helper thread with the process's first thread: start and
    // join one before counting.
    std::thread([] {}).join();
    const int threadsBefore = ThreadCount();
    {
        SDeviceBaseOptions options; // production links, but the socket points at a closed port
        options.socket.port = 1;
        CEventLog log;
        CDeviceBase bus(options);
        bus.SetMainSink(&CEventLog::MainSink, &log);
        bus.Start();
        bus.Start(); // once only
        DelayMs(300);
        EXPECT_FALSE(bus.IsLinkConnected());
        EXPECT_TRUE(log.Events().empty());
    }
    // A joined thread can still be listed for a moment while the kernel finishes its exit.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threadsBefore; })) << ThreadCount() << " threads";
}

} // namespace
