// The benchmark program's entry: runs every benchmark once, then prints the table of ratios,
// each beside its goal, met or MISSED; exits 1 when one was missed. Every ratio is formed from numbers measured in this one run, so a busy
// machine slows both sides of it alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "BenchResults.h"

namespace {

// Keeps each run's counters by benchmark name while the console shows the runs as usual.
class CCollectingReporter : public benchmark::ConsoleReporter {
  public:
    CCollectingReporter() : ConsoleReporter(bench::ConsoleOptions()) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) {
                m_errors[r.run_name.function_name] = r.error_message;
                continue;
            }
            auto& counters = m_counters[r.run_name.function_name];
            for (const auto& [name, counter] : r.counters)
                counters[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // NaN when the benchmark or the counter is missing.
    double Value(const std::string& bench, const std::string& counter) const {
        auto b = m_counters.find(bench);
        if (b == m_counters.end())
            return std::nan("");
        auto c = b->second.find(counter);
        return c == b->second.end() ? std::nan("") : c->second;
    }
    std::string Error(const std::string& bench) const {
        auto it = m_errors.find(bench);
        return it == m_errors.end() ? std::string() : it->second;
    }

  private:
    std::map<std::string, std::map<std::string, double>> m_counters;
    std::map<std::string, std::string> m_errors;
};

struct SOperand {
    const char* bench;
    const char* counter;
};

// One row: numerator ÷ denominator (a denominator without a benchmark is the number 1), the
// goal and whether the ratio must stay at or below it (else at or above). A row whose goal is
// kReference is shown for comparison only: it has no verdict and misses nothing.
constexpr double kReference = std::numeric_limits<double>::quiet_NaN();

struct SRatio {
    const char* what;
    SOperand numerator;
    SOperand denominator;
    double goal;
    bool atMost;
};

using namespace bench;

constexpr SRatio kRatios[] = {
    {"register round trip over TCP / bare loopback exchange", {kRoundTripTcp, kSecondsPerExchange},
     {kRoundTripTcp, kBareSecondsPerExchange}, 1.5, true},
    {"download records/s / round trips/s, TCP", {kDownloadTcp, kRecordsPerSecond},
     {kDownloadTcp, kExchangesPerSecond}, 1.8, false},
    {"download records/s / round trips/s, pty", {kDownloadPty, kRecordsPerSecond},
     {kDownloadPty, kExchangesPerSecond}, 1.8, false},
    // For reference only: the status passes, which keep their pace during a download, and the
    // pty's own round trip per exchange leave less than 0.9 of the bare wire to the records.
    {"download records/s, paced pty / wire limit", {kDownloadPacedPty, kRecordsPerSecond},
     {kDownloadPacedPty, kWireLimitRecordsPerSecond}, kReference, false},
    {"download records/s, paced pty / wire limit x share of line time the status passes leave",
     {kDownloadPacedPty, kRecordsPerSecond}, {kDownloadPacedPty, kLineLeftRecordsPerSecond}, kReference, false},
    {"  the same, less a bare pty round trip per exchange on the line",
     {kDownloadPacedPty, kRecordsPerSecond}, {kDownloadPacedPty, kLineAndTurnaroundLeftRecordsPerSecond}, 0.95,
     false},
    {"CSV load of 10^6 rows / wc -l", {kLoadCsvMillion, kSecondsPerLoad}, {kWcLinesMillion, kSecondsPerLoad}, 8,
     true},
    {"CSV load t(10^6) / t(10^5)", {kLoadCsvMillion, kSecondsPerLoad}, {kLoadCsvHundredThousand, kSecondsPerLoad},
     11, true},
    {"bytes per stored record at 10^6 records", {kRecordMemory, kBytesPerRecord}, {nullptr, nullptr}, 128, true},
    {"status passes/s / rate the status loop's waits allow", {kStatusPasses, kPassesPerSecond},
     {kStatusPasses, kAllowedPassesPerSecond}, 0.95, false},
    // The whole process pays for both ends of the exchanges an idle controller is kept under
    // watch with (the embedded virtual ECU is one of them): the goal is on what it uses beyond
    // that traffic's cost over a bare loopback connection, measured in the same run.
    {"jetvane --demo idle, % of one core over 20 s", {kAppIdle, kCpuPercent}, {nullptr, nullptr}, kReference,
     true},
    {"  a bare loopback ping-pong of the same exchanges, as many a wake-up", {kAppIdle, kTrafficFloorPercent},
     {nullptr, nullptr}, kReference, true},
    {"  the idle app less that traffic", {kAppIdle, kAboveTrafficFloorPercent}, {nullptr, nullptr}, 1.0, true},
    {"  the same, the app's own threads (no virtual ECU)", {kAppIdle, kOwnCpuPercent},
     {nullptr, nullptr}, kReference, true},
    {"  the same, its user-interface thread", {kAppIdle, kUiCpuPercent}, {nullptr, nullptr}, kReference, true},
    {"plain export / own save, 10^6 records", {kExportCsvMillion, kSecondsPerWrite},
     {kSaveCsvMillion, kSecondsPerWrite}, 3, true},
};

// Prints the table; returns how many goals were missed (a ratio not measured misses its goal).
int PrintTable(const CCollectingReporter& results) {
    int missed = 0;
    int width = 0; // of the longest description
    for (const SRatio& r : kRatios)
        width = std::max(width, int(std::strlen(r.what)));
    std::printf("\n%-*s %10s %8s  %s\n", width, "ratio", "measured", "goal", "");
    for (const SRatio& r : kRatios) {
        const double num = results.Value(r.numerator.bench, r.numerator.counter);
        const double den = r.denominator.bench ? results.Value(r.denominator.bench, r.denominator.counter) : 1.0;
        const double ratio = num / den;
        if (std::isnan(r.goal)) {
            if (std::isnan(ratio) || std::isinf(ratio))
                std::printf("%-*s %10s %8s  (reference, not measured)\n", width, r.what, "-", "-");
            else
                std::printf("%-*s %10.3f %8s  (reference)\n", width, r.what, ratio, "-");
            continue;
        }
        char goal[32];
        std::snprintf(goal, sizeof goal, "%s %g", r.atMost ? "<=" : ">=", r.goal);
        if (std::isnan(ratio) || std::isinf(ratio)) {
            std::string why = results.Error(r.numerator.bench);
            if (why.empty() && r.denominator.bench)
                why = results.Error(r.denominator.bench);
            std::printf("%-*s %10s %8s  %s (not measured%s%s)\n", width, r.what, "-", goal, Verdict(false),
                        why.empty() ? "" : ": ", why.c_str());
            ++missed;
            continue;
        }
        const bool met = r.atMost ? ratio <= r.goal : ratio >= r.goal;
        std::printf("%-*s %10.3f %8s  %s\n", width, r.what, ratio, goal, Verdict(met));
        missed += met ? 0 : 1;
    }
    return missed;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CCollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const int missed = PrintTable(reporter);
    if (missed > 0)
        std::printf("%d goal%s missed\n", missed, missed == 1 ? "" : "s");
    return missed > 0 ? 1 : 0;
}
