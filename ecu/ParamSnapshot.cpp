/*
 * Copies a controller's parameters into a snapshot, stores it as JSON, and compares a stored
 * snapshot with a controller's present one so that chosen differences can be put back. Capture
 * feeds Save, which writes the text from ToJson; Load reads a file through FromJson, SameKind
 * tells whether two snapshots are comparable, and Diff lists what differs. Each difference then
 * goes through CheckValue and Stage. Stage does not call CheckValue itself, so the caller must do
 * so first. The telemetry protocol is no numbered parameter and travels this path under the
 * reserved id kTelemetryId.
 */
#include "ecu/ParamSnapshot.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bus/DeviceBase.h"
#include "bus/MDevice.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUParameters.h"
#include "ecu/ECUParams.h"
#include "ecu/ParameterInfo.h"
#include "runtime/AtomicFile.h"

using json = nlohmann::ordered_json;

namespace {
// A snapshot is a few kilobytes; anything far larger was picked by mistake.
constexpr size_t kMaxFileBytes = 1 << 20;
// Parameters 1..3 are learned by the controller and cannot be set.
constexpr int kFirstSettable = 4;

// For these parameters the selector number is the value and the text serves only for display, so
// comparing and range checking ignore the text.
bool SelectorOnly(int id) {
    return CECUParameters::InputKind(id) == CECUParameters::EInput::selector;
}

std::string UtcNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Accepts leading spaces, which from_chars itself would refuse, but nothing after the number: "
// 6.0" parses, "6.0 " and "6.0 V" do not. The result does not depend on the process locale.
// from_chars also reads "inf" and "nan", hence the isfinite test; a NaN would slip through both
// range comparisons in CheckValue.
bool ParseNumber(const std::string& text, double& v) {
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && *b == ' ')
        ++b;
    auto [end, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && end == e && std::isfinite(v);
}

// Numbers compare as numbers, so a hand-written "6" equals the controller's "6.0".
bool Equal(const SParamSnapshotEntry& a, const SParamSnapshotEntry& b) {
    if (SelectorOnly(a.id))
        return a.selector == b.selector;
    double x = 0, y = 0;
    // The tolerance grows with the value: 1e-9 up to a magnitude of 1, and 5e-6 at 5000. If either
    // text is no number, the texts must match exactly.
    if (ParseNumber(a.text, x) && ParseNumber(b.text, y))
        return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(x));
    return a.text == b.text;
}
} // namespace

