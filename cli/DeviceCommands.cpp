/*
 * Carries out the commands that read or change the controller: identity, status, parameters,
 * outputs, learning, calibration and self-test. Each takes a connected session, calls the ECU
 * client and returns an exit code; results go out as JSON objects and reasons for failure to
 * standard error. Commands that depend on the controller's parameters or data format first wait
 * for the parameter read. Set works on changes that ParseAssignments has checked, and Params and
 * Set describe a parameter through the same helper.
 */
#include "cli/DeviceCommands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "bus/DeviceBase.h"
#include "bus/MDevice.h"
#include "cli/CliNumbers.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/HistoryCommands.h"
#include "ecu/ParameterInfo.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUParameters.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStateText.h"
#include "ecu/ECUStatus.h"
#include "ecu/LangText.h"

using json = nlohmann::ordered_json;

namespace {
// Two leading words and a matrix of 3 times 4 words make 14 words of 2 bytes.
constexpr int kSelfTestBytes = 28;
constexpr int kPhases = 3;     // columns A, B, C of the phase matrix
constexpr int kQuantities = 4; // rows of the phase matrix

// Values are held as float: print the shortest text that reads back as that float
// (12.2, not 12.199999809265137).
json Number(double v, bool integral) {
    // The cast cuts off any fraction, so the caller must already know that the value is whole.
    if (integral)
        return static_cast<long long>(v);
    char buf[32];
    // to_chars on a float yields the fewest digits that identify it; reading them back as a double
    // gives the number the JSON writer then prints just as short. The text is not null-terminated,
    // so the returned end pointer bounds it.
    auto end = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v)).ptr;
    double shortest = 0;
    std::from_chars(buf, end, shortest);
    return shortest;
}

json StatusObject(const SECUStatus& status, const SECUThrust& thrust) {
    json o;
    // The names come from the field tables, and an ordered_json keeps the order of insertion, so
    // the tables also set the order of the output.
    for (const auto& f : SECUStatus::Fields())
        o[f.name] = Number(f.get(status), f.integral);
    for (const auto& f : SECUThrust::Fields())
        o[f.name] = Number(f.get(thrust), f.integral);
    const int state = CECUStateText::GetStateTextIndex(status);
    const int error = CECUStateText::GetErrorIndex(status);
    o["state_index"] = state;
    o["state_text"] = CLangText::GetText(CECUStateText::StateLineTextId(state));
    o["error_index"] = error;
    o["error_text"] = CLangText::GetText(CECUStateText::ErrorTextId(error));
    return o;
}

json Limit(double v) {
    // A whole limit prints as 100, not 100.0.
    return Number(v, v == std::floor(v));
}

// Works for ids that CParameterInfo knows, since the result of Find is dereferenced at once; the
// callers keep to 1..kECUParamIdMax.
json ParameterObject(const CDeviceECU& ecu, int id) {
    std::string text;
    int selector = 0, available = 0;
    const bool known = ecu.GetParameterText(id, &text, &selector, &available);
    const SParameterInfo& info = *CParameterInfo::Find(id);
    json p;
    p["id"] = id;
    p["name"] = info.name;
    const std::string label = CParameterInfo::Label(info);
    if (!label.empty())
        p["label"] = label;
    p["text"] = text;
    double value = 0;
    // The text decides the JSON type: "12" becomes the integer 12, "12.5" a real number, and a
    // text that is no number null. The text itself is in the object in each case.
    if (CCliNumbers::Real(text, value))
        p["value"] = Number(value, text.find('.') == std::string::npos);
    else
        p["value"] = nullptr;
    p["unit"] = info.unit;
    double lo = 0, hi = 0;
    // A parameter without a range has no "min" and "max" keys at all, so a reader must not count
    // on them.
    if (ecu.GetParameterRange(id, &lo, &hi)) {
        p["min"] = Limit(lo);
        p["max"] = Limit(hi);
    }
    p["selector"] = selector;
    p["available"] = known && available != 0;
    return p;
}

