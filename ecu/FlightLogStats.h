#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"

class CDeviceECUTracker;

// Statistics of a span of a flight log: the smallest, largest and mean value of every channel
// in its engineering unit, and the time spent in each engine state. One implementation serves
// the records chart's selection and the command-line tool.
class CFlightLogStats {
  public:
    // A channel as statistics show it: the record field, the chart's mask bit that shows it,
    // the title (language-table text id), the divisor to its unit, the decimals and the unit.
    struct SChannel {
        const char* column;
        int32_t CDeviceECUTItem::*field;
        uint32_t bit;
        int titleId;
        int divisor;
        int decimals;
        const char* unit;
    };
    struct SChannelStats {
        int channel = 0; // index into Channels()
        double min = 0, max = 0, mean = 0;
    };
    struct SStateTime {
        int state = 0;
        int records = 0;
        int64_t centis = 0; // records / rate, in hundredths of a second
    };
    struct SResult {
        int records = 0;       // records inside the span; 0: the rest is empty
        int32_t firstCounter = 0, lastCounter = 0;
        int rate = 0;
        int64_t centis = 0;    // from the first to the last record of the span
        std::vector<SChannelStats> channels; // in table order
        std::vector<SStateTime> states;      // in the order the states first appear
    };

    static constexpr int kChannelCount = 20;
    // kChannelCount channels, in a fixed order.
    static const std::vector<SChannel>& Channels();
    // The records whose counter lies in [fromCounter, toCounter] (either order); a span that
    // reaches past the log's ends takes what the log has. The caller holds the tracker's lock.
    static SResult Compute(const CDeviceECUTracker& tracker, int64_t fromCounter, int64_t toCounter);
    // The whole log.
    static SResult Whole(const CDeviceECUTracker& tracker);
    // Calls f(record) for every record whose counter lies in [fromCounter, toCounter], oldest
    // first. The caller holds the tracker's lock.
    template <typename F>
    static void ForEachInSpan(const CDeviceECUTracker& tracker, int64_t fromCounter, int64_t toCounter, F&& f) {
        for (int i = tracker.Count() - 1; i >= 0; --i) {
            const CDeviceECUTItem* r = tracker.ItemAt(i);
            if (!r || r->counter > toCounter)
                break;
            if (r->counter >= fromCounter)
                f(*r);
        }
    }
    // A value of a channel in its unit, with its decimals ("12.35").
    static std::string Value(int channel, double v);
    // A plain-text table of a result for the user and the clipboard (columns apart by TABs, so
    // it pastes into a spreadsheet), channels whose mask bit is in `mask`: the number of
    // records, a heading, one line per channel, then the time in each state. The duration is
    // the caller's line (the chart's statistics put it first, as they always did).
    static std::string Text(const SResult& r, uint32_t mask, int language);
};
