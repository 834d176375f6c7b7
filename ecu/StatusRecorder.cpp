/*
 * Records controller status as CSV, one row for each pass and one for each gap between passes.
 * ForEachColumn alone decides which columns exist and in what order; header, pass rows and gap
 * rows all walk through it with the generation given to Open, so their columns line up. After
 * Open, AddPass and AddGap build a whole line, hand it to WriteRow and let SyncIfDue flush it to
 * disk from time to time. Close flushes the rest, and Open and the destructor call it too.
 */
#include "ecu/StatusRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "ecu/ECUStateText.h"
#include "ecu/LangText.h"
#include "ecu/TidyCsv.h"
#include "runtime/AtomicFile.h"

namespace {

// The longest stretch of rows at stake in a power cut while rows keep coming; a shorter time costs
// more fsync calls.
constexpr auto kSyncEvery = std::chrono::seconds(1);

// The values are bits, kBoth being kPaged and kFlat together, so Carried can test them with a
// mask.
enum EGeneration : uint8_t { kBoth = 3, kPaged = 1, kFlat = 2 };

// How a status field becomes a column: its `name_unit`, a factor to the unit, the digits after
// the point, and the generations that carry it. Fields not listed keep their name, unscaled.
struct SColumnRule {
    const char* field;
    const char* column;
    double factor;
    int decimals;
    uint8_t generations = kBoth;
};

// Looked up by field name, so the order here has no effect on the file; the blocks' own field
// lists set the column order. A factor of 0.001 turns a pump_vol of 11100 into 11.1.
const SColumnRule kRules[] = {
    {"cpu_usage", "cpu_usage_pct", 1, 0},
    {"ecu_temp", "ecu_temp_c", 1, 0},
    {"learn_rc_run", "learn_rc_run", 1, 0, kFlat},
    {"learn_stick_up", "learn_stick_up", 1, 0, kFlat},
    {"learn_idle", "learn_idle", 1, 0, kFlat},
    {"ignition_stick_down", "ignition_stick_down", 1, 0, kFlat},
    {"run_stick_down", "run_stick_down", 1, 0, kFlat},
    {"starter_fault", "starter_fault", 1, 0, kFlat},
    {"glowplug_fault", "glowplug_fault", 1, 0, kFlat},
    {"egt_sensor_fault", "egt_sensor_fault", 1, 0, kFlat},
    {"valve_fault", "valve_fault", 1, 0, kFlat},
    {"egt_low_fault", "egt_low_fault", 1, 0, kFlat},
    {"pump_fault", "pump_fault", 1, 0, kFlat},
    {"propeller_rpm", "propeller_rpm", 1, 0, kPaged},
    {"temperature", "egt_c", 1, 0},
    {"tcu_temp", "tcu_temp_c", 1, 0},
    {"pump_vol", "pump_v", 0.001, 3},
    {"pump_limit_vol", "pump_limit_v", 1, 2},
    {"radio_vol", "rc_v", 1, 2},
    {"engine_vol", "battery_v", 1, 2},
    {"current", "current_a", 1, 2},
    {"rc_input1", "rc_throttle_us", 1, 0},
    {"rc_input2", "rc_switch_us", 1, 0},
    {"throttle", "throttle_pct", 1, 0},
    {"pressure", "pressure_kpa", 0.001, 3},
    {"altitude", "altitude_m", 1, 0},
    {"tcu_vol", "tcu_v", 0.01, 2},
    {"starter_temp", "starter_temp_c", 1, 0},
    {"pump_st", "pump_state", 1, 0},
    {"pump_temp", "pump_temp_c", 1, 0},
    {"ignition_pump_temp", "ignition_pump_temp_c", 1, 0},
    {"fuel_temp", "fuel_temp_c", 1, 0},
    {"fuel_press", "fuel_press_kpa", 1000, 1},
    {"combustion_press", "combustion_press_kpa", 1000, 1},
    {"alternator_vol", "alternator_v", 1, 2},
    {"dcdc_temp", "dcdc_temp_c", 1, 0},
    {"ac_vol", "ac_v", 1, 2},
    {"dcdc_vol", "dcdc_v", 1, 2},
    {"dcdc_current", "dcdc_current_a", 1, 2},
    {"thrust_aux1", "thrust_aux1", 1, 3},
    {"thrust_aux2", "thrust_aux2", 1, 3},
    {"thrust", "thrust_kg", 1, 2},
};

SColumnRule RuleOf(const char* field, bool integral) {
    for (const SColumnRule& r : kRules)
        if (std::string_view(r.field) == field)
            return r;
    // An unlisted field appears for both generations, with no decimals when integral and three
    // otherwise.
    return {field, field, 1, integral ? 0 : 3};
}

bool Carried(const SColumnRule& r, bool paged) {
    return (r.generations & (paged ? kPaged : kFlat)) != 0;
}

std::string English(int textId, int code) {
    // A negative id means there is no text, and the bare code is written instead.
    return textId >= 0 ? CLangText::GetText(textId, CLangText::kEnglish) : std::to_string(code);
}

// Calls f(rule, value) for every field of both blocks that the generation carries, in order;
// the state and error names follow their codes.
template <typename F>
void ForEachColumn(bool paged, const SECUStatus* s, const SECUThrust* t, F&& f) {
    for (const SECUStatusField& field : SECUStatus::Fields()) {
        const SColumnRule rule = RuleOf(field.name, field.integral);
        if (!Carried(rule, paged))
            continue;
        // A null third argument marks a number. Without a block the column is still visited, with
        // 0, which lets HeaderLine and AddGap use the same walk.
        f(rule, s ? field.get(*s) : 0.0, nullptr);
        if (std::string_view(field.name) == "engine_state") {
            // The callback gets a pointer to this local string and must not keep it after
            // returning.
            const std::string name = s ? English(CECUStateText::StateNameTextId(s->engine_state), s->engine_state) : "";
            f(SColumnRule{"", "engine_state_name", 1, 0}, 0.0, &name);
        } else if (std::string_view(field.name) == "error_code") {
            const std::string name =
                s ? English(CECUStateText::ErrorTextId(CECUStateText::GetErrorIndex(*s)), s->error_code) : "";
            f(SColumnRule{"", "error_name", 1, 0}, 0.0, &name);
        }
    }
    for (const SECUThrustField& field : SECUThrust::Fields()) {
        const SColumnRule rule = RuleOf(field.name, field.integral);
        // Thrust columns are not filtered by generation.
        f(rule, t ? field.get(*t) : 0.0, nullptr);
    }
}

} // namespace