bool ParseInt(const std::string& text, int& value) {
    // The whole text has to be used up: "", "4x", "+4" and a number too big for an int are all
    // refused.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Waits for the parameter re-read that follows a command or commit.
bool WaitReread(CCliSession& s, uint64_t after) {
    // `after` must be a serial taken before the command went out; taken later, a quick re-read
    // could already lie behind it and the wait would time out.
    return s.Events().WaitFor(CDeviceECU::kEventParameters, -1, after, s.Timeout(), g_cliInterrupted);
}

int Done(CCliOutput& out, bool ok, json o, const char* what) {
    // Added last, so "ok" closes the object. The object goes out on failure too, and the sentence
    // on standard error comes on top of it.
    o["ok"] = ok;
    out.Emit(o);
    if (!ok)
        std::fprintf(stderr, "jetvane-cli: %s failed\n", what);
    return ok ? kExitOk : kExitFailure;
}
} // namespace

int CDeviceCommands::Info(CCliSession& s, CCliOutput& out) {
    CDeviceBase& bus = s.Bus();
    const bool loader = bus.LoaderMode();
    // A device in its boot loader skips this wait and is described from what the bus knows; the
    // questions to the ECU client below are asked only in application mode.
    if (!loader && !s.WaitParameters())
        return kExitFailure;
    const auto v = bus.VersionBytes();
    CMDevice device(bus.DeviceType(), bus.HardwareCode());
    device.SetState(loader, v[0], v[1], v[2]);
    json o;
    o["link"] = s.LinkName();
    o["device_type"] = bus.DeviceType();
    o["device_type_name"] = CMDevice::TypeName(bus.DeviceType());
    o["hardware_code"] = bus.HardwareCode();
    o["device_class"] = bus.DeviceClass();
    o["loader_mode"] = loader;
    o["a_flag"] = bus.AFlag();
    o["version"] = device.VersionTextAscii();
    // A device left in its loader by a failed upgrade runs no engine until an image comes.
    o["status"] = loader ? "boot loader: waiting for an image" : "application";
    if (loader) {
        o["generation"] = "loader";
    } else if (s.Ecu().IsPagedFormat()) {
        o["generation"] = "paged";
    } else {
        o["generation"] = "flat";
        o["flat_version"] = s.Ecu().GetFlatVersion();
    }
    out.Emit(o);
    return kExitOk;
}

// Success means that all `count` passes were printed. An interrupt after 3 of 5 leaves three
// objects on standard output and returns kExitFailure.
int CDeviceCommands::Status(CCliSession& s, CCliOutput& out, int count, int intervalMs) {
    if (!s.WaitParameters())
        return kExitFailure;
    int printed = 0;
    for (int i = 0; i < count && !g_cliInterrupted; ++i) {
        if (i > 0 && intervalMs > 0 && !CliPauseMs(intervalMs))
            break;
        // The end of a pass after this point that published a status block: every value printed
        // comes from that one pass, and none from a block the controller did not wholly send.
        CCliEvents::SEvent published;
        if (!s.Events().WaitFor(CDeviceECU::kEventStatus, -1, s.Events().Serial(), s.Timeout(), g_cliInterrupted,
                                &published) ||
            !s.Events().WaitFor(CDeviceECU::kEventPassEnd, -1, published.serial, s.Timeout(), g_cliInterrupted)) {
            if (!g_cliInterrupted)
                std::fprintf(stderr, "jetvane-cli: status: no status pass arrived\n");
            // One missed pass ends the command; `printed` then stays below `count`, which makes
            // the exit code a failure.
            break;
        }
        // The sink pushes the pass-end event under the lock that guards the stored pass, so once
        // the event is seen this is that pass or a later one.
        const CCliSession::SPass pass = s.LastPass();
        out.Emit(StatusObject(pass.status, pass.thrust));
        printed = i + 1;
    }
    if (g_cliInterrupted)
        std::fprintf(stderr, "jetvane-cli: status: interrupted after %d of %d pass(es)\n", printed, count);
    return printed == count ? kExitOk : kExitFailure;
}

