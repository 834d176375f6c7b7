// A firmware upgrade with the ECU client attached, against the virtual ECU's boot loader:
// the events come in order, the version text goes from the loader's to the new
// application's, and the ECU client keeps off the bus from event 3 until event 4.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "bus/DeviceBase.h"
#include "bus/MDevice.h"
#include "ecu/DeviceECU.h"
#include "sim/VirtualECU.h"

namespace {

struct SSeen {
    int code;
    int value;
    uint64_t traceIndex; // the next trace index when the event arrived
    std::string version;
};

class UpgradeRig {
public:
    explicit UpgradeRig(bool paged) {
        SVirtualECUOptions o;
        o.tcpPort = 0;
        o.ecuClock = CSimECU::EClock::Manual;
        o.loader.paged = paged;
        o.loader.eraseMs = 20;
        o.loader.eraseTime = 2;
        sim = std::make_unique<CVirtualECU>(o);
        EXPECT_TRUE(sim->Start());
        bus = std::make_unique<CDeviceBase>(sim->ClientBusOptions());
        ecu = std::make_unique<CDeviceECU>();
        ecu->AttachBus(bus.get());
        bus->SetMainSink(&UpgradeRig::Sink, this);
        bus->Start();
    }
    ~UpgradeRig() {
        ecu->Stop();
        bus.reset();
        ecu.reset();
        sim.reset();
    }
    static int Sink(int code, int value, void* self) {
        auto* rig = static_cast<UpgradeRig*>(self);
        const auto v = rig->bus->VersionBytes();
        CMDevice d(rig->bus->DeviceType(), rig->bus->HardwareCode());
        d.SetState(rig->bus->LoaderMode(), v[0], v[1], v[2]);
        std::lock_guard<std::mutex> g(rig->lock);
        rig->seen.push_back({code, value, rig->sim->Trace().NextIndex(), d.VersionTextAscii()});
        return 0;
    }
    std::vector<SSeen> Seen() {
        std::lock_guard<std::mutex> g(lock);
        return seen;
    }
    template <typename Pred>
    bool WaitUntil(Pred pred, int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool HasEvent(int code, int value) {
        for (const auto& e : Seen())
            if (e.code == code && e.value == value)
                return true;
        return false;
    }

    std::unique_ptr<CVirtualECU> sim;
    std::unique_ptr<CDeviceBase> bus;
    std::unique_ptr<CDeviceECU> ecu;
    std::mutex lock;
    std::vector<SSeen> seen;
};

// A register only the ECU client uses, or the client's status request.
bool IsEcuTraffic(const SSimTraceEntry& e) {
    if (e.reg >= 8)
        return true;
    return e.reg == 1 && e.write && e.bytes.size() == 2 && e.bytes[0] == 0xFF && e.bytes[1] == 0x29;
}

std::vector<uint8_t> ImageWithVersion(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 13);
    const uint8_t marker[] = {'J', 'V', 'F', 'W', 3, 1, 0}; // the new application's version 3.1.0
    std::copy(std::begin(marker), std::end(marker), image.begin() + 40);
    return image;
}

class UpgradeE2E : public testing::TestWithParam<bool> {};

} // namespace

TEST_P(UpgradeE2E, EventsInOrderAndTheClientStaysQuiet) {
    UpgradeRig rig(GetParam());
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.ecu->IsReady() && rig.HasEvent(CDeviceECU::kEventStatus, 0); }));
    const std::vector<uint8_t> image = ImageWithVersion(1200);
    ASSERT_TRUE(rig.bus->RequestUpgrade(image.data(), static_cast<int>(image.size())));
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.HasEvent(4, 1) || rig.HasEvent(4, 0); }));
    EXPECT_TRUE(rig.HasEvent(4, 1)) << "the upgrade succeeded";

    const auto seen = rig.Seen();
    size_t start = seen.size(), end = seen.size();
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].code == 3 && start == seen.size())
            start = i;
        if (seen[i].code == 4)
            end = i;
    }
    ASSERT_LT(start, end);
    // Between 3 and 4: progress rising, and event 1 twice, first with the loader's version,
    // then with the new application's.
    int lastProgress = -1;
    std::vector<std::string> versions;
    uint64_t quietUntil = seen[start].traceIndex;
    for (size_t i = start + 1; i < end; ++i) {
        const auto& e = seen[i];
        if (e.code == 5) {
            EXPECT_GE(e.value, lastProgress);
            lastProgress = e.value;
        } else if (e.code == 1) {
            EXPECT_EQ(e.value, 1);
            versions.push_back(e.version);
            quietUntil = e.traceIndex;
        } else if (versions.size() < 2) {
            // Once the new application is identified the upgrade ends: the client's handler of
            // event 4 reopens its loops before the main sink records 4, so a status pass of the
            // resumed client may be recorded ahead of it. Anything earlier is a fault.
            ADD_FAILURE() << "unexpected event " << e.code << " during the upgrade";
        }
    }
    EXPECT_GE(lastProgress, 100);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0], "BOOT:V1.05");
    EXPECT_EQ(versions[1], "APP:V3.01.00");

    // No ECU traffic from event 3 to the event 1 of the new application (event 4 follows it,
    // and the client may start again as soon as 4 reaches it).
    for (const auto& t : rig.sim->Trace().Snapshot()) {
        if (t.index >= seen[start].traceIndex && t.index < quietUntil) {
            EXPECT_FALSE(IsEcuTraffic(t)) << "register " << int(t.reg) << " at trace index " << t.index;
        }
    }

    // And after 4 the client polls again.
    const uint64_t after = seen[end].traceIndex;
    EXPECT_TRUE(rig.WaitUntil([&] {
        for (const auto& t : rig.sim->Trace().Since(after))
            if (IsEcuTraffic(t))
                return true;
        return false;
    }));
}

INSTANTIATE_TEST_SUITE_P(Loaders, UpgradeE2E, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "paged" : "plain"; });
