#pragma once
// Names shared by the benchmarks and the ratio table: each benchmark registers under one of
// these names and reports its measurement in one of these counters.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>

namespace bench {

// The console report's layout: colours only for a terminal, so a report kept in a file or a CI
// log holds no escape codes.
inline benchmark::ConsoleReporter::OutputOptions ConsoleOptions() {
    return ::isatty(::fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                      : benchmark::ConsoleReporter::OO_Tabular;
}

// How a ratio line ends: whether the run met the goal.
inline const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

inline constexpr const char* kRoundTripTcp = "RegisterRoundTrip/tcp";
inline constexpr const char* kRoundTripPty = "RegisterRoundTrip/pty";
inline constexpr const char* kDownloadTcp = "Download/tcp";
inline constexpr const char* kDownloadPty = "Download/pty";
inline constexpr const char* kDownloadPacedPty = "Download/paced_pty";
inline constexpr const char* kStatusPasses = "StatusPasses/tcp";
inline constexpr const char* kLoadCsvHundredThousand = "LoadCsv/100000";
inline constexpr const char* kLoadCsvMillion = "LoadCsv/1000000";
inline constexpr const char* kWcLinesMillion = "WcLines/1000000";
inline constexpr const char* kRecordMemory = "RecordMemory/1000000";
inline constexpr const char* kAppIdle = "AppIdleCpu";
inline constexpr const char* kSaveCsvMillion = "SaveCsv/1000000";
inline constexpr const char* kExportCsvMillion = "ExportCsv/1000000";

inline constexpr const char* kSecondsPerExchange = "s_per_exchange";
inline constexpr const char* kBareSecondsPerExchange = "bare_s_per_exchange";
inline constexpr const char* kExchangesPerSecond = "exchanges_per_s";
inline constexpr const char* kRecordsPerSecond = "records_per_s";
inline constexpr const char* kWireLimitRecordsPerSecond = "wire_limit_records_per_s";
inline constexpr const char* kLineLeftRecordsPerSecond = "line_left_records_per_s";
// The same, less the pty's own round trip for every exchange on the line.
inline constexpr const char* kLineAndTurnaroundLeftRecordsPerSecond = "line_turn_left_records_per_s";
inline constexpr const char* kBarePtySecondsPerExchange = "bare_pty_s_per_exchange";
inline constexpr const char* kSecondsPerLoad = "s_per_load";
inline constexpr const char* kBytesPerRecord = "bytes_per_record";
inline constexpr const char* kPassesPerSecond = "passes_per_s";
inline constexpr const char* kAllowedPassesPerSecond = "allowed_passes_per_s";
inline constexpr const char* kCpuPercent = "cpu_percent";
// The same without the embedded virtual controller's threads.
inline constexpr const char* kOwnCpuPercent = "own_cpu_percent";
// A bare loopback ping-pong of as many exchanges, in as many wake-ups; and the idle app less it.
inline constexpr const char* kTrafficFloorPercent = "traffic_floor_percent";
inline constexpr const char* kAboveTrafficFloorPercent = "above_floor_percent";
// Its user-interface thread's alone.
inline constexpr const char* kUiCpuPercent = "ui_cpu_percent";
inline constexpr const char* kSecondsPerWrite = "s_per_write";

} // namespace bench
