// Exchanges over the links, each measured against a bound the same run measures or the line
// itself sets: a register round trip over TCP against a bare loopback exchange of the same
// bytes; the download's records per second against the link's round trips per second (two
// records travel in each reply), over TCP and over the pty; the download over a pty paced at the
// serial line's byte rate against that wire's limit, against what the status passes leave of it,
// and against what they and a bare pty round trip per exchange leave; the status passes per second
// against the rate the status loop's own waits allow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "BareLoopback.h"
#include "BarePty.h"
#include "BenchResults.h"
#include "bus/DeviceBase.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTracker.h"
#include "links/SocketFrame.h"
#include "links/UartFrame.h"
#include "runtime/MMutex.h"
#include "sim/SimPtyServer.h"
#include "sim/SimTrace.h"
#include "sim/VirtualECU.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto kWaitLimit = std::chrono::seconds(120);
constexpr uint8_t kRegister = 13; // the flight-log register, read in full blocks as the download does
constexpr uint8_t kBlockBytes = 32;
constexpr int kRecordsPerReply = 2;
constexpr uint32_t kSerialBytesPerSecond = 10000; // 100000 baud, 8N1
constexpr auto kStatusWindow = std::chrono::seconds(5);

enum class ELink { Tcp, Pty, PacedPty };

