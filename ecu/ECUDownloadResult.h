#pragma once
#include <cstdint>
#include <string>
#include <vector>

// How a flight-log download ended. Only kComplete means the list holds every record the
// controller had: the controller ran out of new records and no counter was missing.
enum class EECUDownloadEnd {
    kNone,        // no download has ended since the client started
    kComplete,    // the controller ran out of new records; nothing missing
    kIncomplete,  // the dump ended but records could not be had (see the missing ranges and ends)
    kDeviceLost,  // the link or the device went away, or it reconnected during the download
    kErase,       // an erase was requested
    kEngineStart, // the engine started
    kStopRequest, // the user stopped the download
    kStopping,    // the client is shutting down
};

// Counters first..last (inclusive) that never arrived.
struct SECUCounterRange {
    uint32_t first = 0;
    uint32_t last = 0;
    bool operator==(const SECUCounterRange& o) const { return first == o.first && last == o.last; }
};

// The outcome of the last download, published by the ECU client before it raises the
// download-end event (304 with value 0).
struct SECUDownloadResult {
    EECUDownloadEnd end = EECUDownloadEnd::kNone;
    int records = 0; // records listed when the download ended
    std::vector<SECUCounterRange> missing;
    // The storage figure of the controller's status when the dump ended (units of 512). It only
    // tells a stored log from an empty one: a figure above the records received is no sign of
    // records missing.
    uint32_t storageFigure = 0;
    // An answer lost right before the oldest or right after the newest listed record, and never
    // had again: records beyond that end may exist that no missing range shows.
    bool oldestEndLost = false;
    bool newestEndLost = false;

    bool Complete() const { return end == EECUDownloadEnd::kComplete; }
    // Short English text of the end, e.g. "the link or the controller was lost".
    static const char* EndText(EECUDownloadEnd end);
    // "12-15, 40" style list of the missing ranges (at most `limit` ranges, then "...").
    std::string MissingText(size_t limit = 10) const;
};
