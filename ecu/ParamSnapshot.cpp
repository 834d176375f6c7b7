/*
 * Carries a controller's parameter set to a JSON file and back, and prepares it for a restore.
 * Capture reads the ECU client into a snapshot, which ToJson and Save write; Load and FromJson
 * rebuild one and check its layout. For a restore, SameKind compares the identities, Diff lists
 * the values that differ, CheckValue tests one against the connected controller's range, and Stage
 * hands it to the client. These are separate calls that do not invoke each other, so the caller
 * keeps the order. Telemetry has no parameter id and travels through the last steps under id 0.
 */
#include "ecu/ParamSnapshot.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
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
#include "ecu/JsonReader.h"
#include "ecu/ParameterInfo.h"
#include "runtime/AtomicFile.h"

using json = nlohmann::ordered_json;

namespace {
// A snapshot is a few kilobytes; anything far larger was picked by mistake.
constexpr size_t kMaxFileBytes = 1 << 20;
// Parameters 1..3 are learned by the controller and cannot be set.
constexpr int kFirstSettable = 4;

// The controller's telemetry protocols are numbered 0..7.
constexpr int kTelemetryProtocolMax = 7;

// Decides which half of an entry counts as its value: the selector when true, otherwise the text.
// Equal, CheckValue and Shown all rely on it, so they agree.
bool SelectorOnly(int id) {
    return CECUParameters::InputKind(id) == CECUParameters::EInput::selector;
}

// The selectors a file may hold for a parameter that takes only a selector: what any
// generation offers (the controller's own range is checked again before a restore). Other
// parameters keep their selector for the reader only, so any int passes.
void SelectorChoices(int id, long long& lo, long long& hi) {
    // lo and hi are left as the caller set them, which is how other parameters keep the full int
    // range.
    if (!SelectorOnly(id))
        return;
    bool any = false;
    // Here 0 stands for the paged generation; the others are flat versions. A generation without a
    // range for this id is skipped.
    for (int flatVersion : {0, 2, 3, 4}) {
        CECUParameters set;
        set.Params().paged = flatVersion == 0 ? 1 : 0;
        set.Params().flat_version = uint8_t(flatVersion);
        double a = 0, b = 0;
        if (!set.GetRange(id, a, b))
            continue;
        // The first range found replaces the caller's limits and later ones only widen it: 0..2
        // followed by 0..5 gives 0..5. Rounding outward keeps a fractional end from cutting off a
        // choice.
        lo = any ? std::min(lo, (long long)std::floor(a)) : (long long)std::floor(a);
        hi = any ? std::max(hi, (long long)std::ceil(b)) : (long long)std::ceil(b);
        any = true;
    }
}

// gmtime_r fills a local struct, so threads do not share a buffer. The trailing Z is a literal and
// is true because the time is UTC.
std::string UtcNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// from_chars ignores the locale, so the decimal sign is always a point, but it does not skip
// blanks, hence the loop.
bool ParseNumber(const std::string& text, double& v) {
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && *b == ' ')
        ++b;
    auto [end, ec] = std::from_chars(b, e, v);
    // The whole text must be used up, so "6 s" and "6 " fail, as does an empty text. from_chars
    // also accepts "inf" and "nan", which isfinite turns away.
    return ec == std::errc() && end == e && std::isfinite(v);
}

// Numbers compare as numbers, so a hand-written "6" equals the controller's "6.0".
bool Equal(const SParamSnapshotEntry& a, const SParamSnapshotEntry& b) {
    if (SelectorOnly(a.id))
        return a.selector == b.selector;
    double x = 0, y = 0;
    // The tolerance is 1e-9 up to a magnitude of 1 and grows with the value beyond it: at 2000 it
    // is 0.000002. If either text is not a number, the two must match character for character.
    if (ParseNumber(a.text, x) && ParseNumber(b.text, y))
        return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(x));
    return a.text == b.text;
}
} // namespace

// The pointer leads into the vector, so it is valid only until parameters is changed. Null means
// the snapshot has no such id.
const SParamSnapshotEntry* SParamSnapshot::Find(int id) const {
    for (const auto& e : parameters)
        if (e.id == id)
            return &e;
    return nullptr;
}

