#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ecu/FlightLogRows.h"
#include "ecu/RecordExtremes.h"

class CDeviceECUTracker;
class CDeviceECUTItem;

// Outcome of a flight-log save or load; on failure `reason` is a short text for the user in
// English and `reason_zh` the same in Chinese.
struct SFlightLogResult {
    enum Code {
        kOk = 0,
        kNoRecords,   // save: nothing to write (empty list, missing or equal selection ends)
        kOpenFailed,  // the file could not be opened or created, or is no regular file; nothing changed
        kReadFailed,  // reading failed, at once or part way
        kWriteFailed, // writing, flushing or renaming failed; an existing file is untouched
        kBadHeader,   // the first line names no known version and rate
        kEmpty,       // the file holds no complete first line
        kInterrupted, // the cancel callback said stop: a load leaves the list, a save the target as it was
    };
    Code code = kOk;
    int records = 0;     // rows written, or records inserted by a load
    int skippedRows = 0; // load: the three kinds below together
    int cutOffRows = 0;  // load: a last line without its line feed
    int overlongRows = 0; // load: lines past kMaxLineBytes
    int nonNumericRows = 0; // load: rows that are not the version's columns of numbers
    int duplicates = 0;  // load: rows whose counter was already listed
    int version = 0;     // load: version of the first line
    // Load: each field's smallest and largest value over the records loaded, gathered while
    // they were read (a summary of the file needs no walk over them).
    CRecordExtremes extremes;
    std::string reason;
    int error = 0; // the system's error number behind a failure, 0 when none
    std::string reason_zh;
    bool Ok() const { return code == kOk; }
    // The reason in a language of the language table (0 Chinese, 1 English).
    const std::string& Reason(int language) const { return language == 0 ? reason_zh : reason; }
};

// How a load reads a file and shares out the parse. The result never depends on it; tests make
// the pieces small so that windows and chunks cut a file at every kind of line.
struct SFlightLogLoadTuning {
    size_t windowBytes = size_t(2) << 20;       // read before each parse step
    size_t parallelFromBytes = size_t(4) << 20; // files this large are parsed on several threads
    size_t minChunkBytes = size_t(256) << 10;   // no thread gets a smaller part of a window
    int threads = 0;                            // threads for a large file; 0: as many cores, at most 4
};

// The flight-log file engine_log.csv: written in version 4, read in versions 2, 3, 4 and 203.
//
// Threading: each operation takes the tracker's lock itself for the time it touches the list,
// so the caller must not hold it. Saving never replaces the target until the whole new file
// is written.
class CFlightLogFile {
  public:
    static constexpr const char* kDefaultName = "engine_log.csv";
    static constexpr int kColumns = CFlightLogRows::kColumns;
    static constexpr int kMaxLineBytes = CFlightLogRows::kMaxLineBytes; // a longer line is skipped as malformed
    // Asked before every read of a load (at least every 64 KiB); true stops the load.
    using FCancel = std::function<bool()>;

    // Whole list, oldest record first.
    static SFlightLogResult Save(const std::string& path, CDeviceECUTracker& tracker);
    // The whole list, an empty one too (the version and column-name lines only). Asked at
    // least every 4096 rows and before the file is put in place: true stops the save with
    // kInterrupted and the target untouched.
    static SFlightLogResult SaveAll(const std::string& path, CDeviceECUTracker& tracker, const FCancel& cancel = {});
    // The run from the record with counter firstEnd towards newer records, stopping before the
    // record with counter secondEnd or after the newest. Missing or equal ends: kNoRecords.
    static SFlightLogResult SaveRange(const std::string& path, CDeviceECUTracker& tracker, int32_t firstEnd,
                                      int32_t secondEnd);
    // Replaces the list with the file's records. The file is parsed into a list of its own and
    // swapped in only when the whole load succeeded: on any failure the list stays as it was.
    // Only regular files are read: a device, pipe or directory is refused before any read.
    // A large file is parsed in line-aligned chunks on a few threads, joined before the load
    // returns and taken into the list in file order: the result is the one-thread parse's.
    static SFlightLogResult Load(const std::string& path, CDeviceECUTracker& tracker,
                                 const FCancel& cancel = {},
                                 const SFlightLogLoadTuning& tuning = SFlightLogLoadTuning());

    // The pieces of the format, for tests and other writers.
    static std::string VersionLine(int rate);
    static std::string HeaderLine();
    static std::string DataRow(const CDeviceECUTItem& r);
    // The record as a saved file gives it back: the written version's columns, every other
    // field (and the subtype) zero. A summary of such copies is the summary of the file.
    static CDeviceECUTItem AsSaved(const CDeviceECUTItem& r);
    // First line: true when it names an accepted version and rate (rate 2 when absent).
    static bool ParseVersionLine(const char* line, int& version, int& rate);
    // The version a first line names, -1 when it is no version line (the firmware image check
    // asks this to recognise a flight log picked by mistake).
    static int VersionOfFirstLine(const std::string& line);
    // One data row of the version into `out` (every field zeroed first); false when the row
    // does not meet the version's rule.
    static bool ParseDataRow(int version, const char* line, CDeviceECUTItem& out);
};
