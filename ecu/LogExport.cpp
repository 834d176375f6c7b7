/*
 * Writes a recorded flight log as CSV, driven by one column table. HeaderLine and AppendRow both
 * walk kColumns, so adding or moving an entry changes header and rows together; the time column is
 * put in front by both. Export holds the tracker's mutex while it turns records into rows, hands
 * them to an atomic file in batches, and commits after the lock is released. State and error names
 * come from a table that is built on first use and then only read.
 */
#include "ecu/LogExport.h"

#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUStateText.h"
#include "ecu/LangText.h"
#include "ecu/TidyCsv.h"
#include "runtime/AtomicFile.h"
#include "runtime/MMutex.h"

namespace {

using I = CDeviceECUTItem;
using C = SLogExportColumn;

// The low five bits of error_coe are the code and bits 5 to 9 are separate flags: 0x25 gives error
// code 5 with low_voltage set.
constexpr int kErrorCodeBits = 0x1F;
constexpr int kRowsPerCancelCheck = 4096;

// One function is instantiated per member, which gives the column table plain function pointers of
// a single type.
template <int32_t I::*Field>
int32_t Get(const I& r) {
    return r.*Field;
}
template <int Bit>
int32_t ErrorFlag(const I& r) {
    return (r.error_coe >> Bit) & 1;
}
int32_t ErrorCode(const I& r) {
    return r.error_coe & kErrorCodeBits;
}

// The chart's units: voltages in V, temperatures in degrees C, pressures in kPa, thrust in kg.
const SLogExportColumn kColumns[] = {
    {"counter", Get<&I::counter>, 0},
    {"engine_state", Get<&I::engine_state>, 0},
    {"engine_state_name", Get<&I::engine_state>, 0, C::kStateName},
    {"error_code", ErrorCode, 0},
    {"error_name", ErrorCode, 0, C::kErrorName},
    {"low_voltage", ErrorFlag<5>, 0},
    {"current_overload", ErrorFlag<6>, 0},
    {"pump_voltage_limit", ErrorFlag<7>, 0},
    {"pump_current_limit", ErrorFlag<8>, 0},
    {"engine_link_error", ErrorFlag<9>, 0},
    {"engine_rpm", Get<&I::engine_rpm>, 0},
    {"propeller_rpm", Get<&I::propeller_rpm>, 0},
    {"egt_c", Get<&I::temperature>, 0},
    {"ecu_temp_c", Get<&I::ecu_temp>, 0},
    {"tcu_temp_c", Get<&I::tcu_temp>, 0},
    {"pump_temp_c", Get<&I::pump_temp>, 0},
    {"pump_v", Get<&I::pump_vol>, 3},
    {"rc_v", Get<&I::radio_vol>, 2},
    {"battery_v", Get<&I::engine_vol>, 2},
    {"current_a", Get<&I::current>, 1},
    {"pressure_kpa", Get<&I::pressure>, 3},
    {"rc_throttle_us", Get<&I::rc_input1>, 0},
    {"rc_switch_us", Get<&I::rc_input2>, 0},
    {"speed", Get<&I::speed>, 0},
    {"pump_state", Get<&I::pump_st>, 0},
    {"pump_rpm", Get<&I::pump_rpm>, 0},
    {"thrust_kg", Get<&I::thrust>, 2},
    {"starter_v", Get<&I::starter_vol>, 1},
    {"starter_rpm", Get<&I::starter_rpm>, 0},
    {"fuel_temp_c", Get<&I::fuel_temp>, 0},
    {"fuel_press_kpa", Get<&I::fuel_press>, 0},
    {"combustion_press_kpa", Get<&I::combustion_press>, 0},
    {"oxygen_press", Get<&I::oxygen_press>, 1},
};

// State and error names by code, looked up once: a row would otherwise search the language
// table twice. Codes outside the tables keep their number.
constexpr int kNamedCodes = 32;
// Indexed directly by code. The 32 places cover whatever ErrorCode can return, since it masks to
// five bits; a state code can lie outside, and Name deals with that.
struct SNames {
    std::string state[kNamedCodes];
    std::string error[kNamedCodes];
};

// Initialisation of a local static runs once even when several threads arrive together. The
// language is fixed to English, so the table stays right when the interface language changes.
const SNames& Names() {
    static const SNames names = [] {
        SNames n;
        for (int code = 0; code < kNamedCodes; ++code) {
            const int s = CECUStateText::StateNameTextId(code), e = CECUStateText::ErrorTextId(code);
            // A negative text id means the code has no name; its number is stored instead, so the
            // column is not left blank.
            n.state[code] = s >= 0 ? CLangText::GetText(s, CLangText::kEnglish) : std::to_string(code);
            n.error[code] = e >= 0 ? CLangText::GetText(e, CLangText::kEnglish) : std::to_string(code);
        }
        return n;
    }();
    return names;
}

// The bounds test comes before the index: a state of -1 or 40 is printed as "-1" or "40" instead
// of reading past the table.
std::string Name(const std::string (&table)[kNamedCodes], int32_t code) {
    return code >= 0 && code < kNamedCodes ? table[code] : std::to_string(code);
}

} // namespace

