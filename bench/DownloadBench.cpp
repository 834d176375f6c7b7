// Flight-log download over TCP from the virtual ECU, measured against the round trips per
// second the same link achieves for plain 32-byte register reads, in one run. The ratio of
// records per second to round trips per second shows how close the download is to the link's
// limit (two records travel in each reply).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "bus/DeviceBase.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "runtime/MMutex.h"
#include "sim/VirtualECU.h"

namespace {

constexpr int kPreload = 4000;
constexpr auto kWaitLimit = std::chrono::seconds(120);

// A bus with only the socket link, pointed at a virtual ECU on a free port.
struct SRig {
    std::unique_ptr<CVirtualECU> sim;
    std::unique_ptr<CDeviceBase> bus;
    std::unique_ptr<CDeviceECU> ecu;

    explicit SRig(int preload) {
        SVirtualECUOptions o;
        o.tcpPort = 0;
        o.ecuClock = CSimECU::EClock::Manual;
        o.ecuOptions.preload = preload;
        sim = std::make_unique<CVirtualECU>(o);
        sim->Start();
        bus = std::make_unique<CDeviceBase>(sim->ClientBusOptions());
        ecu = std::make_unique<CDeviceECU>();
        ecu->AttachBus(bus.get());
        bus->Start();
    }
    ~SRig() {
        ecu->Stop();
        bus.reset();
        ecu.reset();
        sim.reset();
    }
    template <typename Pred>
    bool WaitUntil(Pred pred) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    int Records() {
        CMLockGuard g(ecu->Tracker().Mutex());
        return ecu->Tracker().Count();
    }
};

void BM_RegisterRoundTrip(benchmark::State& state) {
    SRig rig(0);
    if (!rig.WaitUntil([&] { return rig.ecu->IsReady(); })) {
        state.SkipWithError("no device");
        return;
    }
    uint8_t buf[32];
    int64_t ok = 0;
    for (auto _ : state)
        ok += rig.bus->ReadRegister(13, 32, buf) ? 1 : 0;
    state.counters["round_trips_per_s"] = benchmark::Counter(double(ok), benchmark::Counter::kIsRate);
}

void BM_DownloadRecords(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        SRig rig(kPreload);
        if (!rig.WaitUntil([&] { return rig.ecu->IsReady(); })) {
            state.SkipWithError("no device");
            return;
        }
        state.ResumeTiming();
        rig.ecu->SetLogDownloadEnabled(true);
        rig.WaitUntil([&] { return rig.Records() >= kPreload && !rig.ecu->IsDownloading(); });
        state.PauseTiming();
        state.counters["records"] = rig.Records();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPreload);
}

} // namespace

BENCHMARK(BM_RegisterRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DownloadRecords)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