int CDeviceCommands::Params(CCliSession& s, CCliOutput& out) {
    if (!s.WaitParameters())
        return kExitFailure;
    CDeviceECU& ecu = s.Ecu();
    // One copy serves all the single values below, while the list asks the ECU client id by id.
    const SECUParams p = ecu.GetParams();
    json o;
    json list = json::array();
    // Every id is listed, also those this controller lacks; their "available" is false.
    for (int id = 1; id <= kECUParamIdMax; ++id)
        list.push_back(ParameterObject(ecu, id));
    o["parameters"] = list;
    o["flat_version"] = p.flat_version;
    o["paged"] = p.paged != 0;
    o["length_prefixed_frames"] = p.length_prefixed_frames;
    o["control_available"] = p.control_available;
    o["simulator_allowed"] = p.simulator_allowed;
    o["temp_unit_f"] = p.temp_unit_f;
    o["egt_offset"] = p.egt_offset;
    o["pump_double"] = p.pump_double;
    o["telemetry_protocol"] = p.telemetry_protocol;
    o["bus_option_bits"] = p.bus_option_bits;
    o["can_flag"] = p.can_flag;
    o["can_variant"] = p.can_variant;
    o["current_steps"] = p.current_steps;
    o["engine_name"] = ecu.GetEngineName();
    out.Emit(o);
    return kExitOk;
}

// Stops at the first bad assignment, with `changes` holding those before it, so the list may be
// used only when the result is true. No assignments at all also gives false, without a message. An
// id given twice yields two changes in the order typed.
bool CDeviceCommands::ParseAssignments(const std::vector<std::string>& assignments, std::vector<SChange>& changes) {
    constexpr int kFirstSettable = 4; // 1..3 are the learned throttle pulses, read only
    // Whole-number texts stay within what the parameter set's integers hold; the clamp does the rest.
    constexpr double kWholeLimit = 1e12;
    changes.clear();
    for (const auto& a : assignments) {
        // The first "=" divides the text: "12=3.5" is parameter 12 and the value "3.5". A second
        // "=" ends up in the value, which is then refused as no number.
        const auto eq = a.find('=');
        SChange c;
        if (eq == std::string::npos || !ParseInt(a.substr(0, eq), c.id) || c.id < kFirstSettable ||
            c.id > kECUParamIdMax) {
            std::fprintf(stderr, "jetvane-cli: set: '%s' is not ID=VALUE with a parameter id %d..%d\n", a.c_str(),
                         kFirstSettable, kECUParamIdMax);
            return false;
        }
        const std::string value = a.substr(eq + 1);
        if (!CCliNumbers::Real(value, c.asked)) {
            std::fprintf(stderr, "jetvane-cli: set: parameter %d: '%s' is not a finite number\n", c.id, value.c_str());
            return false;
        }
        // The kind decides whether `selector` or `text` carries the value to the setter; `asked`
        // keeps the number as typed, for Set to compare with what was stored.
        switch (CECUParameters::InputKind(c.id)) {
        case CECUParameters::EInput::selector:
            // The magnitude test also keeps the cast to int below within its range.
            if (c.asked != std::floor(c.asked) || std::fabs(c.asked) > INT32_MAX) {
                std::fprintf(stderr, "jetvane-cli: set: parameter %d takes a whole number, not '%s'\n", c.id,
                             value.c_str());
                return false;
            }
            c.selector = static_cast<int>(c.asked);
            break;
        // "7.9" is passed on as "7" while `asked` stays 7.9, so Set reports the difference
        // afterwards. The clamp also keeps the cast defined: "1e300" becomes 1000000000000.
        case CECUParameters::EInput::integer:
            // The setter reads the digits before a point; give it the whole part within range.
            c.text = std::to_string(static_cast<long long>(std::clamp(c.asked, -kWholeLimit, kWholeLimit)));
            break;
        case CECUParameters::EInput::real:
            c.text = value;
            break;
        }
        changes.push_back(c);
    }
    return !changes.empty();
}