CStatusRecorder::~CStatusRecorder() {
    std::string ignored;
    // A failed flush cannot be reported from here; a caller who needs to know calls Close first.
    Close(ignored);
}

std::string CStatusRecorder::HeaderLine(bool paged) {
    // These two names match the two values BeginRow writes, so they have to change together.
    std::string line = "time_s,utc";
    ForEachColumn(paged, nullptr, nullptr, [&](const SColumnRule& r, double, const std::string*) {
        line += ',';
        line += r.column;
    });
    line += '\n';
    return line;
}

int CStatusRecorder::OpenRegular(const std::string& path, int extra, std::string& reason) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | extra, 0644);
    if (fd < 0) {
        reason = CAtomicFile::Reason("cannot write " + path, errno);
        return -1;
    }
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the answer is about the very file that
    // will be written. A device such as /dev/null is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        reason = "cannot write " + path + ": not a regular file";
        return -1;
    }
    return fd;
}

bool CStatusRecorder::Open(const std::string& path, bool paged, std::string& reason) {
    std::string ignored;
    // Any earlier recording ends here, even if the new path then turns out not to open.
    Close(ignored);
    const int fd = OpenRegular(path, O_TRUNC, reason);
    if (fd < 0)
        return false;
    m_fd = fd;
    // Set before the header is written, because WriteRow names the path in its reason.
    m_path = path;
    m_paged = paged;
    m_inGap = false;
    m_rows = 0;
    m_bytes = 0;
    m_start = m_lastSync = FClock::now();
    if (!WriteRow(HeaderLine(paged), reason)) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

double CStatusRecorder::Seconds() const {
    if (m_fd < 0)
        return 0;
    return std::chrono::duration<double>(FClock::now() - m_start).count();
}

void CStatusRecorder::BeginRow(std::string& row) const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(FClock::now() - m_start).count();
    // Time goes in as whole milliseconds with three decimals, so 1500 stands for 1.500 s.
    CTidyCsv::AppendFixed(row, ms, 3);
    row += ',';
    // This column follows the system clock and can jump when that clock is set.
    const auto utc = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    row += CTidyCsv::UtcText(utc);
}

