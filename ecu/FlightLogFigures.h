#pragma once
#include <cstdint>
#include <vector>

#include "ecu/FlightLogEvents.h"
#include "ecu/FlightLogStats.h"

class CDeviceECUTracker;

// The key figures of a flight report over a span of a log: the peaks pilots and service benches
// ask for first (with the record where each was reached), the time in each state and every
// error with its time. The running span is the stretch from the first to the last record in
// the running state. Plain C++, so the window and any other front end share it.
class CFlightLogFigures {
  public:
    // The engine state of a running engine, as records carry it.
    static constexpr int kRunState = 5;

    // A peak in its channel's unit; `counter` is the first record that reached it.
    struct SPeak {
        bool valid = false;
        double value = 0;
        int32_t counter = 0;
    };
    struct SResult {
        int records = 0; // records inside the span; 0: everything else is empty
        int32_t firstCounter = 0, lastCounter = 0;
        int rate = 1;
        int64_t centis = 0; // from the first to the last record
        SPeak maxRpm, maxEgt, maxThrust, minBattery, maxCurrent;
        std::vector<CFlightLogStats::SStateTime> states; // in the order they first appear
        std::vector<CFlightLogEvents::SEvent> errors;    // error starts inside the span, oldest first
    };

    // The span [fromCounter, toCounter] (either order). The caller holds the tracker's lock.
    // `events`: the log's events as CFlightLogEvents::Scan(tracker, false) gives them, when the
    // caller has them already (a long log is then not scanned once more); null scans.
    static SResult Compute(const CDeviceECUTracker& tracker, int64_t fromCounter, int64_t toCounter,
                           const std::vector<CFlightLogEvents::SEvent>* events = nullptr);
    // The counters of the first and last running record inside [fromCounter, toCounter];
    // false when none runs there. The caller holds the tracker's lock.
    static bool RunningSpan(const CDeviceECUTracker& tracker, int64_t fromCounter, int64_t toCounter,
                            int32_t* first, int32_t* last);
};