std::span<const SLogExportColumn> CLogExport::Columns() {
    return kColumns;
}

std::string CLogExport::HeaderLine() {
    std::string line = "time_s";
    for (const SLogExportColumn& c : kColumns) {
        line += ',';
        line += c.name;
    }
    line += '\n';
    return line;
}

void CLogExport::AppendRow(std::string& out, const CDeviceECUTItem& r, int rate) {
    // Milliseconds, rounded to the nearest: counter / rate seconds.
    const int64_t perSecond = rate > 0 ? rate : 1;
    // Adding half the divisor before dividing rounds to nearest; doubling both sides keeps that
    // half exact for odd rates. At rate 3, counter 2 gives (4000 + 3) / 6 = 667 ms. The counter is
    // widened first because the product can exceed 32 bits. A rate of 0 or less counts as 1, which
    // avoids a division by zero.
    const int64_t ms = (int64_t(r.counter) * 1000 * 2 + perSecond) / (2 * perSecond);
    // Milliseconds with three decimals read as seconds, which is what the time_s header promises.
    CTidyCsv::AppendFixed(out, ms, 3);
    for (const SLogExportColumn& c : kColumns) {
        out += ',';
        const int32_t v = c.raw(r);
        switch (c.kind) {
        case C::kNumber:
            CTidyCsv::AppendFixed(out, v, c.decimals);
            break;
        case C::kStateName:
            CTidyCsv::AppendText(out, Name(Names().state, v));
            break;
        case C::kErrorName:
            CTidyCsv::AppendText(out, Name(Names().error, v));
            break;
        }
    }
    out += '\n';
}

SFlightLogResult CLogExport::Export(const std::string& path, CDeviceECUTracker& tracker,
                                    const CFlightLogFile::FCancel& cancel) {
    SFlightLogResult result;
    // Declared outside the locked block, so it outlives the lock and the final write and Commit
    // run without holding up the tracker.
    CAtomicFile file(path);
    int error = 0;
    if (!file.Open(error)) {
        result.code = SFlightLogResult::kOpenFailed;
        result.reason = CAtomicFile::Reason("cannot create " + path, error);
        result.error = error;
        return result;
    }
    file.Write(HeaderLine());
    std::string rows;
    {
        // Covers both the rate and the walk, so the list cannot change under the pointer for code
        // that takes the same mutex.
        CMLockGuard lock(tracker.Mutex());
        const int rate = tracker.record_rate;
        int n = 0;
        for (const CDeviceECUTItem* r = tracker.LastItem(); r; r = r->Newer()) {
            AppendRow(rows, *r, rate);
            ++n;
            // With 10000 records this is true at 4096 and 8192, and the last 1808 rows are written
            // after the loop. A log shorter than 4096 rows never asks cancel. The callback runs
            // with the tracker's mutex held, so it should be quick and not wait for a thread that
            // needs that mutex.
            if (n % kRowsPerCancelCheck == 0) {
                if (cancel && cancel()) {
                    result.code = SFlightLogResult::kInterrupted;
                    result.reason = "interrupted";
                    return result; // the temporary file goes with `file`
                }
                file.Write(rows);
                // Emptying the buffer after each batch bounds the memory used, however long the
                // log is.
                rows.clear();
            }
        }
        result.records = n;
    }
    file.Write(rows);
    if (!file.Commit(error)) {
        result.code = SFlightLogResult::kWriteFailed;
        result.reason = CAtomicFile::Reason("cannot write " + path, error);
        result.error = error;
        // The rows were counted but did not reach the target, so none are reported.
        result.records = 0;
    }
    return result;
}
