#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CDeviceECUTracker;

// What happened in a flight log: every change of the engine state and every start and end of
// an error (the error code in the low five bits of `error_coe`) and of a supply or pump flag
// (bits 5..9), oldest first. One scan serves the records chart, its events list and the
// command-line tool.
class CFlightLogEvents {
  public:
    enum EKind {
        kState,      // code: the new engine state; previous: the one before (-1 at the log's start)
        kErrorStart, // code: the error code 1..31
        kErrorEnd,   // code: the error code that ended
        kFlagStart,  // code: the bit of error_coe, 5..9
        kFlagEnd,
    };
    struct SEvent {
        EKind kind = kState;
        int32_t counter = 0; // of the first record that shows the change
        int index = 0;       // that record's index in the list scanned (0 = newest)
        int code = 0;
        int previous = -1;
        bool operator==(const SEvent&) const = default;
    };
    static constexpr int kFirstFlagBit = 5, kLastFlagBit = 9;
    static constexpr int32_t kErrorCodeMask = 0x1F;

    // The caller holds the tracker's lock. Without `flags` only the state and error-code events:
    // the flags (low voltage, pump limits) may flicker record by record, too often for marks.
    static std::vector<SEvent> Scan(const CDeviceECUTracker& tracker, bool flags = true);
    // The events of the records [from, to) alone, oldest first, as Scan finds them there: the
    // stretch goes on from the record at `to`. Stretches scanned apart and joined from the
    // oldest on are the list's events; several threads may scan stretches at once.
    static void ScanRange(const CDeviceECUTracker& t, bool withFlags, int from, int to,
                          std::vector<SEvent>& out);
    // The short label of an event in a language (CLangText::kChinese or kEnglish): the state
    // name, the error or flag text, with an end mark for an end.
    static std::string Label(const SEvent& e, int language);
    // Name of the kind for the tool's output: "state", "error", "error_end", "flag", "flag_end".
    static const char* KindName(EKind kind);

  private:
    // A long log is scanned by up to kThreads threads, each at least kRecordsPerThread records.
    static constexpr int kThreads = 4;
    static constexpr int kRecordsPerThread = 1 << 16;
};
