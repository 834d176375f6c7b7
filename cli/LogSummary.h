#pragma once
#include <nlohmann/json.hpp>

class CDeviceECUTracker;
class CDeviceECUTItem;
class CRecordExtremes;

// What the tool prints about a record list: count, counter range and rate; under `scales` the
// chart's scale values the list keeps (start values and margins, not the log's extremes); under
// `columns` the true minimum and maximum of every value field over the records (empty when
// there are none). Used by `log info` and the summary of `log download`.
class CLogSummary {
public:
    // Takes the tracker's lock; the caller must not hold it. `extremes`: the records' extremes
    // when the caller has them already (a load gathers them as it reads), so that a long log
    // is not walked once more; null walks the records.
    static nlohmann::ordered_json Summary(CDeviceECUTracker& tracker, const CRecordExtremes* extremes = nullptr);
    // The same for a caller that holds the tracker's lock already.
    static nlohmann::ordered_json SummaryLocked(CDeviceECUTracker& tracker,
                                                const CRecordExtremes* extremes = nullptr);
    // One record, its fields under their column names.
    static nlohmann::ordered_json Record(const CDeviceECUTItem& record);
};