namespace {
// The value of a parameter read back, in the units it is asked in: its selector for the
// parameters that take one, otherwise its text as a number.
bool StoredValue(const CDeviceECU& ecu, const CDeviceCommands::SChange& c, double& stored) {
    std::string text;
    int selector = 0;
    if (!ecu.GetParameterText(c.id, &text, &selector, nullptr))
        return false;
    if (CECUParameters::InputKind(c.id) == CECUParameters::EInput::selector) {
        stored = selector;
        return true;
    }
    // A text that is no number gives false, which Set reports as "unreadable".
    return CCliNumbers::Real(text, stored);
}

std::string Shortest(double v) {
    // Whole numbers below 1e15 print without a fraction, and that bound keeps the cast to an
    // integer in range; anything else takes the shortest float form.
    return Number(v, v == std::floor(v) && std::fabs(v) < 1e15).dump();
}
} // namespace

// The order matters: check every change, keep a snapshot, stage, commit, wait for the re-read,
// compare. The comparison means something only after the re-read, because it looks at the values
// the ECU client then holds.
int CDeviceCommands::Set(CCliSession& s, CCliOutput& out, const std::vector<SChange>& changes, bool noSnapshot) {
    if (!s.WaitParameters())
        return kExitFailure;
    CDeviceECU& ecu = s.Ecu();
    // All changes are checked before the first is staged, so one unavailable parameter refuses the
    // whole command.
    for (const auto& c : changes) {
        int available = 0;
        if (!ecu.GetParameterText(c.id, nullptr, nullptr, &available) || !available) {
            std::fprintf(stderr, "jetvane-cli: set: parameter %d is not available on this controller\n", c.id);
            return kExitFailure;
        }
    }
    // The set as it was, before anything is staged.
    CSnapshotHistory::SEntry kept;
    if (!CHistoryCommands::SnapshotBefore(s, "set", noSnapshot, kept))
        return kExitFailure;
    std::vector<std::pair<int, std::string>> written;
    for (const auto& c : changes) {
        written.emplace_back(c.id, c.text);
        // Nothing has been committed yet at this point, so a refusal here leaves without calling
        // CommitParameters.
        if (!ecu.SetParameterFromText(c.id, c.text, c.selector)) {
            std::fprintf(stderr, "jetvane-cli: set: parameter %d cannot be changed\n", c.id);
            return kExitFailure;
        }
    }
    // Read before the commit, so that a re-read finishing before the wait begins is still found.
    const uint64_t before = s.Events().Serial();
    const bool committed = ecu.CommitParameters();
    // Comes before the result is tested, so the values are noted for a failed commit as well.
    CHistoryCommands::NoteWritten(kept, written);
    if (!committed) {
        std::fprintf(stderr, "jetvane-cli: set: the controller did not take the parameters\n");
        return kExitFailure;
    }
    if (!WaitReread(s, before)) {
        std::fprintf(stderr, "jetvane-cli: set: the parameters were not read back\n");
        return kExitFailure;
    }
    json o;
    json list = json::array();
    bool allStored = true;
    for (const auto& c : changes) {
        list.push_back(ParameterObject(ecu, c.id));
        // Clamped to the range or cut to the parameter's step: say so, value by value.
        double stored = 0, lo = 0, hi = 0;
        const bool readable = StoredValue(ecu, c, stored);
        // The tolerance grows with the value: 1e-9 up to a magnitude of 1, and 0.000035 for 35000.
        // It absorbs rounding in the conversions but not a step or a clamp.
        if (readable && std::fabs(stored - c.asked) <= 1e-9 * std::max(1.0, std::fabs(c.asked)))
            continue;
        allStored = false;
        ecu.GetParameterRange(c.id, &lo, &hi);
        std::fprintf(stderr, "jetvane-cli: set: parameter %d (%s): asked %s, stored %s, range %s to %s\n", c.id,
                     CParameterInfo::Find(c.id)->name, Shortest(c.asked).c_str(),
                     readable ? Shortest(stored).c_str() : "unreadable", Shortest(lo).c_str(), Shortest(hi).c_str());
    }
    o["parameters"] = list;
    o["all_stored"] = allStored;
    out.Emit(o);
    // A value that was clamped has been committed all the same; the failure code tells a script
    // that what is stored is not what it asked for.
    return allStored ? kExitOk : kExitFailure;
}