// Returns a pointer into the vector, so adding an entry may invalidate it; null when the id is
// absent.
const SParamSnapshotEntry* SParamSnapshot::Find(int id) const {
    for (const auto& e : parameters)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Without a bus the snapshot gets device type 0 and an empty version text. Otherwise a temporary
// CMDevice is given the bus's state only to format the version text.
SParamSnapshot CParamSnapshot::Capture(const CDeviceECU& ecu) {
    const CDeviceBase* bus = ecu.Bus();
    if (!bus)
        return Capture(ecu, 0, std::string());
    const auto v = bus->VersionBytes();
    CMDevice device(bus->DeviceType(), bus->HardwareCode());
    device.SetState(bus->LoaderMode(), v[0], v[1], v[2]);
    return Capture(ecu, bus->DeviceType(), device.VersionTextAscii());
}

SParamSnapshot CParamSnapshot::Capture(const CDeviceECU& ecu, int deviceType, const std::string& versionText) {
    SParamSnapshot s;
    s.saved_utc = UtcNow();
    s.device_type = deviceType;
    s.version_text = versionText;
    const SECUParams p = ecu.GetParams();
    s.paged = p.paged != 0;
    // A paged controller records 0 here, and SameKind compares the flat version only between flat
    // controllers.
    s.flat_version = s.paged ? 0 : p.flat_version;
    for (int id = 1; id <= kECUParamIdMax; ++id) {
        SParamSnapshotEntry e;
        e.id = id;
        int available = 0;
        // A parameter that cannot be read or is not available gets no entry at all, which Diff
        // later sees as missing on the controller.
        if (!ecu.GetParameterText(id, &e.text, &e.selector, &available) || !available)
            continue;
        if (const SParameterInfo* info = CParameterInfo::Find(id)) {
            e.name = info->name;
            e.unit = info->unit;
        }
        s.parameters.push_back(e);
    }
    s.engine_name = ecu.GetEngineName();
    s.telemetry_protocol = p.telemetry_protocol;
    s.can_flag = p.can_flag;
    s.can_variant = p.can_variant;
    return s;
}

std::string CParamSnapshot::ToJson(const SParamSnapshot& s) {
    json o;
    // The ordered JSON type keeps insertion order, so the order of these assignments is the order
    // of the fields in the file.
    o["format"] = SParamSnapshot::kFormat;
    o["version"] = s.version;
    o["saved_utc"] = s.saved_utc;
    o["controller"] = {{"device_type", s.device_type},
                       {"version", s.version_text},
                       {"generation", s.paged ? "paged" : "flat"},
                       {"flat_version", s.flat_version}};
    json list = json::array();
    for (const auto& e : s.parameters)
        list.push_back(
            {{"id", e.id}, {"name", e.name}, {"unit", e.unit}, {"text", e.text}, {"selector", e.selector}});
    o["parameters"] = list;
    o["engine_name"] = s.engine_name;
    o["telemetry_protocol"] = s.telemetry_protocol;
    o["can_flag"] = s.can_flag;
    o["can_variant"] = s.can_variant;
    // Invalid UTF-8 (an engine name the controller filled with odd bytes) is replaced, not fatal.
    return o.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool CParamSnapshot::FromJson(const std::string& text, SParamSnapshot& out, std::string& error) {
    // The false argument turns parse exceptions off; bad text gives a discarded value, tested
    // next.
    const json o = json::parse(text, nullptr, false);
    if (o.is_discarded() || !o.is_object()) {
        error = "not a JSON object";
        return false;
    }
    if (o.value("format", std::string()) != SParamSnapshot::kFormat) {
        error = "not a Jetvane parameter snapshot (no \"format\": \"jetvane-parameters\")";
        return false;
    }
    // Everything is read into a local snapshot and moved to the output at the end, so a refused
    // text leaves the caller's object unchanged.
    SParamSnapshot s;
    try {
        // Fields read with at() are required and throw when missing, which the catch below turns
        // into an error text. Fields read with value() fall back to a default when absent.
        s.version = o.at("version").get<int>();
        if (s.version < 1) {
            error = "unknown snapshot version " + std::to_string(s.version);
            return false;
        }
        // A later layout may change what a field means; reading it as this one could restore
        // wrong values, so it is refused rather than guessed at.
        if (s.version > SParamSnapshot::kVersion) {
            error = "snapshot version " + std::to_string(s.version) + " is newer than this tool reads (" +
                    std::to_string(SParamSnapshot::kVersion) + ")";
            return false;
        }
        s.saved_utc = o.value("saved_utc", std::string());
        const json& c = o.at("controller");
        s.device_type = c.at("device_type").get<int>();
        s.version_text = c.value("version", std::string());
        const std::string generation = c.at("generation").get<std::string>();
        if (generation != "paged" && generation != "flat") {
            error = "unknown generation \"" + generation + "\"";
            return false;
        }
        s.paged = generation == "paged";
        s.flat_version = c.value("flat_version", 0);
        for (const json& p : o.at("parameters")) {
            SParamSnapshotEntry e;
            e.id = p.at("id").get<int>();
            if (e.id < 1 || e.id > kECUParamIdMax) {
                error = "parameter id " + std::to_string(e.id) + " is outside 1.." + std::to_string(kECUParamIdMax);
                return false;
            }
            // Find returns the first match only, so a second entry with the same id would be
            // ambiguous.
            if (s.Find(e.id)) {
                error = "parameter " + std::to_string(e.id) + " appears twice";
                return false;
            }
            e.name = p.value("name", std::string());
            e.unit = p.value("unit", std::string());
            e.text = p.at("text").get<std::string>();
            e.selector = p.value("selector", 0);
            s.parameters.push_back(e);
        }
        s.engine_name = o.value("engine_name", std::string());
        s.telemetry_protocol = o.value("telemetry_protocol", 0);
        s.can_flag = o.value("can_flag", 0);
        s.can_variant = o.value("can_variant", 0);
    } catch (const json::exception& e) {
        error = std::string("malformed snapshot: ") + e.what();
        return false;
    }
    out = std::move(s);
    return true;
}

std::string CParamSnapshot::Save(const std::string& path, const SParamSnapshot& s) {
    return CAtomicFile::WriteWhole(path, ToJson(s));
}

bool CParamSnapshot::Load(const std::string& path, SParamSnapshot& out, std::string& error) {
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the check for a regular
    // file then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = CAtomicFile::Reason("cannot open " + path, errno);
        return false;
    }
    struct stat st {};
    // The struct starts zeroed, so a failed fstat is also reported as not a regular file. A file
    // of exactly 1 MiB is still accepted.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxFileBytes) {
        error = path + (S_ISREG(st.st_mode) ? " is too large for a parameter snapshot" : " is not a regular file");
        ::close(fd);
        return false;
    }
    std::string text(size_t(st.st_size), '\0');
    size_t done = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the size seen by fstat
    // is reached.
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    // Drops the zero bytes left at the end if the file shrank after its size was taken.
    text.resize(done);
    if (!FromJson(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// The version text is not compared, so snapshots that differ only in it count as the same kind.
bool CParamSnapshot::SameKind(const SParamSnapshot& file, const SParamSnapshot& controller, std::string& why) {
    auto generation = [](const SParamSnapshot& s) {
        return s.paged ? std::string("paged") : "flat version " + std::to_string(s.flat_version);
    };
    if (file.device_type != controller.device_type) {
        why = "the snapshot comes from device type " + std::to_string(file.device_type) + ", this is type " +
              std::to_string(controller.device_type);
        return false;
    }
    // The first test has settled that both sides are paged or both flat, so looking at one side is
    // enough in the second.
    if (file.paged != controller.paged || (!file.paged && file.flat_version != controller.flat_version)) {
        why = "the snapshot comes from a " + generation(file) + " controller, this one is " + generation(controller);
        return false;
    }
    return true;
}

// Walks the file's entries in their order, so a parameter that only the controller has is not
// reported. Engine name and CAN fields are stored in snapshots but not compared here.
std::vector<SParamDifference> CParamSnapshot::Diff(const SParamSnapshot& file, const SParamSnapshot& controller) {
    std::vector<SParamDifference> out;
    for (const auto& f : file.parameters) {
        SParamDifference d;
        d.id = f.id;
        const SParameterInfo* info = CParameterInfo::Find(f.id);
        // The parameter table's name wins; the name from the file is used only for an id the table
        // does not know.
        d.name = info ? info->name : f.name;
        d.file = f;
        const SParamSnapshotEntry* c = controller.Find(f.id);
        // With no counterpart on the controller the entry is listed whatever its value, marked as
        // unavailable.
        if (!c) {
            d.available = false;
            out.push_back(d);
            continue;
        }
        d.controller = *c;
        if (!Equal(f, *c))
            out.push_back(d);
    }
    if (file.telemetry_protocol != controller.telemetry_protocol) {
        SParamDifference d;
        d.id = kTelemetryId;
        d.name = "telemetry protocol";
        // Both forms are filled because CheckValue and Stage use the selector while Shown returns
        // the text.
        d.file.selector = file.telemetry_protocol;
        d.file.text = std::to_string(file.telemetry_protocol);
        d.controller.selector = controller.telemetry_protocol;
        d.controller.text = std::to_string(controller.telemetry_protocol);
        out.push_back(d);
    }
    return out;
}

bool CParamSnapshot::CheckValue(const CDeviceECU& ecu, const SParamSnapshotEntry& e, std::string& why) {
    if (e.id == kTelemetryId) {
        if (e.selector < 0 || e.selector > 7) {
            why = "telemetry protocol " + std::to_string(e.selector) + " is outside 0..7";
            return false;
        }
        return true;
    }
    // Capture starts at id 1, so Diff can list the learned parameters too; they are turned away
    // here.
    if (e.id < kFirstSettable) {
        why = "parameter " + std::to_string(e.id) + " is learned by the controller and cannot be set";
        return false;
    }
    double lo = 0, hi = 0;
    if (!ecu.GetParameterRange(e.id, &lo, &hi)) {
        why = "parameter " + std::to_string(e.id) + " cannot be set";
        return false;
    }
    double v = 0;
    if (SelectorOnly(e.id)) {
        v = e.selector;
    } else if (!ParseNumber(e.text, v)) {
        why = "parameter " + std::to_string(e.id) + ": \"" + e.text + "\" is not a number";
        return false;
    }
    // Texts carry at most three decimals; allow for their rounding at the ends of the range.
    const double slack = 1e-6 * std::max(1.0, std::fabs(hi - lo));
    // For a range of 0 to 500 the slack is 0.0005, so 500.0004 passes and 500.001 does not. Ranges
    // narrower than 1 get 1e-6.
    if (v < lo - slack || v > hi + slack) {
        char buf[160];
        // An overlong text from a file is cut to fit the buffer.
        std::snprintf(buf, sizeof buf, "parameter %d: %s is outside its range %g to %g", e.id,
                      SelectorOnly(e.id) ? ("selector " + std::to_string(e.selector)).c_str() : e.text.c_str(), lo,
                      hi);
        why = buf;
        return false;
    }
    return true;
}

// Hands over the file's side of the difference and returns the setter's own result. Text and
// selector both go along for a numbered parameter, whichever of them holds its value.
bool CParamSnapshot::Stage(CDeviceECU& ecu, const SParamDifference& d) {
    if (d.id == kTelemetryId)
        return ecu.SetTelemetryProtocol(d.file.selector);
    return ecu.SetParameterFromText(d.id, d.file.text, d.file.selector);
}

// The telemetry id is tested first, so the input kind is looked up for real parameter ids only.
// With selector 3, an empty text gives "selector 3" and a text "X" gives "X (selector 3)".
std::string CParamSnapshot::Shown(const SParamSnapshotEntry& e) {
    if (e.id != kTelemetryId && SelectorOnly(e.id))
        return e.text.empty() ? "selector " + std::to_string(e.selector)
                              : e.text + " (selector " + std::to_string(e.selector) + ")";
    return e.text;
}
