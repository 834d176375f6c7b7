/*
 * Turns log records and the tracker's list of them into ordered JSON objects. One table pairs a
 * printed name with a pointer to the record member behind it; it drives both the single-record
 * object and the minimum and maximum columns, so a field added to the table shows up in both. The
 * locking form of the summary takes the tracker's mutex and hands over to the locked form, which
 * does the reading.
 */
#include "cli/LogSummary.h"

#include <algorithm>
#include <cstdint>

#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/RecordExtremes.h"
#include "runtime/MMutex.h"

using json = nlohmann::ordered_json;

namespace {
using I = CDeviceECUTItem;

struct SField {
    const char* name;
    int32_t CDeviceECUTItem::*field;
};

// Every value field of a record, in the order the tool prints records.
constexpr SField kFields[] = {
    {"counter", &I::counter},
    {"engine_state", &I::engine_state},
    {"temperature", &I::temperature},
    {"engine_rpm", &I::engine_rpm},
    {"propeller_rpm", &I::propeller_rpm},
    {"pump_vol", &I::pump_vol},
    {"radio_vol", &I::radio_vol},
    {"engine_vol", &I::engine_vol},
    {"pressure", &I::pressure},
    {"rc_input1", &I::rc_input1},
    {"rc_input2", &I::rc_input2},
    {"pump_st", &I::pump_st},
    {"pump_rpm", &I::pump_rpm},
    {"speed", &I::speed},
    {"error_coe", &I::error_coe},
    {"current", &I::current},
    {"tcu_temp", &I::tcu_temp},
    {"ecu_temp", &I::ecu_temp},
    {"pump_temp", &I::pump_temp},
    {"thrust", &I::thrust},
    {"starter_vol", &I::starter_vol},
    {"starter_rpm", &I::starter_rpm},
    {"fuel_temp", &I::fuel_temp},
    {"fuel_press", &I::fuel_press},
    {"combustion_press", &I::combustion_press},
    {"oxygen_press", &I::oxygen_press},
};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];
} // namespace

// The subtype is written by hand because the table lacks it, which also keeps it out of the
// minimum and maximum columns. The loop passes over the counter, already placed first.
json CLogSummary::Record(const CDeviceECUTItem& r) {
    json o;
    o["counter"] = r.counter;
    o["subtype"] = r.subtype;
    for (const SField& f : kFields)
        if (f.field != &I::counter)
            o[f.name] = r.*f.field;
    return o;
}

json CLogSummary::Summary(CDeviceECUTracker& t, const CRecordExtremes* extremes) {
    CMLockGuard g(t.Mutex());
    return SummaryLocked(t, extremes);
}

json CLogSummary::SummaryLocked(CDeviceECUTracker& t, const CRecordExtremes* extremes) {
    json o;
    o["records"] = t.Count();
    // The list is newest first: the oldest record is the last.
    o["first_counter"] = t.LastItem() ? t.LastItem()->counter : 0;
    // With counters 5, 6 and 7 in the list, the first is 5 and the last 7. An empty list gives 0
    // for both, so look at the record count before trusting them.
    o["last_counter"] = t.FirstItem() ? t.FirstItem()->counter : 0;
    o["rate"] = t.record_rate;
    json scales;
    scales["max_pump_vol"] = t.max_pump_vol;
    scales["max_pump_rpm"] = t.max_pump_rpm;
    scales["max_rpm"] = t.max_rpm;
    scales["max_propeller_rpm"] = t.max_propeller_rpm;
    scales["max_current"] = t.max_current;
    scales["max_thrust"] = t.max_thrust;
    scales["min_thrust"] = t.min_thrust;
    scales["max_starter_vol"] = t.max_starter_vol;
    scales["max_oxygen_press"] = t.max_oxygen_press;
    o["scales"] = scales;

    // Declared outside the branch because the pointer may be set to it and is still read further
    // down.
    CRecordExtremes walked;
    if (!extremes) {
        for (const CDeviceECUTItem* r = t.FirstItem(); r; r = r->Older())
            walked.Add(*r);
        extremes = &walked;
    }
    const bool any = !extremes->Empty();
    int32_t lo[kFieldCount], hi[kFieldCount];
    for (size_t i = 0; i < kFieldCount; ++i) {
        lo[i] = extremes->Lowest().*kFields[i].field;
        hi[i] = extremes->Highest().*kFields[i].field;
    }
    json columns = json::object();
    // The test for records sits in the loop condition, so an empty log leaves an empty object here
    // rather than null or meaningless limits.
    for (size_t i = 0; any && i < kFieldCount; ++i)
        columns[kFields[i].name] = {{"min", lo[i]}, {"max", hi[i]}};
    o["columns"] = columns;
    return o;
}