int CDeviceCommands::Output(CCliSession& s, CCliOutput& out, int channel, int value) {
    // The caller must keep the channel within 0..255 and the value within 0..65535, because the
    // casts drop higher bits while the object shows the numbers as given.
    const bool ok = s.Ecu().SendOutputCommand(static_cast<uint8_t>(channel), static_cast<uint16_t>(value));
    return Done(out, ok, {{"channel", channel}, {"value", value}}, "output");
}

int CDeviceCommands::OutputEx(CCliSession& s, CCliOutput& out, int channel, const std::vector<int>& v) {
    // Exactly the elements 0 to 3 are sent, so `v` must hold at least four values.
    const bool ok = s.Ecu().SendOutputCommandEx(static_cast<uint8_t>(channel), static_cast<uint16_t>(v[0]),
                                                static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]),
                                                static_cast<uint16_t>(v[3]));
    return Done(out, ok, {{"channel", channel}, {"values", v}}, "output-ex");
}

int CDeviceCommands::LearnChannel(const std::string& step) {
    static const struct {
        const char* step;
        int channel;
    } kSteps[] = {{"start", 2}, {"stop", 3}, {"min", 4}, {"idle", 5}, {"max", 6}};
    for (const auto& k : kSteps)
        if (step == k.step)
            return k.channel;
    // No channel is negative, so -1 marks an unknown step; a caller has to rule it out before
    // narrowing the result to a byte.
    return -1;
}

int CDeviceCommands::Learn(CCliSession& s, CCliOutput& out, const std::string& step) {
    const int channel = LearnChannel(step);
    const bool ok = s.Ecu().SendOutputCommand(static_cast<uint8_t>(channel), 0);
    return Done(out, ok, {{"step", step}, {"channel", channel}}, "learn");
}

int CDeviceCommands::Calibrate(CCliSession& s, CCliOutput& out, int temperatureC) {
    if (!s.WaitParameters())
        return kExitFailure;
    // Only the flat format needs the separate start. Which format it is gets asked after the
    // parameter read above, as in Info.
    if (!s.Ecu().IsPagedFormat())
        s.Ecu().StartCalibration();
    s.Ecu().CalibrateTemperature(temperatureC);
    return Done(out, true, {{"reference_temperature", temperatureC}}, "calibrate");
}

int CDeviceCommands::SelfTest(CCliSession& s, CCliOutput& out, int testNumber) {
    // Zeroed first, so bytes the test does not fill appear as 0 in the object, which is printed
    // whether or not the test succeeded.
    uint8_t result[kSelfTestBytes] = {};
    const bool ok = s.Ecu().RunSelfTest(static_cast<uint8_t>(testNumber), result);
    json o;
    o["test"] = testNumber;
    o["ok"] = ok;
    o["bytes"] = std::vector<int>(result, result + kSelfTestBytes);
    // Fourteen little-endian words: w0 = test number and sequence, w2..w13 the phase matrix.
    auto word = [&](int i) { return result[2 * i] | (result[2 * i + 1] << 8); };
    json matrix = json::array();
    for (int p = 0; p < kPhases; ++p) {
        json row = json::array();
        // Phase B, quantity 3 (p = 1, k = 2) is word 8, bytes 16 and 17. The last one, p = 2 and k
        // = 3, is word 13, which ends exactly at byte 27.
        for (int k = 0; k < kQuantities; ++k)
            row.push_back(word(2 + kQuantities * p + k));
        matrix.push_back(row);
    }
    // The high byte of w0; the test number is in the low byte.
    o["sequence"] = result[1];
    o["phases"] = matrix; // phases A, B, C, each with quantities 1..4
    out.Emit(o);
    if (!ok)
        std::fprintf(stderr, "jetvane-cli: selftest %d: no fresh result from the controller\n", testNumber);
    return ok ? kExitOk : kExitFailure;
}