double Seconds(clock_type::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Looks every 2 ms: often enough to time a phase of seconds, rarely enough not to compete for
// the locks of what it watches.
template <typename Pred>
bool WaitUntil(Pred pred) {
    const auto deadline = clock_type::now() + kWaitLimit;
    while (!pred()) {
        if (clock_type::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A virtual ECU on one transport and a client bus that reaches it through that one link; the
// ECU client only where a benchmark needs it.
struct SRig {
    std::unique_ptr<CVirtualECU> sim;
    std::unique_ptr<CDeviceBase> bus;
    std::unique_ptr<CDeviceECU> ecu;
    std::atomic<int64_t> downloadStartNs{0};
    std::atomic<uint64_t> downloadStartLineBytes{0}; // bytes the pty had sent at that moment
    std::atomic<uint64_t> downloadStartTrace{0};     // the sim's next trace entry at that moment

    SRig(ELink link, int preload, bool withEcu) {
        SVirtualECUOptions o;
        o.tcp = link == ELink::Tcp;
        o.tcpPort = 0;
        o.pty = link != ELink::Tcp;
        o.ptyByteRate = link == ELink::PacedPty ? kSerialBytesPerSecond : 0;
        o.ecuClock = CSimECU::EClock::Manual;
        o.ecuOptions.preload = preload;
        o.ecuOptions.record_capacity = std::max(o.ecuOptions.record_capacity, preload);
        sim = std::make_unique<CVirtualECU>(o);
        sim->Start();
        bus = std::make_unique<CDeviceBase>(sim->ClientBusOptions());
        bus->SetMainSink(&SRig::OnEvent, this);
        if (withEcu) {
            ecu = std::make_unique<CDeviceECU>();
            ecu->AttachBus(bus.get());
        }
        bus->Start();
    }
    ~SRig() {
        if (ecu)
            ecu->Stop();
        bus.reset();
        ecu.reset();
        sim.reset();
    }
    static int OnEvent(int code, int value, void* context) {
        auto* rig = static_cast<SRig*>(context);
        if (code == CDeviceECU::kEventDownload && value == 1) {
            if (CSimPtyServer* pty = rig->sim->PtyServer())
                rig->downloadStartLineBytes = pty->BytesSent();
            rig->downloadStartTrace = rig->sim->Trace().NextIndex();
            rig->downloadStartNs = clock_type::now().time_since_epoch().count();
        }
        return 0;
    }
    bool Ready() {
        return WaitUntil([&] { return ecu ? ecu->IsReady() : bus->IsLinkConnected() && bus->IsDevicePresent(); });
    }
    int Records() {
        CMLockGuard g(ecu->Tracker().Mutex());
        return ecu->Tracker().Count();
    }
};

// Register reads of one full block through the bus, as the download makes them. On TCP a bare
// loopback exchange follows each of them, so that both see the same load.
void RegisterRoundTrip(benchmark::State& state, ELink link) {
    SRig rig(link, 0, false);
    if (!rig.Ready()) {
        state.SkipWithError("no device");
        return;
    }
    std::unique_ptr<CBareLoopback> bare;
    if (link == ELink::Tcp) {
        bare = std::make_unique<CBareLoopback>();
        if (!bare->Ok()) {
            state.SkipWithError("no loopback connection");
            return;
        }
    }
    uint8_t buf[kBlockBytes];
    int64_t ok = 0, failed = 0;
    double linkSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        (rig.bus->ReadRegister(kRegister, kBlockBytes, buf) ? ok : failed) += 1;
        const auto between = clock_type::now();
        linkSeconds += Seconds(between - start);
        if (bare) {
            bare->Exchange();
            bareSeconds += Seconds(clock_type::now() - between);
        }
    }
    if (ok == 0 || (bare && !bare->Ok())) {
        state.SkipWithError("the exchanges failed");
        return;
    }
    const int64_t exchanges = ok + failed;
    state.counters[bench::kSecondsPerExchange] = linkSeconds / double(exchanges);
    state.counters[bench::kExchangesPerSecond] = double(ok) / linkSeconds;
    state.counters["failed"] = double(failed);
    if (bare)
        state.counters[bench::kBareSecondsPerExchange] = bareSeconds / double(exchanges);
}

// Full-block register reads on the rig's link for a while; the exchanges that succeeded.
int64_t RoundTrips(SRig& rig, clock_type::duration length, double& seconds) {
    uint8_t buf[kBlockBytes];
    int64_t ok = 0;
    const auto start = clock_type::now();
    while (clock_type::now() - start < length)
        ok += rig.bus->ReadRegister(kRegister, kBlockBytes, buf) ? 1 : 0;
    seconds += Seconds(clock_type::now() - start);
    return ok;
}

// The answer bytes the status passes put on the paced line between two trace entries: every
// exchange but the flight log's, each answer frame as the line carries it (stuffed), and the
// passes (a status request starts each); and the exchanges of every kind on the line.
void CountStatusTraffic(const CSimTrace& trace, uint64_t from, uint64_t to, uint64_t& answerBytes,
                        uint64_t& passes, uint64_t& exchanges) {
    constexpr uint8_t kStatusRegister = 1;
    constexpr uint8_t kStatusRequest[] = {0xFF, 0x29};
    for (const SSimTraceEntry& e : trace.Since(from)) {
        if (e.index >= to)
            break;
        if (e.link != ESimLink::Pty)
            continue;
        ++exchanges;
        if (e.reg == kRegister)
            continue;
        const std::vector<uint8_t> answer =
            e.write ? CUartFrame::BuildWriteAnswer(0)
                    : CUartFrame::BuildReadAnswer(0, e.bytes.data(), uint8_t(e.bytes.size()));
        answerBytes += CUartFrame::Stuff(answer.data(), answer.size()).size();
        if (e.write && e.reg == kStatusRegister &&
            e.bytes == std::vector<uint8_t>(std::begin(kStatusRequest), std::end(kStatusRequest)))
            ++passes;
    }
}

// The download phase: from the download-start event to the last new record. The settle wait
// before it, the end of the cycle and the rig's set-up and teardown are not part of it. The
// same link's round trips are measured just before and just after, so that both sides of the
// ratio see the same load of a busy machine.
void Download(benchmark::State& state, ELink link, int preload) {
    constexpr auto kRoundTripWindow = std::chrono::milliseconds(500);
    double phaseSeconds = 0, roundTripSeconds = 0;
    constexpr int kBareExchanges = 500;
    uint64_t lineBytes = 0, statusAnswerBytes = 0, statusPasses = 0, lineExchanges = 0;
    double bareSeconds = 0;
    int64_t records = 0, roundTrips = 0;
    for (auto _ : state) {
        SRig rig(link, preload, true);
        if (!rig.Ready()) {
            state.SkipWithError("no device");
            return;
        }
        roundTrips += RoundTrips(rig, kRoundTripWindow, roundTripSeconds);
        rig.ecu->SetLogDownloadEnabled(true);
        int seen = 0;
        clock_type::time_point lastNew{};
        uint64_t lineBytesAtNew = 0;
        uint64_t traceAtNew = 0;
        CSimPtyServer* pty = rig.sim->PtyServer();
        const bool done = WaitUntil([&] {
            const int n = rig.Records();
            if (n != seen) {
                seen = n;
                lastNew = clock_type::now();
                lineBytesAtNew = pty ? pty->BytesSent() : 0;
                traceAtNew = rig.sim->Trace().NextIndex();
            }
            return n >= preload || (rig.downloadStartNs.load() != 0 && !rig.ecu->IsDownloading() && n > 0);
        });
        const int64_t startNs = rig.downloadStartNs.load();
        if (!done || startNs == 0 || seen == 0) {
            state.SkipWithError("the download did not run");
            return;
        }
        phaseSeconds += Seconds(lastNew - clock_type::time_point(clock_type::duration(startNs)));
        records += seen;
        lineBytes += lineBytesAtNew - rig.downloadStartLineBytes.load();
        if (link == ELink::PacedPty) {
            CountStatusTraffic(rig.sim->Trace(), rig.downloadStartTrace.load(), traceAtNew, statusAnswerBytes,
                               statusPasses, lineExchanges);
            bareSeconds = CBarePty().SecondsPerExchange(kBareExchanges);
            if (bareSeconds <= 0) {
                state.SkipWithError("no bare pseudo-terminal exchange");
                return;
            }
        }
        rig.ecu->SetLogDownloadEnabled(false);
        WaitUntil([&] { return !rig.ecu->IsDownloading(); });
        roundTrips += RoundTrips(rig, kRoundTripWindow, roundTripSeconds);
    }
    state.counters[bench::kRecordsPerSecond] = double(records) / phaseSeconds;
    state.counters[bench::kExchangesPerSecond] = double(roundTrips) / roundTripSeconds;
    state.counters["records"] = double(records) / double(state.iterations());
    if (link == ELink::PacedPty) {
        // Each reply carries two records in the answer frame of a full-block read; the pacing
        // covers the answers, so those are the bytes the line limits.
        const uint8_t data[kBlockBytes] = {};
        const std::vector<uint8_t> answer = CUartFrame::BuildReadAnswer(0, data, kBlockBytes);
        const size_t wireBytes = CUartFrame::Stuff(answer.data(), answer.size()).size();
        state.counters[bench::kWireLimitRecordsPerSecond] =
            double(kSerialBytesPerSecond) / double(wireBytes) * kRecordsPerReply;
        state.counters["answer_bytes"] = double(wireBytes);
        // How busy the paced line was during the phase, with every answer (records, status).
        state.counters["line_busy"] = double(lineBytes) / (phaseSeconds * kSerialBytesPerSecond);
        // The status passes keep running during a download (one after each pause of the status
        // loop); their answers take this share of the line's time, and the records can have at
        // most the rest.
        const double statusShare = double(statusAnswerBytes) / (phaseSeconds * kSerialBytesPerSecond);
        state.counters["status_line_share"] = statusShare;
        state.counters["status_passes_per_s"] = double(statusPasses) / phaseSeconds;
        state.counters["status_bytes_per_pass"] =
            statusPasses ? double(statusAnswerBytes) / double(statusPasses) : 0.0;
        state.counters[bench::kLineLeftRecordsPerSecond] =
            state.counters[bench::kWireLimitRecordsPerSecond] * (1.0 - statusShare);
        // Stop and wait: every exchange on the line, records and status alike, leaves it idle for
        // at least the pty's own round trip between the request and its answer.
        const double turnaroundShare = double(lineExchanges) / phaseSeconds * bareSeconds;
        state.counters[bench::kBarePtySecondsPerExchange] = bareSeconds;
        state.counters["line_exchanges_per_s"] = double(lineExchanges) / phaseSeconds;
        state.counters[bench::kLineAndTurnaroundLeftRecordsPerSecond] =
            state.counters[bench::kWireLimitRecordsPerSecond] * (1.0 - statusShare - turnaroundShare);
    }
}

// Status passes over TCP while nothing else runs, counted over a fixed window.
void StatusPasses(benchmark::State& state) {
    for (auto _ : state) {
        SRig rig(ELink::Tcp, 0, true);
        if (!rig.Ready()) {
            state.SkipWithError("no device");
            return;
        }
        std::atomic<int> passes{0};
        auto counter = [](int code, int, void* context) {
            if (code == CDeviceECU::kEventStatus)
                ++*static_cast<std::atomic<int>*>(context);
            return 0;
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // past the first passes
        rig.bus->SetMainSink(counter, &passes);
        const auto start = clock_type::now();
        std::this_thread::sleep_for(kStatusWindow);
        const int counted = passes.load();
        const double seconds = Seconds(clock_type::now() - start);
        rig.bus->SetMainSink(nullptr, nullptr);
        state.counters[bench::kPassesPerSecond] = counted / seconds;
        state.counters[bench::kAllowedPassesPerSecond] = 1000.0 / CDeviceECU::kStatusIntervalMs;
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    benchmark::RegisterBenchmark(bench::kRoundTripTcp, RegisterRoundTrip, ELink::Tcp)->MinTime(2.0);
    benchmark::RegisterBenchmark(bench::kRoundTripPty, RegisterRoundTrip, ELink::Pty)->MinTime(2.0);
    benchmark::RegisterBenchmark(bench::kDownloadTcp, Download, ELink::Tcp, 40000)->Iterations(2);
    benchmark::RegisterBenchmark(bench::kDownloadPty, Download, ELink::Pty, 40000)->Iterations(2);
    benchmark::RegisterBenchmark(bench::kDownloadPacedPty, Download, ELink::PacedPty, 1000)->Iterations(1);
    benchmark::RegisterBenchmark(bench::kStatusPasses, StatusPasses)->Iterations(1);
    return true;
}();

} // namespace
