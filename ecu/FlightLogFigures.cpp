/*
 * Gathers the summary of a counter span: totals from the statistics, peaks from one walk over the
 * span's records, and error starts filtered out of the log's events. Compute takes the totals
 * first and stops there when the span is empty. The peaks are driven by a rule table, so one loop
 * serves both largest and smallest values. RunningSpan is separate and finds a narrower span that
 * a caller can pass to Compute.
 */
#include "ecu/FlightLogFigures.h"

#include <algorithm>
#include <cstring>

#include "ecu/DeviceECUTracker.h"

namespace {
// The channel of a column in the statistics' table; its divisor turns a field into its unit.
int ChannelOf(const char* column) {
    // A name without a match yields 0, the first channel, with no sign of failure, so the names in
    // kRules must match the table's columns exactly.
    const auto& channels = CFlightLogStats::Channels();
    for (size_t i = 0; i < channels.size(); ++i)
        if (std::strcmp(channels[i].column, column) == 0)
            return int(i);
    return 0;
}

// Ties a peak of the result to the channel it is read from and the direction of the search. A
// further peak needs a new member in SResult and a line in kRules.
struct SPeakRule {
    CFlightLogFigures::SPeak CFlightLogFigures::SResult::*peak;
    int channel;
    bool largest;
};
} // namespace

CFlightLogFigures::SResult CFlightLogFigures::Compute(const CDeviceECUTracker& t, int64_t fromCounter,
                                                      int64_t toCounter,
                                                      const std::vector<CFlightLogEvents::SEvent>* events) {
    if (fromCounter > toCounter)
        std::swap(fromCounter, toCounter);
    // Static, so the columns are looked up by name on the first call alone.
    static const SPeakRule kRules[] = {
        {&SResult::maxRpm, ChannelOf("engine_rpm"), true},
        {&SResult::maxEgt, ChannelOf("temperature"), true},
        {&SResult::maxThrust, ChannelOf("thrust"), true},
        {&SResult::minBattery, ChannelOf("engine_vol"), false},
        {&SResult::maxCurrent, ChannelOf("current"), true},
    };
    const auto& channels = CFlightLogStats::Channels();
    SResult out;
    const CFlightLogStats::SResult stats = CFlightLogStats::Compute(t, fromCounter, toCounter);
    out.records = stats.records;
    out.firstCounter = stats.firstCounter;
    out.lastCounter = stats.lastCounter;
    out.rate = stats.rate;
    out.centis = stats.centis;
    out.states = stats.states;
    // Leaving here keeps the peaks invalid and the error list empty, as the result promises for a
    // span without records.
    if (out.records == 0)
        return out;
    int32_t raw[std::size(kRules)] = {};
    // Oldest first, so that a peak reached twice is dated by its first record.
    CFlightLogStats::ForEachInSpan(t, fromCounter, toCounter, [&](const CDeviceECUTItem& r) {
        for (size_t k = 0; k < std::size(kRules); ++k) {
            SPeak& p = out.*(kRules[k].peak);
            const int32_t v = r.*(channels[size_t(kRules[k].channel)].field);
            // The first record seeds the peak, whatever its value. After that the comparison is
            // strict: raw values 10, 30, 30 keep the counter of the second record, not the third.
            if (!p.valid || (kRules[k].largest ? v > raw[k] : v < raw[k])) {
                p.valid = true;
                p.counter = r.counter;
                raw[k] = v;
            }
        }
    });
    // The divisor is applied once at the end, so the walk compares exact integers.
    for (size_t k = 0; k < std::size(kRules); ++k)
        (out.*(kRules[k].peak)).value = double(raw[k]) / channels[size_t(kRules[k].channel)].divisor;
    std::vector<CFlightLogEvents::SEvent> scanned;
    if (!events) {
        // This scans the whole log, not just the span. An error already running when the span
        // begins is therefore not listed, because its start carries an earlier counter.
        scanned = CFlightLogEvents::Scan(t, false);
        events = &scanned;
    }
    for (const CFlightLogEvents::SEvent& e : *events)
        if (e.kind == CFlightLogEvents::kErrorStart && e.counter >= fromCounter && e.counter <= toCounter)
            out.errors.push_back(e);
    return out;
}

bool CFlightLogFigures::RunningSpan(const CDeviceECUTracker& t, int64_t fromCounter, int64_t toCounter,
                                    int32_t* first, int32_t* last) {
    if (fromCounter > toCounter)
        std::swap(fromCounter, toCounter);
    bool found = false;
    for (int i = t.Count() - 1; i >= 0; --i) {
        const CDeviceECUTItem* r = t.ItemAt(i);
        if (!r)
            break;
        // Stopping here relies on counters that do not fall towards newer records.
        if (r->counter > toCounter)
            break;
        if (r->counter < fromCounter || r->engine_state != kRunState)
            continue;
        // Both outputs are written only once a running record is found; on false they keep the
        // caller's values. Records in other states in between do not split the span: running at
        // 100 to 200 and again at 300 to 400 gives 100 and 400.
        if (!found)
            *first = r->counter;
        *last = r->counter;
        found = true;
    }
    return found;
}
