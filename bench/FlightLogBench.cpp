// Flight-log throughput and memory: records decoded into the tracker, CSV rows loaded from a
// file (at 100,000 and 1,000,000 rows, to show that loading grows linearly, and against `wc -l`
// reading the same file), and the heap bytes each stored record costs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchResults.h"
#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "ecu/LogExport.h"

namespace {

// Builds synthetic records purely from their counter and drives them through the record codec, the
// tracker and the CSV readers and writers, timing each path or sizing its heap use. Input is
// prepared before the measuring loop where its cost would distort the result. The direct tracker
// calls (Clear, DecodeRecord, AddRecordCopy) run under the tracker's mutex, whereas Load, Save and
// Export are called without it held. Temporary files carry the process id in their names, so two
// runs at once do not share them.
CDeviceECUTItem Sample(int32_t counter) {
    CDeviceECUTItem r;
    r.counter = counter;
    r.subtype = uint8_t(counter % 4);
    r.engine_state = 5;
    r.temperature = 640;
    // The moduli bound each field however many rows are made: this one peaks at 50 * 2999 =
    // 149950, and counter 3000 starts again at 0.
    r.engine_rpm = 50 * (counter % 3000);
    r.pump_vol = 20 * (counter % 1000);
    r.radio_vol = 500;
    r.current = counter % 1000;
    r.thrust = counter % 2000;
    r.fuel_press = counter % 2000;
    r.propeller_rpm = 20 * (counter % 2000);
    return r;
}

// The bytes a download delivers: long records in counter order.
std::vector<uint8_t> DownloadBytes(int n) {
    // Record i starts at byte i * 15, so record 2 starts at 30. The decode loops use the same
    // stride and must change with it. Widening n first keeps the product out of int arithmetic.
    std::vector<uint8_t> bytes(size_t(n) * 15);
    for (int i = 0; i < n; ++i)
        CDeviceECURecordCodec::Encode(3, Sample(i), {}, &bytes[size_t(i) * 15], 15);
    return bytes;
}

void BM_DecodeRecords(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<uint8_t> bytes = DownloadBytes(n);
    CDeviceECUTracker tracker;
    for (auto _ : state) {
        // The lock and the Clear are part of the timed work. Without the Clear, the second
        // iteration would meet counters stored by the first and measure repeats instead of new
        // records.
        CMLockGuard lock(tracker.Mutex());
        tracker.Clear();
        for (int i = 0; i < n; ++i)
            benchmark::DoNotOptimize(tracker.DecodeRecord(3, &bytes[size_t(i) * 15], 15));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_DecodeRecords)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A download where every reply is asked for twice: half the decodes meet a known counter.
void BM_DecodeWithResends(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<uint8_t> bytes = DownloadBytes(n);
    CDeviceECUTracker tracker;
    for (auto _ : state) {
        CMLockGuard lock(tracker.Mutex());
        tracker.Clear();
        for (int i = 0; i < n; ++i)
            for (int again = 0; again < 2; ++again)
                benchmark::DoNotOptimize(tracker.DecodeRecord(3, &bytes[size_t(i) * 15], 15));
    }
    // Counts decodes, not distinct records: 100,000 records give 200,000 items per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * n * 2);
}
BENCHMARK(BM_DecodeWithResends)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One saved file per size, written once and removed at exit.
const std::string& LogFile(int rows) {
    // Must stay declared before the cleanup object: statics are destroyed in reverse order, so the
    // map still exists when the cleanup destructor walks it.
    static std::map<int, std::string> files;
    static struct SCleanup {
        ~SCleanup() {
            for (auto& [rows, path] : files)
                std::filesystem::remove(path);
        }
    } cleanup;
    // The library may call a benchmark function several times while it settles the iteration
    // count; the lookup spares those calls from writing the file again.
    auto it = files.find(rows);
    if (it != files.end())
        return it->second;
    std::string path = (std::filesystem::temp_directory_path() /
                        ("jv-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rows) + ".csv"))
                           .string();
    CDeviceECUTracker tracker;
    {
        CMLockGuard lock(tracker.Mutex());
        for (int i = 0; i < rows; ++i)
            tracker.AddRecordCopy(Sample(i), false);
    }
    CFlightLogFile::Save(path, tracker);
    // Map nodes do not move on later insertions, so the returned reference stays valid when
    // another size is added.
    return files.emplace(rows, path).first->second;
}

using clock_type = std::chrono::steady_clock;

void LoadCsv(benchmark::State& state, int rows) {
    // Fetched ahead of the loop, so creating the file on first use is not timed.
    const std::string& path = LogFile(rows);
    CDeviceECUTracker tracker;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        SFlightLogResult r = CFlightLogFile::Load(path, tracker);
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        // The row count is checked as well as the status, since a load that stopped short would
        // otherwise pass as a fast one.
        if (!r.Ok() || r.records != rows) {
            state.SkipWithError("load failed");
            return;
        }
    }
    // The average is worked out here, independent of the display unit: 4 loads in 2 seconds report
    // 0.5.
    state.counters[bench::kSecondsPerLoad] = seconds / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}

// `wc -l` on the same file: the cost of reading its lines and nothing more.
void WcLines(benchmark::State& state, int rows) {
    const std::string& path = LogFile(rows);
    double seconds = 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Discards the child's count, which would otherwise mix with the benchmark's own output.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // The argument list takes pointers to non-const char, hence the local arrays, and must end
        // with a null pointer.
        char wc[] = "wc", dashL[] = "-l";
        char* argv[] = {wc, dashL, const_cast<char*>(path.c_str()), nullptr};
        // The interval runs from the spawn to the child's exit, so process start-up is included.
        const auto start = clock_type::now();
        pid_t pid = 0;
        int status = 0;
        // The order matters: there is a child to wait for only if the spawn returned 0, and the
        // exit code has meaning only after a normal exit.
        const bool ok = posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ) == 0 &&
                        ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        // Released before the result is checked, so the failure path does not leak it.
        posix_spawn_file_actions_destroy(&actions);
        if (!ok) {
            state.SkipWithError("wc -l failed");
            return;
        }
    }
    state.counters[bench::kSecondsPerLoad] = seconds / double(state.iterations());
}

// Heap bytes held per record once a million records are listed, in counter order as a download
// or a load delivers them.
void RecordMemory(benchmark::State& state, int rows) {
    for (auto _ : state) {
        auto tracker = std::make_unique<CDeviceECUTracker>();
        // Read once the empty tracker exists, so its fixed cost stays out of the difference.
        const size_t before = mallinfo2().uordblks;
        {
            CMLockGuard lock(tracker->Mutex());
            for (int i = 0; i < rows; ++i)
                tracker->AddRecordCopy(Sample(i), false);
        }
        // Read while the tracker still holds the rows. Growth of 200,000,000 bytes over 1,000,000
        // rows would report 200.
        const size_t after = mallinfo2().uordblks;
        state.counters[bench::kBytesPerRecord] = double(after - before) / rows;
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    // The argument after the function is passed on to it behind the state, here as rows.
    benchmark::RegisterBenchmark(bench::kLoadCsvHundredThousand, LoadCsv, 100'000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(bench::kLoadCsvMillion, LoadCsv, 1'000'000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(bench::kWcLinesMillion, WcLines, 1'000'000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(bench::kRecordMemory, RecordMemory, 1'000'000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return true;
}();

void BM_SaveCsv(benchmark::State& state) {
    const int rows = int(state.range(0));
    CDeviceECUTracker tracker;
    {
        CMLockGuard lock(tracker.Mutex());
        for (int i = 0; i < rows; ++i)
            tracker.AddRecordCopy(Sample(i), false);
    }
    // Each iteration saves to this one path, so a single remove after the loop is enough.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("jv-bench-save-" + std::to_string(::getpid()) + ".csv"))
            .string();
    for (auto _ : state)
        if (!CFlightLogFile::Save(path, tracker).Ok())
            state.SkipWithError("save failed");
    std::filesystem::remove(path);
    state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}
BENCHMARK(BM_SaveCsv)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The program's own save and the plain export of the same 10^6 records, each timed per write.
using FWrite = SFlightLogResult (*)(const std::string&, CDeviceECUTracker&);
// Both writers share this body, so their figures differ only by the function called.
void WriteMillion(benchmark::State& state, FWrite write) {
    constexpr int kRows = 1'000'000;
    CDeviceECUTracker tracker;
    {
        CMLockGuard lock(tracker.Mutex());
        for (int i = 0; i < kRows; ++i)
            tracker.AddRecordCopy(Sample(i), false);
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / ("jv-bench-write-" + std::to_string(::getpid()) + ".csv"))
            .string();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!write(path, tracker).Ok())
            state.SkipWithError("write failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::filesystem::remove(path);
    state.counters[bench::kSecondsPerWrite] = seconds / double(state.iterations());
}

[[maybe_unused]] const bool kWritesRegistered = [] {
    // The lambdas capture nothing, which is what lets them convert to the plain FWrite pointer.
    benchmark::RegisterBenchmark(bench::kSaveCsvMillion, WriteMillion,
                                 [](const std::string& p, CDeviceECUTracker& t) { return CFlightLogFile::Save(p, t); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(bench::kExportCsvMillion, WriteMillion, [](const std::string& p, CDeviceECUTracker& t) {
        return CLogExport::Export(p, t);
    })->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