bool CStatusRecorder::AddPass(const SECUStatus& status, const SECUThrust& thrust, std::string& reason) {
    if (m_fd < 0) {
        reason = "the recording is not open";
        return false;
    }
    std::string row;
    BeginRow(row);
    ForEachColumn(m_paged, &status, &thrust, [&](const SColumnRule& r, double v, const std::string* text) {
        row += ',';
        if (text)
            CTidyCsv::AppendText(row, *text);
        else
            CTidyCsv::AppendReal(row, v * r.factor, r.decimals);
    });
    row += '\n';
    // Ends the gap, so the next silence gets a row of its own.
    m_inGap = false;
    if (!WriteRow(row, reason))
        return false;
    // Counts passes and gaps but not the header, whose bytes are included in m_bytes.
    ++m_rows;
    return SyncIfDue(reason);
}

bool CStatusRecorder::AddGap(std::string& reason) {
    if (m_fd < 0) {
        reason = "the recording is not open";
        return false;
    }
    // A gap gets one row however long it lasts; further calls succeed without writing.
    if (m_inGap)
        return true;
    std::string row;
    BeginRow(row);
    ForEachColumn(m_paged, nullptr, nullptr, [&](const SColumnRule& r, double, const std::string*) {
        // Every column keeps its comma but only the state name gets text, so missing values read
        // as empty, not as 0.
        row += ',';
        if (std::string_view(r.column) == "engine_state_name")
            row += kGapName;
    });
    row += '\n';
    m_inGap = true;
    if (!WriteRow(row, reason))
        return false;
    ++m_rows;
    return SyncIfDue(reason);
}

bool CStatusRecorder::WriteRow(const std::string& row, std::string& reason) {
    // One write per row where the kernel takes it whole, so that a killed process leaves whole
    // rows only; a short write is finished before anything else is written.
    size_t done = 0;
    while (done < row.size()) {
        const ssize_t n = ::write(m_fd, row.data() + done, row.size() - done);
        // A signal came before any byte was written, so the same rest is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A result of 0 sets no errno, so it is reported as EIO instead of being retried
            // forever.
            reason = CAtomicFile::Reason("cannot write " + m_path, n < 0 ? errno : EIO);
            return false;
        }
        done += size_t(n);
    }
    m_bytes += int64_t(row.size());
    m_unsynced = true;
    return true;
}

bool CStatusRecorder::SyncIfDue(std::string& reason) {
    // Rows at 0.2 s and 0.9 s after the last flush wait; one at 1.1 s flushes all three. Rows
    // after the last flush wait for Close.
    if (m_fd < 0 || !m_unsynced || FClock::now() - m_lastSync < kSyncEvery)
        return true;
    m_lastSync = FClock::now();
    m_unsynced = false;
    if (::fsync(m_fd) != 0) {
        reason = CAtomicFile::Reason("cannot write " + m_path, errno);
        return false;
    }
    return true;
}

bool CStatusRecorder::Close(std::string& reason) {
    // Closing twice, or without an open recording, counts as success.
    if (m_fd < 0)
        return true;
    bool ok = true;
    if (m_unsynced && ::fsync(m_fd) != 0) {
        reason = CAtomicFile::Reason("cannot write " + m_path, errno);
        ok = false;
    }
    m_unsynced = false;
    // The descriptor is closed even after a failed flush, but the first failure's reason is the
    // one kept.
    if (::close(m_fd) != 0 && ok) {
        reason = CAtomicFile::Reason("cannot write " + m_path, errno);
        ok = false;
    }
    // Given up even when close fails, since Linux has released the number by then and a second
    // close could hit another file.
    m_fd = -1;
    return ok;
}