SParamSnapshot CParamSnapshot::Capture(const CDeviceECU& ecu) {
    const CDeviceBase* bus = ecu.Bus();
    // A client without a bus can still be captured; its identity is then device type 0 with an
    // empty version text.
    if (!bus)
        return Capture(ecu, 0, std::string());
    const auto v = bus->VersionBytes();
    // A local device object, filled from the bus identity only to have the version formatted as
    // text.
    CMDevice device(bus->DeviceType(), bus->HardwareCode());
    device.SetState(bus->LoaderMode(), v[0], v[1], v[2]);
    return Capture(ecu, bus->DeviceType(), device.VersionTextAscii());
}

SParamSnapshot CParamSnapshot::Capture(const CDeviceECU& ecu, int deviceType, const std::string& versionText) {
    SParamSnapshot s;
    s.saved_utc = UtcNow();
    s.device_type = deviceType;
    s.version_text = versionText;
    // A single copy, so that generation, telemetry protocol and CAN fields come from the same
    // moment.
    const SECUParams p = ecu.GetParams();
    s.paged = p.paged != 0;
    // A paged controller has no flat version; it is stored as 0 whatever the field holds.
    s.flat_version = s.paged ? 0 : p.flat_version;
    for (int id = 1; id <= kECUParamIdMax; ++id) {
        SParamSnapshotEntry e;
        e.id = id;
        int available = 0;
        // Parameters the controller lacks are left out instead of stored empty. Diff depends on
        // this: an id that is not found in the controller's snapshot is marked unavailable.
        if (!ecu.GetParameterText(id, &e.text, &e.selector, &available) || !available)
            continue;
        // An id without table information is still saved, with empty name and unit, since a
        // restore needs neither.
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
    // The ordered JSON type writes members in the order they are added here, so the file keeps a
    // steady, readable layout.
    json o;
    o["format"] = SParamSnapshot::kFormat;
    o["version"] = s.version;
    o["saved_utc"] = s.saved_utc;
    o["controller"] = {{"device_type", s.device_type},
                       {"version", s.version_text},
                       {"generation", s.paged ? "paged" : "flat"},
                       {"flat_version", s.flat_version}};
    // Made an array explicitly: a default JSON value is null, and an empty list would be written
    // as null instead of [].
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
    json o;
    if (!CJsonReader::Parse(text, o, error))
        return false;
    if (!o.is_object()) {
        error = "not a JSON object";
        return false;
    }
    // Tested before the other fields, so that some unrelated JSON file is told apart at once
    // instead of being blamed for a missing member.
    const auto format = o.find("format");
    if (format == o.end() || !format->is_string() || format->get<std::string>() != SParamSnapshot::kFormat) {
        error = "not a Jetvane parameter snapshot (no \"format\": \"jetvane-parameters\")";
        return false;
    }
    // Filled in place of out, which is assigned only at the very end; a refused file leaves the
    // caller's snapshot as it was.
    SParamSnapshot s;
    long long n = 0;
    // A later layout may change what a field means; reading it as this one could restore
    // wrong values, so it is refused rather than guessed at.
    const auto version = o.find("version");
    // Unsigned values are compared as unsigned: 9223372036854775808 read as long long would be
    // negative and pass for an old version. A missing or non-integer version falls through to
    // Integer below.
    if (version != o.end() && version->is_number_integer() &&
        (version->is_number_unsigned() ? version->get<unsigned long long>() > SParamSnapshot::kVersion
                                       : version->get<long long>() > SParamSnapshot::kVersion)) {
        error = "snapshot version " + CJsonReader::Shown(*version) + " is newer than this tool reads (" +
                std::to_string(SParamSnapshot::kVersion) + ")";
        return false;
    }
    if (!CJsonReader::Integer(o, "", "version", 1, SParamSnapshot::kVersion, true, 0, n, error)) {
        // Newer versions are gone by now, so an integer that fails here is below 1, and this
        // wording replaces a range of "1..1". For a missing version or one like 1.5, the message
        // from Integer stands.
        if (version != o.end() && version->is_number_integer())
            error = "version: " + CJsonReader::Shown(*version) + " is not a snapshot version (they start at 1)";
        return false;
    }
    s.version = int(n);
    if (!CJsonReader::Text(o, "", "saved_utc", false, s.saved_utc, error))
        return false;

    const auto controller = o.find("controller");
    if (controller == o.end() || !controller->is_object()) {
        error = controller == o.end() ? "controller is missing" : "controller: not an object";
        return false;
    }
    const json& c = *controller;
    // n is scratch space for each integer field in turn and must be copied out before the next
    // call. The limits passed in fit an int, so the narrowing loses nothing.
    if (!CJsonReader::Integer(c, "controller", "device_type", 0, UINT8_MAX, true, 0, n, error))
        return false;
    s.device_type = int(n);
    if (!CJsonReader::Text(c, "controller", "version", false, s.version_text, error))
        return false;
    std::string generation;
    if (!CJsonReader::Text(c, "controller", "generation", true, generation, error))
        return false;
    if (generation != "paged" && generation != "flat") {
        error = "controller.generation: unknown generation \"" + generation + "\"";
        return false;
    }
    s.paged = generation == "paged";
    // Optional, 0 when absent. It is read for paged snapshots as well, but SameKind looks at it
    // only between flat ones.
    if (!CJsonReader::Integer(c, "controller", "flat_version", 0, UINT8_MAX, false, 0, n, error))
        return false;
    s.flat_version = int(n);

    const auto parameters = o.find("parameters");
    // An empty list is refused as well, since there would be no parameter to restore.
    if (parameters == o.end() || !parameters->is_array() || parameters->empty()) {
        error = parameters == o.end()       ? "parameters is missing"
                : !parameters->is_array()   ? "parameters: not a list"
                                            : "parameters: the list is empty";
        return false;
    }
    for (size_t i = 0; i < parameters->size(); ++i) {
        const json& p = (*parameters)[i];
        const std::string where = "parameters[" + std::to_string(i) + "]";
        if (!p.is_object()) {
            error = where + ": not an object";
            return false;
        }
        SParamSnapshotEntry e;
        if (!CJsonReader::Integer(p, where, "id", 1, kECUParamIdMax, true, 0, n, error))
            return false;
        e.id = int(n);
        // s holds the entries accepted so far. A repeated id would give one parameter two values,
        // with Find seeing just the first.
        if (s.Find(e.id)) {
            error = where + ".id: parameter " + std::to_string(e.id) + " appears twice";
            return false;
        }
        // Set afresh for each entry, because SelectorChoices narrows them only for selector
        // parameters.
        long long lo = INT32_MIN, hi = INT32_MAX;
        SelectorChoices(e.id, lo, hi);
        // Third entry with id 12: messages say "parameters[2](12).selector".
        const std::string of = where + "(" + std::to_string(e.id) + ")"; // the id read, for the reader
        // The chain stops at the first field that fails, so error describes that one. Whether the
        // text is a number is not asked here; CheckValue does that against a real controller.
        if (!CJsonReader::Integer(p, of, "selector", lo, hi, false, 0, n, error) ||
            !CJsonReader::Text(p, of, "name", false, e.name, error) ||
            !CJsonReader::Text(p, of, "unit", false, e.unit, error) ||
            !CJsonReader::Text(p, of, "text", true, e.text, error))
            return false;
        // n still holds the selector, as the Text calls in between do not touch it.
        e.selector = int(n);
        s.parameters.push_back(e);
    }
    if (!CJsonReader::Text(o, "", "engine_name", false, s.engine_name, error) ||
        !CJsonReader::Integer(o, "", "telemetry_protocol", 0, kTelemetryProtocolMax, false, 0, n, error))
        return false;
    s.telemetry_protocol = int(n);
    if (!CJsonReader::Integer(o, "", "can_flag", 0, UINT8_MAX, false, 0, n, error))
        return false;
    s.can_flag = int(n);
    if (!CJsonReader::Integer(o, "", "can_variant", 0, UINT8_MAX, false, 0, n, error))
        return false;
    s.can_variant = int(n);
    out = std::move(s);
    return true;
}

std::string CParamSnapshot::Save(const std::string& path, const SParamSnapshot& s) {
    return CAtomicFile::WriteWhole(path, ToJson(s));
}

bool CParamSnapshot::Load(const std::string& path, SParamSnapshot& out, std::string& error) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer; the file
    // type is tested right after.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = CAtomicFile::Reason("cannot open " + path, errno);
        return false;
    }
    // Zeroed so that a failed fstat leaves a mode that is not a regular file, and the message
    // below takes that branch. A file of exactly 1048576 bytes is still accepted.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxFileBytes) {
        error = path + (S_ISREG(st.st_mode) ? " is too large for a parameter snapshot" : " is not a regular file");
        ::close(fd);
        return false;
    }
    std::string text(size_t(st.st_size), '\0');
    size_t done = 0;
    // read may deliver less than asked for, so it is repeated until the size from fstat is
    // reached. A signal only causes another try; end of file or an error ends the loop.
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    // Without this, a file that shrank after fstat would keep a tail of NUL bytes, which the
    // parser reports as extra content.
    text.resize(done);
    if (!FromJson(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Device type is compared first, and why receives only the first mismatch. It is not touched when
// the kinds match.
bool CParamSnapshot::SameKind(const SParamSnapshot& file, const SParamSnapshot& controller, std::string& why) {
    auto generation = [](const SParamSnapshot& s) {
        return s.paged ? std::string("paged") : "flat version " + std::to_string(s.flat_version);
    };
    if (file.device_type != controller.device_type) {
        why = "the snapshot comes from device type " + std::to_string(file.device_type) + ", this is type " +
              std::to_string(controller.device_type);
        return false;
    }
    // Two paged snapshots match whatever their flat_version says; flat ones must agree on it.
    if (file.paged != controller.paged || (!file.paged && file.flat_version != controller.flat_version)) {
        why = "the snapshot comes from a " + generation(file) + " controller, this one is " + generation(controller);
        return false;
    }
    return true;
}

std::vector<SParamDifference> CParamSnapshot::Diff(const SParamSnapshot& file, const SParamSnapshot& controller) {
    std::vector<SParamDifference> out;
    // Only the file's list is walked, so a parameter that exists just in the controller is not
    // reported.
    for (const auto& f : file.parameters) {
        SParamDifference d;
        d.id = f.id;
        const SParameterInfo* info = CParameterInfo::Find(f.id);
        // The program's own name wins over the one in the file, which may have been edited by
        // hand.
        d.name = info ? info->name : f.name;
        d.file = f;
        const SParamSnapshotEntry* c = controller.Find(f.id);
        if (!c) {
            // The controller side keeps its default entry here, so check available before showing
            // it.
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
        // d.file.id keeps its default 0, which equals kTelemetryId, so CheckValue and Shown
        // recognise the entry when handed d.file alone.
        d.file.selector = file.telemetry_protocol;
        d.file.text = std::to_string(file.telemetry_protocol);
        d.controller.selector = controller.telemetry_protocol;
        d.controller.text = std::to_string(controller.telemetry_protocol);
        out.push_back(d);
    }
    return out;
}

bool CParamSnapshot::CheckValue(const CDeviceECU& ecu, const SParamSnapshotEntry& e, std::string& why) {
    // Has to come before the test for learned parameters: id 0 is also below kFirstSettable and
    // would be refused there.
    if (e.id == kTelemetryId) {
        if (e.selector < 0 || e.selector > kTelemetryProtocolMax) {
            why = "telemetry protocol " + std::to_string(e.selector) + " is outside 0.." +
                  std::to_string(kTelemetryProtocolMax);
            return false;
        }
        return true;
    }
    if (e.id < kFirstSettable) {
        why = "parameter " + std::to_string(e.id) + " is learned by the controller and cannot be set";
        return false;
    }
    double lo = 0, hi = 0;
    // The range is that of the connected controller, so the same file value can pass on one and
    // fail on another.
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
    // For a range of 0 to 100 the slack is 0.0001: 100.00005 passes and 100.001 is refused.
    if (v < lo - slack || v > hi + slack) {
        char buf[160];
        // snprintf cuts the message to fit the buffer, so a very long text from the file cannot
        // overrun it. The temporary string behind c_str() lives until the call has finished.
        std::snprintf(buf, sizeof buf, "parameter %d: %s is outside its range %g to %g", e.id,
                      SelectorOnly(e.id) ? ("selector " + std::to_string(e.selector)).c_str() : e.text.c_str(), lo,
                      hi);
        why = buf;
        return false;
    }
    return true;
}

// Passes the value on without checking it, so CheckValue belongs before it. The result is whatever
// the client's setter returns.
bool CParamSnapshot::Stage(CDeviceECU& ecu, const SParamDifference& d) {
    if (d.id == kTelemetryId)
        return ecu.SetTelemetryProtocol(d.file.selector);
    return ecu.SetParameterFromText(d.id, d.file.text, d.file.selector);
}

// Selector 2 with text "A" is shown as "A (selector 2)". Telemetry is kept out of this form
// because Diff has already put its number into text.
std::string CParamSnapshot::Shown(const SParamSnapshotEntry& e) {
    if (e.id != kTelemetryId && SelectorOnly(e.id))
        return e.text.empty() ? "selector " + std::to_string(e.selector)
                              : e.text + " (selector " + std::to_string(e.selector) + ")";
    return e.text;
}
