// The virtual controller in one file: every register it answers (status, parameters, commands,
// receiver, display, flight log) reads and changes one state under one lock, stepped by one
// engine model; split by register, each part would need the whole state and the lock anyway.
#include "sim/SimECU.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTItem.h"
#include "ecu/ECUCommandFrame.h"
#include "ecu/ECUParamCodec.h"
#include "ecu/ECUStatusCodec.h"
#include "runtime/DelayMs.h"
#include "runtime/MThread.h"
#include "sim/EngineModel.h"
#include "sim/SimThreadNames.h"

namespace {

// Registers of the application.
constexpr uint8_t kRegStatus = 1, kRegParams1 = 2, kRegParams2 = 3, kRegStatusB = 4, kRegThrust = 5,
                  kRegSelfTest = 8, kRegDisplay = 10, kRegReceiver = 11, kRegLog = 13, kRegName = 14;
// Longest register transfer in bytes. OnWrite and OnRead refuse anything longer, so the handlers
// can use fixed buffers of this size.
constexpr int kBlock = 32;
constexpr int kParamPages = 3;

// Register-1 frames.
constexpr uint8_t kFrameOutput = 2, kFrameThrottle = 3, kFrameRpm = 4;
constexpr uint8_t kStatusRequest0 = 0xFF, kStatusRequest1 = 0x29;

// Output channels the controller acts on.
constexpr uint8_t kChLearnStart = 2, kChLearnStop = 3, kChLearnMin = 4, kChLearnIdle = 5, kChLearnMax = 6,
                  kChGenerator = 17, kChSimulatorOn = 128, kChSimulatorOff = 129;
// The pump test is the only one that passes the command's first value on to the engine;
// OutputCommand gives the others 0.
constexpr uint8_t kStateTestPump = 11;
// The receiver's engine switch counts as on from this pulse width, us.
constexpr uint16_t kSwitchOnUs = 1600;
// Engine states from the start until the engine is running: the switch stops these.
constexpr uint8_t kFuelledStates[] = {16, 2, 3, 4, 5, 7};

// Temperature calibration: the paged command and the flat frames.
constexpr uint8_t kCalibrateCommand = 0xD4, kCalibrateTag = 0x37;
// Byte offsets in flat image 2. OnWrite and OnRead handle these two bytes themselves, after the
// codec has dealt with the rest.
constexpr int kFlatValveVoltage1 = 13, kFlatValveVoltage2 = 14;
constexpr uint8_t kFlatImmediate = 0xFF, kFlatP56 = 0x02, kFlatP91 = 0x0A, kFlatCalibrate = 0x09;

// How many received frames the history keeps for the test API.
constexpr size_t kHistoryLimit = 4096;

// Ceiling for the record space reported in the status: 255 * 512 = 130560.
constexpr uint32_t kRecordSpaceMax = 255u * 512u;
// Samples per second by log_rate_index, giving periods of 500, 250, 100 and 50 ms. All four are
// whole milliseconds, which Step relies on when it casts the period to an integer chunk.
constexpr int kRatePerSecond[4] = {2, 4, 10, 20};

// Appends to a history and drops the oldest entry once kHistoryLimit is reached, so a long run
// cannot grow the lists without bound.
template <typename T> void Remember(std::deque<T>& list, T item) {
    if (list.size() >= kHistoryLimit)
        list.pop_front();
    list.push_back(std::move(item));
}

template <typename T> std::vector<T> ToVector(const std::deque<T>& list) {
    return {list.begin(), list.end()};
}

// Output channel -> engine test state.
int TestStateOf(uint8_t channel) {
    // Returns -1 for a channel that runs no test. Several channels share a state, for example 9
    // and 13 both give 9, so the state alone does not tell which channel started a test.
    switch (channel) {
    case 8:
        return 8; // glow plug
    case 9:
        return 9; // main fuel valve
    case 10:
        return 10; // ignition valve
    case 11:
        return 11; // main pump
    case 12:
        return 12; // starter
    case 13:
        return 9; // extension valves share the fuel-valve test
    case 18:
        return 10; // oxygen valve
    case 19:
        return 11; // ignition pump
    default:
        return -1;
    }
}

// Writes exactly 16 bytes: longer text is cut, shorter text is padded with spaces, and no
// terminator is added. "RPM 35000" has 9 characters and so gets 7 spaces.
void PutLine(uint8_t* out, const std::string& text) {
    std::memset(out, ' ', 16);
    std::memcpy(out, text.data(), std::min<size_t>(16, text.size()));
}

// Which option makes a parameter exist on this controller.
enum class EParamGroup : uint8_t {
    Always,
    Paged, // the paged generation only
    Flat,  // the flat generation only
    Can,
    HighAltitudeStart,
    HighAltitudeRun,
    Oxygen,
    OutputShaft,
    PumpCurve,
    IgnitionPump,
    Acdc,
    Lubrication,
};

// Start values of a mid-size turbine, in the units of the parameter set. Every value is
// exact in the wire scalings of both generations.
struct SStartValue {
    // Used directly as the index into the value, edit and present arrays, so it must stay below
    // kECUParamSlots.
    uint8_t id;
    double value;
    EParamGroup group;
    uint8_t presence; // the parameter's presence bit
};

// The order of the rows does not matter, as each is stored by its id. Parameters 63 to 65 are
// missing here because InitParams derives them from the raw curve values.
constexpr SStartValue kStartValues[] = {
    {1, 2000, EParamGroup::Always, 0}, // learned throttle max, min, idle pulses
    {2, 1000, EParamGroup::Always, 0},
    {3, 1100, EParamGroup::Always, 0},
    {4, 1.0, EParamGroup::Always, 0},
    {5, 1, EParamGroup::Always, 0},
    {6, 2, EParamGroup::Always, 0},
    {8, 5, EParamGroup::Always, 0}, // telemetry baud rate (wire value)
    {9, 1, EParamGroup::Always, 0}, // stop bits (wire value)
    {10, 5, EParamGroup::Can, 0},
    {11, 1, EParamGroup::Can, 0},
    {12, 16, EParamGroup::Can, 0},
    {13, 32, EParamGroup::Can, 0},
    {14, 1, EParamGroup::Can, 0},
    {15, 1000, EParamGroup::Always, 0},
    {16, 6.6, EParamGroup::Always, 0},
    {17, 0.3, EParamGroup::Always, 0},
    {18, 3.0, EParamGroup::Always, 0},
    {19, 6.0, EParamGroup::Always, 0},
    {20, 50, EParamGroup::Always, 0},
    {21, 2, EParamGroup::Always, 0},
    {22, 5000, EParamGroup::Always, 0}, // cooling rpm
    {23, 8000, EParamGroup::Always, 0}, // ignition rpm
    {24, 1.2, EParamGroup::Always, 0},
    {25, 30, EParamGroup::Always, 0},
    {26, 2, EParamGroup::Always, 1},
    {27, 6, EParamGroup::Always, 0},
    {28, 8, EParamGroup::Always, 0},
    {29, 1, EParamGroup::Paged, 0},
    {30, 1, EParamGroup::Paged, 0},
    {33, 50, EParamGroup::Always, 0},
    {34, 8, EParamGroup::Always, 0},
    {35, 40000, EParamGroup::HighAltitudeStart, 0},
    {36, 60000, EParamGroup::HighAltitudeStart, 0},
    {37, 3, EParamGroup::HighAltitudeStart, 0},
    {38, 5, EParamGroup::HighAltitudeStart, 0},
    {39, 40000, EParamGroup::HighAltitudeRun, 0},
    {40, 400, EParamGroup::HighAltitudeRun, 0},
    {41, 4, EParamGroup::HighAltitudeStart, 0},
    {42, 500, EParamGroup::HighAltitudeStart, 0},
    {43, 10000, EParamGroup::Oxygen, 0},
    {44, 20, EParamGroup::Oxygen, 0},
    {45, 200, EParamGroup::Oxygen, 0},
    {46, 15, EParamGroup::Oxygen, 0},
    {47, 3.5, EParamGroup::Always, 0},
    {48, 3.0, EParamGroup::Always, 0},
    {49, 4, EParamGroup::Always, 1},
    {50, 20000, EParamGroup::Always, 0}, // preheat rpm
    {51, 30000, EParamGroup::Always, 0}, // fuel ramp rpm
    {52, 8.0, EParamGroup::Flat, 0},
    {53, 33000, EParamGroup::Always, 0},
    {54, 35000, EParamGroup::Always, 0},  // idle rpm
    {55, 120000, EParamGroup::Always, 0}, // maximum rpm
    {56, 1, EParamGroup::Always, 0},
    {57, 2, EParamGroup::OutputShaft, 0},
    {58, 1000, EParamGroup::OutputShaft, 0},
    {59, 9000, EParamGroup::OutputShaft, 0},
    {60, 5.0, EParamGroup::Always, 0},
    {61, 4, EParamGroup::Always, 0},
    {62, 10, EParamGroup::Always, 1},
    {66, 7, EParamGroup::PumpCurve, 0},
    {67, 35, EParamGroup::IgnitionPump, 0},
    {68, 1, EParamGroup::Always, 1},
    {69, 2, EParamGroup::Always, 1},
    {70, 20, EParamGroup::Always, 0},
    {71, 25, EParamGroup::Always, 0},
    {72, 10.0, EParamGroup::Always, 0},
    {73, 130000, EParamGroup::Always, 0},
    {74, 24, EParamGroup::Acdc, 0},
    {75, 20, EParamGroup::Acdc, 0},
    {76, 10, EParamGroup::Acdc, 0},
    {77, 3, EParamGroup::Paged, 1},
    {78, 1, EParamGroup::Paged, 0},
    {79, 1, EParamGroup::Paged, 0},
    {80, 1, EParamGroup::Paged, 0},
    {81, 100, EParamGroup::Paged, 0},
    {82, 100, EParamGroup::Paged, 0},
    {83, 30, EParamGroup::Lubrication, 0},
    {84, 20, EParamGroup::Lubrication, 0},
    {85, 3, EParamGroup::Lubrication, 0},
    {86, 40, EParamGroup::Lubrication, 0},
    {87, 0, EParamGroup::Paged, 1},
    {88, 10, EParamGroup::Paged, 0},
    {89, 40, EParamGroup::Always, 0},
    {90, 100, EParamGroup::Always, 0},
    {95, 1, EParamGroup::Always, 0},
    {96, 1, EParamGroup::Always, 0},
    {98, 1, EParamGroup::Always, 0},
};

} // namespace

// The whole state of the controller and the functions that work on it. None of these functions
// takes `lock`: the public methods of CSimECU hold it around the call, and since std::mutex is not
// recursive, a function here that locked it again would hang. The constructor may call InitParams
// without it because no other thread knows the object yet.
struct CSimECU::SImpl {
    explicit SImpl(const SSimECUOptions& o, EClock c)
        : opt(o), clock(c), log(o.record_capacity, o.record_format) {
        log.SetResend(o.log_resend);
    }

    // ---- state, all under `lock` ----
    SSimECUOptions opt;
    // Decides who moves the model on: with OnAccess each register access does, with Thread the
    // clock thread and the accesses share the work. Otherwise time passes only through Advance.
    EClock clock;
    mutable std::mutex lock;
    CEngineModel engine;
    SECUStatus status;
    SECUThrust thrust;
    SECUStatusSignals signals;
    SECUParams params;
    SECUParams startParams; // the start values, for a firmware that resets some after an upgrade
    CSimFlightLog log;
    uint64_t modelMs = 0;
    // Model time gathered towards the next log sample. It is cleared while the engine is not
    // running.
    double logDueMs = 0;
    // The fraction of a model millisecond left after scaling wall time. At a time_scale of 0.25,
    // four accesses 1 ms apart gather 0.25, 0.5, 0.75 and 1.0, and the fourth steps the model by 1
    // ms.
    double wallCarry = 0;
    // Wall-clock tick up to which the model has been brought; 0 means that no time has been taken
    // yet.
    uint64_t lastAccessTick = 0;

    // Zero-based index of the page the next read serves; the page type on the wire is one higher.
    // The same holds for paramCursor.
    uint8_t statusCursor = 0;
    uint8_t paramCursor = 0;
    uint8_t errorCode = 0;
    // Indexed by ESimFault. The flags only colour the status that BuildStatus makes; the engine
    // model is not told of them.
    bool faults[6] = {};
    uint16_t stickThrottle = 1000, stickSwitch = 1000;
    bool switchOn = false; // the engine switch's position the controller last acted on
    bool throttleLock = false;
    uint16_t learnedMin = 0, learnedIdle = 0, learnedMax = 0;
    bool simulatorOn = false;
    bool generatorOn = false;
    // True while control frames set the demand. The throttle stick and the engine switch have no
    // effect on the engine during that time.
    bool controlActive = false;
    // Kept so that ControlFrame can tell a new command from a repeated frame.
    uint8_t lastControlCommand = 0;
    // 0 means that no change is waiting to be announced; a pending change has a value from 1 to
    // 127.
    uint8_t changeCounter = 0;
    // Parameter pages served since the last change; the counter clears once a whole set has
    // gone out after it, so a change made while the client is part-way through a read is
    // still announced.
    int pagesSinceChange = 0;
    // With stamped reads: the stamps of the last parameter read and status pass, and the
    // parameter set that read serves.
    uint32_t paramStamp = 0;
    // Counts the status requests. BuildStatus derives the stamped values from it, so all pages
    // read after one request carry the same stamp.
    uint32_t passStamp = 0;
    SECUParams servedParams;

    uint8_t selfTest[kBlock] = {};
    // Runs from 1 to 255 and then back to 1, so a 0 in the block means that no self-test has been
    // run.
    uint8_t selfTestSeq = 0;
    int displayPage = 0;
    std::string displayOverride1, displayOverride2;
    bool displayOverride = false;
    int receiverType = 0;
    uint8_t receiverKind = 0;
    int jetiPage = 0;
    // The reference arrives as one byte (0..255), so -1000 cannot be mistaken for a received
    // value.
    int calibrationTemp = -1000;
    bool calibrationStarted = false;
    // Added to the model's exhaust temperature in the status only; the engine model keeps its own
    // uncorrected figure.
    double egtCorrection = 0; // from the last temperature calibration

    std::deque<SSimControlFrame> controlFrames;
    std::deque<SSimOutputCommand> outputCommands;
    std::deque<std::vector<uint8_t>> receiverWrites;
    std::deque<uint8_t> displayKeys;
    std::deque<std::vector<uint8_t>> commandFrames;
    std::deque<uint8_t> appliedCommands;

    // ---- clock thread ----
    std::thread thread;
    // Atomic because the clock thread and the register accesses test it without holding wakeLock.
    std::atomic<bool> running{false};
    // Separate from `lock`, so the clock thread can sleep without blocking register accesses. The
    // clock thread lets go of this one before it takes the other.
    std::mutex wakeLock;
    std::condition_variable wake;

    void InitParams();
    SEngineLimits Limits() const;
    void Step(uint32_t ms);
    void FollowSwitch();
    void StoreSample();
    SSimLogSample SampleFromStatus() const;
    void BuildStatus();
    void TickWallClock();
    void TickWallSlices();

    bool WriteStatusRegister(const uint8_t* d, int len);
    void OutputCommand(uint8_t channel, const uint16_t* values, int count);
    void ControlFrame(uint8_t mode, uint8_t command, uint16_t value);
    bool WriteParams1(const uint8_t* d, int len);
    bool ApplyCommandFrame(const uint8_t* d, int len);
    void ReadStatusRegister(uint8_t* block);
    void ReadParams1(uint8_t* block);
    void ReadDisplay(uint8_t* block);
    void ReadReceiver(uint8_t* block);
    void WriteReceiver(const uint8_t* d, int len);
    void DisplayKey(uint8_t key);
    void RunSelfTest(uint8_t n);
    void RaiseChangeCounter();
    void StampParams();
    // What a parameter read encodes: the snapshot taken by StampParams with stamped reads,
    // otherwise the live set.
    const SECUParams& Served() const { return opt.stamp_reads ? servedParams : params; }
    void Calibrate(int reference);
};

// ---------------------------------------------------------------------------------------
// Start values: a mid-size turbine with the groups the options switch on.

void CSimECU::SImpl::InitParams() {
    SECUParams& p = params;
    const bool paged = !opt.flat;
    // Tells whether a group exists on this controller. The option-driven groups also need the
    // paged generation, so on a flat controller those options add no parameters.
    auto on = [&](EParamGroup g) {
        switch (g) {
        case EParamGroup::Always:
            return true;
        case EParamGroup::Paged:
            return paged;
        case EParamGroup::Flat:
            return opt.flat;
        case EParamGroup::Can:
            return paged && opt.can;
        case EParamGroup::HighAltitudeStart:
            return paged && opt.high_altitude_start;
        case EParamGroup::HighAltitudeRun:
            return paged && opt.high_altitude_run;
        case EParamGroup::Oxygen:
            return paged && opt.oxygen_start;
        case EParamGroup::OutputShaft:
            return paged && opt.output_shaft;
        case EParamGroup::PumpCurve:
            return paged && opt.pump_curve;
        case EParamGroup::IgnitionPump:
            return paged && opt.ignition_pump;
        case EParamGroup::Acdc:
            return paged && opt.acdc;
        case EParamGroup::Lubrication:
            return paged && opt.lubrication;
        }
        // Not reached for any of the enumerators, as each has its own case above.
        return false;
    };
    // Parameters whose group is off keep the start values of an empty set.
    for (const SStartValue& s : kStartValues) {
        if (on(s.group)) {
            p.value[s.id] = s.value;
            p.present[s.id] = s.presence;
        }
    }
    // Has to follow the loop, which has just stored the table's value of 1 for this parameter.
    if (paged && opt.ignition_pump)
        p.value[80] = 2; // separate ignition pump switched on

    p.can_present = p.can_flag = on(EParamGroup::Can);
    p.can_variant = on(EParamGroup::Can) ? 1 : 0;
    p.high_alt_start = on(EParamGroup::HighAltitudeStart);
    p.high_alt_run = on(EParamGroup::HighAltitudeRun);
    p.oxygen_start = on(EParamGroup::Oxygen);
    p.acdc = on(EParamGroup::Acdc);
    p.lubrication = on(EParamGroup::Lubrication);
    p.pump_curve = on(EParamGroup::PumpCurve);
    // With these raw values, parameter 63 becomes 50 * 2 / 100 = 1.0, parameter 64 becomes 100 * 2
    // / 100 - 2 = 0 and parameter 65 becomes 200 * 5 / 1000 = 1.0. The raw and derived values must
    // agree, so change them together.
    if (p.pump_curve) { // raw curve values behind parameters 63..65
        p.curve_a = 50;
        p.curve_b = 100;
        p.curve_c = 200;
        p.value[63] = p.curve_a * 2 / 100.0;
        p.value[64] = p.curve_b * 2 / 100.0 - 2;
        p.value[65] = p.curve_c * 5 / 1000.0;
    }
    p.grouped_rpm = paged && opt.grouped_rpm ? 1 : 0;
    p.flat_version = opt.flat ? static_cast<uint8_t>(opt.flat_version) : 0;
    p.paged = paged ? 1 : 0;
    p.length_prefixed_frames = opt.length_prefixed ? 1 : 0;
    p.control_available = opt.control_available ? 1 : 0;
    p.simulator_allowed = opt.simulator_allowed ? 1 : 0;
    p.pump_double = opt.flat && opt.pump_double ? 1 : 0;
    p.bus_option_bits = static_cast<uint8_t>(opt.bus_option_bits);
    p.telemetry_protocol = 1;
    p.current_steps = 30;
    p.egt_offset = 0;
    p.engine_name_first = 1;
    // snprintf cuts a name that is too long for the field and still terminates it.
    std::snprintf(p.engine_name, sizeof p.engine_name, "%s", opt.engine_name.c_str());
    // Runs last so that the edit copies also pick up the values set after the table loop.
    for (int i = 0; i < kECUParamSlots; ++i)
        p.edit[i] = p.value[i];
}

// Derives the engine's limits from the live parameters. Step calls this for every chunk, so a
// written parameter takes effect with the next chunk.
SEngineLimits CSimECU::SImpl::Limits() const {
    const double* v = params.value;
    SEngineLimits l;
    // A parameter that is zero or negative leaves the engine model's own default in place.
    auto rpm = [](double x, uint32_t fallback) { return x > 0 ? static_cast<uint32_t>(x) : fallback; };
    l.ignition_rpm = rpm(v[23], l.ignition_rpm);
    l.preheat_rpm = rpm(v[50], l.preheat_rpm);
    l.fuel_ramp_rpm = rpm(v[51], l.fuel_ramp_rpm);
    l.idle_rpm = rpm(v[54], l.idle_rpm);
    // The maximum never falls below idle: with idle at 35000 and parameter 55 at 30000, both
    // limits become 35000. It needs idle_rpm, which is why that is set first.
    l.max_rpm = std::max(rpm(v[55], l.max_rpm), l.idle_rpm);
    l.cooling_rpm = rpm(v[22], l.cooling_rpm);
    return l;
}

// ---------------------------------------------------------------------------------------
// Model time

// The engine switch as a pilot uses it, while the PC does not control the engine: switching
// on starts a stopped engine, switching off stops a starting or running one with cooling.
void CSimECU::SImpl::FollowSwitch() {
    // Acts on changes of position, not on the position itself: 1599 us is off, 1600 us is on, and
    // a switch that stays on does not restart an engine that has stopped.
    const bool on = stickSwitch >= kSwitchOnUs;
    if (on == switchOn)
        return;
    // Noted before the control check, so a flip made while the PC is in control is used up and
    // does not start or stop the engine when control is released.
    switchOn = on;
    if (controlActive)
        return;
    // Read before any command, since the choice below depends on the state the engine was in when
    // the switch moved.
    const uint8_t state = engine.Values().engine_state;
    if (on) {
        // The error is cleared only if the engine accepts the start; a refused start leaves it on
        // display.
        if (engine.Command(CEngineModel::CommandRun))
            errorCode = 0; // a new start acknowledges the previous error
    } else if (std::find(std::begin(kFuelledStates), std::end(kFuelledStates), state) !=
               std::end(kFuelledStates)) {
        // Only the states in kFuelledStates get here. In any other state, such as a starter test
        // (12), switching off does nothing.
        engine.Command(CEngineModel::CommandStopCool);
    }
}

// Moves the model on by `ms` of model time in chunks of at most one log period and stores the
// samples that fall due. The switch is looked at once per call, so a flip and its return between
// two calls go unnoticed.
void CSimECU::SImpl::Step(uint32_t ms) {
    FollowSwitch();
    const int rate = kRatePerSecond[std::clamp(opt.log_rate_index, 0, 3)];
    const double periodMs = 1000.0 / rate;
    // Step in log periods so that every stored sample sees the state of its own moment.
    while (ms > 0) {
        // With a period of 100 ms, a step of 250 ms is split into 100, 100 and 50.
        const uint32_t chunk = std::min<uint32_t>(ms, static_cast<uint32_t>(periodMs));
        ms -= chunk;
        if (!controlActive) {
            // Without the start-control frames the receiver's throttle stick is the demand.
            const double lo = params.value[2] > 0 ? params.value[2] : 1000;
            // Keeps `hi` above `lo` whatever the parameters hold, so the division below cannot be
            // by zero.
            const double hi = params.value[1] > lo ? params.value[1] : lo + 1000;
            const double frac = std::clamp((stickThrottle - lo) / (hi - lo), 0.0, 1.0);
            // The demand runs from 0 to 1000 over the learned stick range: with 1000 to 2000 us
            // learned, a stick at 1500 us gives 500. Positions outside the range are clamped.
            engine.SetDemand(false, static_cast<uint32_t>(frac * 1000));
        }
        engine.Step(chunk, Limits());
        modelMs += chunk;
        if (engine.Running()) {
            logDueMs += chunk;
            // A chunk is no longer than a period, so at most one sample falls due per chunk.
            // Subtracting the period rather than clearing the sum keeps the sample rate exact when
            // steps do not line up with it.
            if (logDueMs >= periodMs) {
                logDueMs -= periodMs;
                // The sample is taken from `status` and `thrust`, so these must be rebuilt first
                // or the log would store an older moment.
                BuildStatus();
                StoreSample();
            }
        } else {
            // The first sample of the next run comes one full period after it begins.
            logDueMs = 0;
        }
    }
}

// Brings the model up to the present in one step, scaled by time_scale. The first call only sets
// the starting point, as the elapsed time is then 0.
void CSimECU::SImpl::TickWallClock() {
    const uint64_t now = TickMs();
    if (lastAccessTick == 0)
        lastAccessTick = now;
    wallCarry += static_cast<double>(now - lastAccessTick) * opt.time_scale;
    lastAccessTick = now;
    const double whole = std::floor(wallCarry);
    if (whole >= 1) {
        wallCarry -= whole;
        // One call steps at most an hour of model time. The rest of a longer gap is dropped,
        // because the whole amount has already been taken out of wallCarry.
        Step(static_cast<uint32_t>(std::min(whole, 3600000.0)));
    }
}

// The clock thread's model time: whole ticks of wall time, each stepped as one, whether the
// thread or a register access brings the model up to date.
void CSimECU::SImpl::TickWallSlices() {
    // After two and a half ticks of wall time this steps twice and leaves the half tick for the
    // next call.
    const uint64_t now = TickMs();
    if (lastAccessTick == 0)
        lastAccessTick = now;
    while (now - lastAccessTick >= kClockTickMs) {
        // Moves on by exactly one tick rather than to `now`, which keeps the remainder and makes
        // the sequence of steps independent of who calls and when.
        lastAccessTick += kClockTickMs;
        wallCarry += static_cast<double>(kClockTickMs) * opt.time_scale;
        const double whole = std::floor(wallCarry);
        if (whole >= 1) {
            wallCarry -= whole;
            Step(static_cast<uint32_t>(std::min(whole, 3600000.0)));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Status

void CSimECU::SImpl::BuildStatus() {
    // Rebuilds `status`, `signals` and `thrust` from the engine, the parameters and the fault
    // flags. It moves no cursor and no model time, so it can be called as often as needed before
    // something reads these three.
    const SEngineValues& e = engine.Values();
    SECUStatus s; // start values for everything this controller does not report
    // Walks through 20 to 26 with the model seconds, so the figure changes visibly: at 8000 ms it
    // is 20 + 8 % 7 = 21.
    s.cpu_usage = static_cast<uint8_t>(20 + (modelMs / 1000) % 7);
    s.engine_state = e.engine_state;
    s.error_code = errorCode;
    s.low_voltage = faults[static_cast<int>(ESimFault::LowVoltage)];
    s.high_voltage = faults[static_cast<int>(ESimFault::HighVoltage)];
    s.overload = faults[static_cast<int>(ESimFault::Overload)];
    s.pump_limit = faults[static_cast<int>(ESimFault::PumpLimit)];
    s.throttle_lock = throttleLock;
    s.learn_rc_run = opt.flat && throttleLock && e.engine_state == 5;
    s.engine_rpm = static_cast<uint32_t>(std::lround(e.engine_rpm));
    s.temperature = static_cast<int16_t>(std::lround(e.temperature + egtCorrection));
    s.pump_vol = static_cast<uint16_t>(std::lround(e.pump_vol));
    // Parameter 52 is used when it is positive, otherwise parameter 72. A flat controller replaces
    // the result with 0 further down.
    s.pump_limit_vol = static_cast<float>(params.value[52] > 0 ? params.value[52] : params.value[72]);
    // Low voltage wins if both voltage faults are set.
    s.engine_vol = s.low_voltage ? 6.4f : (s.high_voltage ? 17.2f : 12.2f);
    s.radio_vol = 5.0f;
    s.current = static_cast<float>(std::round(e.current * 10) / 10);
    s.rc_input1 = stickThrottle;
    s.rc_input2 = stickSwitch;
    s.throttle = e.throttle;
    s.pressure = 101320;
    s.altitude = 120;
    // Adds storage_ahead blocks of 512 to the log's own figure, but only once the log holds
    // something. A negative setting counts as 0.
    const uint32_t ahead = log.Count() > 0 ? static_cast<uint32_t>(std::max(0, opt.storage_ahead)) * 512u : 0u;
    s.record_space = std::min(log.RecordSpace() + ahead, kRecordSpaceMax);
    s.log_format = static_cast<uint8_t>(log.Format());
    s.log_rate_index = static_cast<uint8_t>(std::clamp(opt.log_rate_index, 0, 3));
    if (opt.tcu) {
        s.tcu_present = 1;
        s.tcu_online = !faults[static_cast<int>(ESimFault::TcuOffline)];
        s.tcu_version[0] = 1;
        s.tcu_version[1] = 4;
        s.tcu_version[2] = 2;
        s.tcu_vol = 1210;
        s.tcu_temp = 31;
        s.tcu_pump_type = 1;
    }
    if (opt.starter) {
        s.starter_present = 1;
        s.starter_ok = !faults[static_cast<int>(ESimFault::StarterFault)];
        s.starter_state = e.starter_state;
        s.starter_rpm = static_cast<uint32_t>(std::lround(e.starter_rpm));
        s.starter_temp = static_cast<int16_t>(30 + e.starter_rpm / 2000);
    }
    if (opt.brushless_pump) {
        s.ecu_pump_type = 1;
        s.pump_st = e.pump_st;
        s.pump_rpm = static_cast<uint32_t>(std::lround(e.pump_rpm));
        s.pump_temp = static_cast<int16_t>(28 + e.pump_vol / 1000);
    }
    // The readings in this block are reported by the paged generation only; on a flat controller
    // they keep the start values of SECUStatus.
    if (!opt.flat) {
        s.ecu_temp = 36;
        if (opt.ignition_pump) {
            s.ignition_pump_state = e.ignition_pump_rpm > 0 ? 4 : 2;
            s.ignition_pump_rpm = static_cast<uint32_t>(e.ignition_pump_rpm);
            s.ignition_pump_temp = 25;
        }
        s.fuel_temp = static_cast<int16_t>(std::lround(e.fuel_temp));
        s.fuel_press = static_cast<float>(e.fuel_press);
        s.combustion_press = static_cast<float>(e.combustion_press);
        if (opt.output_shaft)
            s.propeller_rpm = static_cast<uint32_t>(e.engine_rpm * 0.07);
        if (opt.generator) {
            s.dcdc_present = 1;
            s.dcdc_output_on = generatorOn;
            s.sync_rectifier = generatorOn;
            s.dcdc_temp = 40;
            // One volt per 4000 rpm, rounded to a tenth: 100000 rpm gives 25.0 V. It follows the
            // engine whether or not the output is switched on.
            s.ac_vol = e.engine_rpm > 0 ? static_cast<float>(std::round(e.engine_rpm / 4000.0 * 10) / 10) : 0;
            s.dcdc_vol = generatorOn ? 12.0f : 0.0f;
            s.dcdc_current = generatorOn ? 2.5f : 0.0f;
        }
    }
    if (opt.alternator && e.engine_rpm > 0) {
        s.alternator_on = 1;
        s.alternator_vol = 14.2f;
    }
    s.simulator_on = opt.flat ? 0 : simulatorOn;
    if (opt.flat) {
        s.pump_limit_vol = 0; // the flat controller reports it with the parameters instead
        // The flat image carries the pump voltage in mV (halved when doubled) in 13 bits; the
        // client's value is that figure / 10.
        const double maxMv = 8191.0 * (params.pump_double ? 2 : 1);
        // 5000 mV becomes 500. The cap gives at most 819 without doubling and 1638 with it.
        // SampleFromStatus takes the pump voltage from the engine instead, because this field
        // changes its unit here.
        s.pump_vol = static_cast<uint16_t>(std::min(e.pump_vol, maxMv) / 10);
    }
    status = s;

    // The paged generation sends the counter itself, the flat one only a bit saying that something
    // has changed.
    signals = SECUStatusSignals{};
    signals.param_change_counter = opt.flat ? 0 : changeCounter;
    signals.param_dirty_bits = opt.flat && changeCounter ? 1 : 0;
    signals.rpm_control = params.value[91] != 0;

    thrust = SECUThrust{};
    thrust.thrust_flags = 0x03;
    // Millivolts to volts with two decimals, at most 10: 5234 mV gives 5.23.
    thrust.thrust_aux1 = static_cast<float>(std::min(10.0, std::round(e.pump_vol / 10) / 100));
    // The thrust times 9.81, rounded to one decimal: 10 gives 98.1.
    thrust.thrust_aux2 = static_cast<float>(std::round(e.thrust * 98.1) / 10);
    thrust.thrust = static_cast<float>(std::round(e.thrust * 100) / 100);
    // Comes last because it replaces values set above. With passStamp at 37 the pages carry 37,
    // 100370 and 47 and the thrust block 0.37, so blocks from different passes can be told apart.
    if (opt.stamp_reads) {
        const uint32_t k = passStamp;
        status.cpu_usage = static_cast<uint8_t>(k % 100);                 // page 1
        status.pressure = 100000 + 10 * (k % 1000);                       // page 2
        if (opt.generator)
            status.dcdc_temp = static_cast<int16_t>(10 + k % 100);        // page 3
        thrust.thrust = static_cast<float>(k % 1000) / 100.0f;            // thrust block
    }
}

// Each call serves one page and moves the cursor on, so with three status pages successive reads
// give types 1, 2, 3, 1. The caller's length makes no difference to this: a short read uses up a
// page too.
void CSimECU::SImpl::ReadStatusRegister(uint8_t* block) {
    BuildStatus();
    if (opt.flat) {
        uint8_t b[kBlock];
        // The codec makes both flat images at once. This register serves the first and drops `b`;
        // register 4 does the opposite.
        CECUStatusCodec::EncodeFlat(status, signals, params.pump_double != 0, block, b);
        return;
    }
    const uint8_t count = static_cast<uint8_t>(std::clamp(opt.status_pages, 1, 7));
    const uint8_t type = static_cast<uint8_t>(statusCursor % count + 1);
    statusCursor = static_cast<uint8_t>((statusCursor + 1) % count);
    CECUStatusCodec::EncodePage(type, count, status, signals, block);
}

// ---------------------------------------------------------------------------------------
// Register-1 writes

bool CSimECU::SImpl::WriteStatusRegister(const uint8_t* d, int len) {
    // Tells the frames apart by first byte and exact length; anything else returns false and is
    // refused. Reading d[0] needs no check, as OnWrite has ruled out an empty write.
    if (len == 2 && d[0] == kStatusRequest0 && d[1] == kStatusRequest1) {
        statusCursor = 0; // the next read starts a fresh page set
        ++passStamp;
        return true;
    }
    // Four bytes carry one value and ten carry four, low byte first: E8 03 is 1000.
    if (d[0] == kFrameOutput && (len == 4 || len == 10)) {
        uint16_t values[4] = {};
        const int count = (len - 2) / 2;
        for (int i = 0; i < count; ++i)
            values[i] = static_cast<uint16_t>(d[2 + 2 * i] | (d[3 + 2 * i] << 8));
        OutputCommand(d[1], values, count);
        return true;
    }
    if ((d[0] == kFrameThrottle || d[0] == kFrameRpm) && len == 4) {
        ControlFrame(d[0], d[1], static_cast<uint16_t>(d[2] | (d[3] << 8)));
        return true;
    }
    return false;
}

// Records the command first, so channels without any effect still show up in the history. It then
// handles the learning, generator and simulator channels, and treats what is left as engine tests.
void CSimECU::SImpl::OutputCommand(uint8_t channel, const uint16_t* values, int count) {
    SSimOutputCommand c;
    c.channel = channel;
    c.values.assign(values, values + count);
    Remember(outputCommands, c);
    const uint16_t first = count > 0 ? values[0] : 0;
    switch (channel) {
    case kChLearnStart:
        throttleLock = true;
        return;
    case kChLearnStop:
        throttleLock = false;
        return;
    // The three learn channels store the present stick position, whether or not learning was
    // started. Both copies of the parameter are set so that `value` and `edit` stay equal.
    case kChLearnMin:
        learnedMin = stickThrottle;
        params.value[2] = params.edit[2] = stickThrottle;
        return;
    case kChLearnIdle:
        learnedIdle = stickThrottle;
        params.value[3] = params.edit[3] = stickThrottle;
        return;
    case kChLearnMax:
        learnedMax = stickThrottle;
        params.value[1] = params.edit[1] = stickThrottle;
        return;
    case kChGenerator:
        generatorOn = first != 0;
        return;
    case kChSimulatorOn:
        // Stays off when the parameters do not allow the simulator; the command itself is still
        // accepted.
        simulatorOn = params.simulator_allowed != 0;
        return;
    case kChSimulatorOff:
        simulatorOn = false;
        return;
    default:
        break;
    }
    const int state = TestStateOf(channel);
    if (state < 0)
        return;
    // A test's plain command with value 0 toggles: it starts the test or ends it while it runs.
    if (engine.Values().engine_state == state && first == 0 && count == 1) {
        // Channels that share a test state also share the toggle: a plain 0 on channel 13 ends a
        // test started on channel 9. The four-value form does not toggle.
        engine.Command(CEngineModel::CommandStop);
        return;
    }
    engine.StartTest(static_cast<uint8_t>(state), state == kStateTestPump ? first : 0);
}

// Takes over the engine's demand from the receiver and passes commands on. Frames are recorded
// even when control is not available, but then do nothing more.
void CSimECU::SImpl::ControlFrame(uint8_t mode, uint8_t command, uint16_t value) {
    Remember(controlFrames, SSimControlFrame{mode, command, value});
    if (!params.control_available)
        return;
    if (command == CEngineModel::CommandNone && value == 0) {
        controlActive = false; // the start-control dialog let go
        // Forgetting the command lets the same one act again after control is taken back.
        // Releasing does not stop the engine; from the next step the stick sets the demand.
        lastControlCommand = 0;
        return;
    }
    controlActive = true;
    // Speed frames count in tens of rpm, so 3500 asks for 35000; throttle values go through
    // unchanged.
    engine.SetDemand(mode == kFrameRpm, mode == kFrameRpm ? value * 10u : value);
    // Commands act on their edge: a run frame repeated after the engine stopped again must
    // not start it once more.
    if (command != lastControlCommand) {
        if (command == CEngineModel::CommandRun && engine.Command(CEngineModel::CommandRun))
            errorCode = 0; // a new start acknowledges the previous error
        else if (command == CEngineModel::CommandStop || command == CEngineModel::CommandStopCool)
            engine.Command(static_cast<CEngineModel::ECommand>(command));
    }
    // Also stored for "no command" with a value, so run, none, run counts as two run commands.
    lastControlCommand = command;
}

// ---------------------------------------------------------------------------------------
// Parameters

void CSimECU::SImpl::ReadParams1(uint8_t* block) {
    // The page count moves only while a change is pending. A paged controller clears the counter
    // on the third page after the change, a flat one on the next read of image 1, and the page
    // being served is counted.
    if (changeCounter && ++pagesSinceChange >= (opt.flat ? 1 : kParamPages))
        changeCounter = 0; // the client has read the whole set it was told about
    if (opt.flat) {
        // On a flat controller each read of image 1 starts a new set; image 2 then comes from the
        // same snapshot.
        StampParams();
        CECUParamCodec::EncodeFlatImage1(Served(), block);
        return;
    }
    // Unlike the status cursor, this one is not reset by a request, so a client may find any page
    // first and has to go by the type in it.
    const uint8_t type = static_cast<uint8_t>(paramCursor % kParamPages + 1);
    paramCursor = static_cast<uint8_t>((paramCursor + 1) % kParamPages);
    if (type == 1)
        StampParams();
    CECUParamCodec::EncodePage(type, kParamPages, Served(), block);
}

// A new read of the set begins: its values change, and the whole read serves this snapshot.
void CSimECU::SImpl::StampParams() {
    if (!opt.stamp_reads)
        return;
    // Cycles through 0 to 15, starting with 1. At k = 3 a flat set holds 8000 and 103 and a paged
    // set holds 5300, 30 and 13.
    const int k = static_cast<int>(++paramStamp % 16);
    auto put = [&](int id, double v) { params.value[id] = params.edit[id] = v; };
    if (opt.flat) {
        put(22, 1000.0 * (5 + k)); // image 1
        put(90, 100 + k);          // image 2
    } else {
        put(22, 100.0 * (50 + k)); // page 1
        put(33, 10.0 * k);         // page 2
        put(74, 10 + k);           // page 3
    }
    // Copied after the new values are in place. Later changes to `params` stay out of the reads
    // until the next set begins.
    servedParams = params;
}

// Applies the items of one frame in order. The caller has checked that there are at least three
// bytes, so d[1] exists.
bool CSimECU::SImpl::ApplyCommandFrame(const uint8_t* d, int len) {
    Remember(commandFrames, std::vector<uint8_t>(d, d + len));
    // Temperature calibration travels as a frame of its own.
    const int at = d[1] == CECUCommandFrame::kLengthPrefixed ? 3 : 2;
    // The length test comes first, which keeps the three bytes read from `at` on inside the frame.
    if (len >= at + 3 && d[at] == kCalibrateCommand && d[at + 1] == kCalibrateTag) {
        Calibrate(d[at + 2]);
        return true;
    }
    std::vector<SECUCommandItem> items;
    const bool whole = CECUCommandFrame::Parse(d, len, params.p89_wide != 0, items);
    for (const SECUCommandItem& item : items) {
        // Only commands that were applied enter this history; the raw frame above is kept in any
        // case.
        if (CECUCommandFrame::Apply(item, params))
            Remember(appliedCommands, item.command);
    }
    // A frame that is only partly readable is still accepted if at least one item came out of it.
    // It is refused only when the parse fails and yields nothing.
    return whole || !items.empty();
}

// The paged generation takes command frames here, the flat one a whole 32-byte image or one of a
// few short immediate writes.
bool CSimECU::SImpl::WriteParams1(const uint8_t* d, int len) {
    if (!opt.flat)
        return len >= 3 && d[0] == CECUCommandFrame::kLead ? ApplyCommandFrame(d, len) : false;
    if (len == kBlock) {
        uint8_t image[kBlock];
        std::memcpy(image, d, kBlock);
        // Overwritten before decoding so that the decoder works with the controller's version and
        // not with the one the client sent.
        image[0] = static_cast<uint8_t>(opt.flat_version); // the version is the controller's own
        CECUParamCodec::DecodeFlatImage1(image, params);
        params.flat_version = static_cast<uint8_t>(opt.flat_version);
        return true;
    }
    // 0x33 sets the parameter to 1 and 0x77 to 0; any other byte is refused. The next write works
    // the same way with 0x55 and 0x88.
    if (len == 3 && d[0] == kFlatImmediate && d[1] == kFlatP56 && (d[2] == 0x33 || d[2] == 0x77)) {
        params.value[56] = params.edit[56] = d[2] == 0x33;
        return true;
    }
    if (len == 3 && d[0] == kFlatImmediate && d[1] == kFlatP91 && (d[2] == 0x55 || d[2] == 0x88)) {
        params.value[91] = params.edit[91] = d[2] == 0x55;
        return true;
    }
    // Four bytes only note that a calibration has begun. Seven bytes carry the reference in the
    // last one, and other lengths are refused.
    if (len >= 4 && d[0] == kFlatImmediate && d[1] == kFlatCalibrate && d[2] == kCalibrateTag &&
        d[3] == 0xC8) {
        if (len == 4) {
            calibrationStarted = true;
            return true;
        }
        if (len == 7) {
            Calibrate(d[6]);
            return true;
        }
    }
    return false;
}

// The exhaust sensor is calibrated against a reference at rest: from now on it reads the
// reference at the present exhaust temperature.
void CSimECU::SImpl::Calibrate(int reference) {
    // The reference is remembered in every state, but the correction changes only in engine state
    // 0. With a reference of 25 at 20 degrees the correction is 5, and a later 600 reads as 605.
    // It is worked out from the uncorrected temperature, so calibrating again replaces it and does
    // not add to it.
    calibrationTemp = reference;
    if (engine.Values().engine_state == 0)
        egtCorrection = reference - engine.Values().temperature;
}

void CSimECU::SImpl::RaiseChangeCounter() {
    // Goes from 127 back to 1 and so never gives 0, which would mean that there is nothing to
    // announce.
    changeCounter = static_cast<uint8_t>(changeCounter % 127 + 1);
    pagesSinceChange = 0;
}

// ---------------------------------------------------------------------------------------
// Flight log

SSimLogSample CSimECU::SImpl::SampleFromStatus() const {
    // Converts the last built status into the integer units of the log. The caller must have run
    // BuildStatus just before.
    const SECUStatus& s = status;
    SSimLogSample r;
    r.engine_state = s.engine_state;
    r.temperature = s.temperature;
    r.engine_rpm = static_cast<int32_t>(s.engine_rpm);
    r.propeller_rpm = static_cast<int32_t>(s.propeller_rpm);
    r.pump_vol = static_cast<int32_t>(std::lround(engine.Values().pump_vol)); // mV in either generation
    // Volts to hundredths: 5.0 becomes 500, and the 12.2 of the line below becomes 1220.
    r.radio_vol = static_cast<int32_t>(std::lround(s.radio_vol * 100));
    r.engine_vol = static_cast<int32_t>(std::lround(s.engine_vol * 100));
    r.pressure = static_cast<int32_t>(s.pressure);
    r.rc_input1 = s.rc_input1;
    r.rc_input2 = s.rc_input2;
    r.pump_st = s.pump_st;
    r.pump_rpm = static_cast<int32_t>(s.pump_rpm);
    // The error code sits in bits 0 to 4, with low voltage, overload and pump limit in bits 5, 6
    // and 7: error 3 with overload gives 3 + 64 = 67. High voltage has no bit here.
    r.error_coe = (s.error_code & 0x1F) | (s.low_voltage << 5) | (s.overload << 6) | (s.pump_limit << 7);
    r.current = static_cast<int32_t>(std::lround(s.current * 10));
    r.tcu_temp = s.tcu_temp;
    // A reading of -60 or less is logged as 0.
    r.ecu_temp = s.ecu_temp > -60 ? s.ecu_temp : 0;
    r.pump_temp = s.pump_temp;
    r.thrust = static_cast<int32_t>(std::lround(thrust.thrust * 100));
    // The starter voltage is not modelled; while the starter turns, parameter 19 stands in for it
    // in tenths, so 6.0 gives 60.
    r.starter_vol = s.starter_rpm > 0 ? static_cast<int32_t>(params.value[19] * 10) : 0;
    r.starter_rpm = static_cast<int32_t>(s.starter_rpm);
    r.fuel_temp = s.fuel_temp;
    // The stored figure is shifted by 0.5 before scaling: a pressure of 0.1 is logged as 600 and a
    // pressure of 0 as 500.
    r.fuel_press = static_cast<int32_t>(std::lround((s.fuel_press + 0.5) * 1000));
    r.combustion_press = static_cast<int32_t>(std::lround(s.combustion_press * 500));
    return r;
}

void CSimECU::SImpl::StoreSample() {
    log.Store(SampleFromStatus());
}

// ---------------------------------------------------------------------------------------
// Self-test, display terminal, receiver simulator

void CSimECU::SImpl::RunSelfTest(uint8_t n) {
    // Fills the result block at once, so the next read of the register already has the answer. The
    // sequence number changes with each run, which lets a reader tell a new result from an old one
    // with the same `n`.
    std::memset(selfTest, 0, sizeof selfTest);
    selfTestSeq = static_cast<uint8_t>(selfTestSeq == 255 ? 1 : selfTestSeq + 1);
    selfTest[0] = n;
    selfTest[1] = selfTestSeq;
    // Words 2..13: per phase A, B, C four quantities (resistance, inductance, back-EMF, current).
    static constexpr uint16_t kBase[4] = {100, 220, 50, 1000};
    static constexpr uint16_t kSpread[4] = {2, 4, 1, 10};
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < 4; ++k) {
            // For n = 2, phase B and the second quantity this gives 220 + 20 + 4 = 244.
            const uint16_t w = static_cast<uint16_t>(kBase[k] + 10 * n + kSpread[k] * p);
            // That same quantity is word 2 + 4 + 1 = 7, at byte 14. The last word, 13, ends at
            // byte 27 and stays inside the block.
            const int at = 2 * (2 + 4 * p + k);
            selfTest[at] = static_cast<uint8_t>(w & 0xFF);
            selfTest[at + 1] = static_cast<uint8_t>(w >> 8);
        }
    }
}

void CSimECU::SImpl::ReadDisplay(uint8_t* block) {
    // A text set by the test replaces both lines, so a line left empty shows as blanks and not as
    // the normal page.
    if (displayOverride) {
        PutLine(block, displayOverride1);
        PutLine(block + 16, displayOverride2);
        return;
    }
    BuildStatus();
    char l1[32], l2[32];
    switch (displayPage) {
    case 0:
        std::snprintf(l1, sizeof l1, "EGT %d", status.temperature);
        std::snprintf(l2, sizeof l2, "RPM %u", static_cast<unsigned>(status.engine_rpm));
        break;
    case 1:
        std::snprintf(l1, sizeof l1, "Batt %.1fV", status.engine_vol);
        std::snprintf(l2, sizeof l2, "Pump %.2fV", status.pump_vol / 1000.0);
        break;
    default:
        std::snprintf(l1, sizeof l1, "Idle rpm");
        std::snprintf(l2, sizeof l2, "%d", static_cast<int>(params.value[54]));
        break;
    }
    std::string line1 = l1;
    if (displayPage == 0) { // degree sign and unit after the temperature
        // Added as raw bytes after formatting, because the sign is a character code of the
        // display.
        line1 += static_cast<char>(0xFE);
        line1 += 'C';
    }
    PutLine(block, line1);
    PutLine(block + 16, l2);
}

// Keys 1 and 2 turn the pages, 3 and 4 change the idle speed on the last page. Other keys are only
// recorded.
void CSimECU::SImpl::DisplayKey(uint8_t key) {
    Remember(displayKeys, key);
    constexpr int kPages = 3;
    constexpr double kIdleStep = 500;
    switch (key) {
    case 1:
        displayPage = (displayPage + 1) % kPages;
        break;
    case 2:
        // Adding kPages before subtracting keeps the remainder from going negative: page 0 goes
        // back to page 2.
        displayPage = (displayPage + kPages - 1) % kPages;
        break;
    case 3:
    case 4:
        // The idle page edits a parameter on the controller: the client must hear of it.
        if (displayPage == 2) {
            // Key 4 adds 500 and key 3 subtracts it, so 35000 becomes 35500 or 34500. The result
            // stays between 1000 and the maximum rpm, or 125000 if none is set.
            const double idle = std::clamp(params.value[54] + (key == 4 ? kIdleStep : -kIdleStep), 1000.0,
                                           params.value[55] > 0 ? params.value[55] : 125000.0);
            params.value[54] = params.edit[54] = idle;
            RaiseChangeCounter();
        }
        break;
    default:
        break;
    }
}

// Expects a zeroed block: only the bytes in use are written here. A type other than 2 or 3 reports
// nothing but its own number.
void CSimECU::SImpl::ReadReceiver(uint8_t* block) {
    block[0] = static_cast<uint8_t>(receiverType);
    if (receiverType == 2) {
        BuildStatus();
        // 35000 rpm is 35 thousand and is sent as 7.
        const unsigned speed = status.engine_rpm / 1000 / 5; // reported speed, units of 5
        // Shifted by 100 so that readings down to -100 can be sent, with the top bit always set:
        // 20 degrees gives 120 | 0x8000 = 0x8078.
        const unsigned temp = static_cast<unsigned>(std::max(0, status.temperature + 100)) | 0x8000u;
        block[1] = 1;
        block[2] = 0x83;
        block[3] = static_cast<uint8_t>(speed & 0xFF);
        block[4] = static_cast<uint8_t>(speed >> 8);
        block[5] = 0x43;
        block[6] = static_cast<uint8_t>(temp & 0xFF);
        block[7] = static_cast<uint8_t>(temp >> 8);
    } else if (receiverType == 3) {
        BuildStatus();
        // Each read serves the next of three kinds, 1, 2, 3 and then 1 again, so a client needs
        // three reads to see all of them.
        receiverKind = static_cast<uint8_t>(receiverKind % 3 + 1);
        block[1] = receiverKind;
        char text[24];
        if (receiverKind == 1) {
            if (jetiPage)
                std::snprintf(text, sizeof text, "Pump %.2fV", status.pump_vol / 1000.0);
            else
                std::snprintf(text, sizeof text, "EGT %d C", status.temperature);
            // Copies at most 16 characters without the terminator; the zeroed block supplies the
            // bytes after a shorter text.
            std::memcpy(block + 2, text, std::min<size_t>(16, std::strlen(text)));
        } else if (receiverKind == 2) {
            std::snprintf(text, sizeof text, "RPM %u", static_cast<unsigned>(status.engine_rpm));
            std::memcpy(block + 2, text, std::min<size_t>(16, std::strlen(text)));
        } else {
            // Counted in hundreds of rpm, low byte first: 35000 gives 350, sent as 5E 01 00.
            const uint32_t speed = (status.engine_rpm / 100) & 0x1FFFFF; // 21-bit two's complement
            // The mask keeps the low 13 bits of a negative temperature, so -5 becomes 0x1FFB.
            const uint32_t temp = static_cast<uint32_t>(status.temperature) & 0x1FFF; // 13-bit
            block[13] = static_cast<uint8_t>(speed & 0xFF);
            block[14] = static_cast<uint8_t>((speed >> 8) & 0xFF);
            block[15] = static_cast<uint8_t>(speed >> 16);
            block[17] = static_cast<uint8_t>(temp & 0xFF);
            block[18] = static_cast<uint8_t>(temp >> 8);
        }
    }
}

void CSimECU::SImpl::WriteReceiver(const uint8_t* d, int len) {
    Remember(receiverWrites, std::vector<uint8_t>(d, d + len));
    // The receiver simulator drives the sticks while it runs.
    if (simulatorOn && d[0] == 2 && len >= 3) {
        // A percentage becomes a pulse width of 1000 to 2000 us, with larger bytes cut to 100. For
        // the switch, 60 gives 1600 us, which just counts as on. The engine reacts at the next
        // step.
        stickThrottle = static_cast<uint16_t>(1000 + std::min<int>(d[1], 100) * 10);
        stickSwitch = static_cast<uint16_t>(1000 + std::min<int>(d[2], 100) * 10);
    }
    if (d[0] == 3 && len >= 2 && d[1] != 0)
        jetiPage ^= 1;
}

// ---------------------------------------------------------------------------------------
// CSimECU

CSimECU::CSimECU(const SSimECUOptions& options, EClock clock) : m(std::make_unique<SImpl>(options, clock)) {
    // Clamped before InitParams runs, as that copies the version into the parameters.
    m->opt.flat_version = std::clamp(m->opt.flat_version, 2, 4);
    m->errorCode = static_cast<uint8_t>(std::clamp(options.error, 0, 31));
    m->faults[static_cast<int>(ESimFault::LowVoltage)] = options.low_voltage;
    m->faults[static_cast<int>(ESimFault::HighVoltage)] = options.high_voltage;
    m->faults[static_cast<int>(ESimFault::Overload)] = options.overload;
    m->faults[static_cast<int>(ESimFault::PumpLimit)] = options.pump_limit;
    m->faults[static_cast<int>(ESimFault::TcuOffline)] = options.tcu_offline;
    m->faults[static_cast<int>(ESimFault::StarterFault)] = options.starter_fault;
    m->receiverType = options.receiver_type;
    m->InitParams();
    // Taken before any client can change a parameter; OnApplicationStart goes back to these
    // values.
    m->startParams = m->params;
    m->servedParams = m->params;
    // Has to come after InitParams, which sets pump_double.
    m->log.SetShortPumpScale(m->params.pump_double ? 10 : 5);
    // Takes the lock itself, so it must be called before the guard below; the other way round the
    // constructor would hang.
    PreloadRecords(options.preload);
    std::lock_guard<std::mutex> g(m->lock);
    m->BuildStatus();
}

CSimECU::~CSimECU() {
    // The clock thread works on `m` and has to be joined before `m` is destroyed. Destroying a
    // std::thread that is still joinable would also end the program.
    Stop();
}

bool CSimECU::Start() {
    // Returns false for the other clocks and when already running. The exchange lets only one of
    // two simultaneous calls go on.
    if (m->clock != EClock::Thread || m->running.exchange(true))
        return false;
    {
        std::lock_guard<std::mutex> g(m->lock);
        // The model starts from now, so the time between construction and start is not made up
        // for.
        m->lastAccessTick = TickMs();
    }
    m->thread = std::thread([this] {
        CMThread::NameCurrent(kSimThreadClock);
        while (m->running.load()) {
            {
                std::unique_lock<std::mutex> w(m->wakeLock);
                // Sleeps until the next wake-up is due, but Stop ends the wait early through the
                // predicate.
                m->wake.wait_for(w, std::chrono::milliseconds(kClockWakeMs),
                                 [this] { return !m->running.load(); });
            }
            if (!m->running.load())
                break;
            std::lock_guard<std::mutex> g(m->lock);
            m->TickWallSlices();
        }
    });
    return true;
}

void CSimECU::Stop() {
    {
        // The flag is changed under wakeLock. Otherwise the thread could test it, miss the
        // notification and sleep through a full wait.
        std::lock_guard<std::mutex> w(m->wakeLock);
        // Returns early only if the clock was not running and no thread is left to join, so
        // calling this again does no harm.
        if (!m->running.exchange(false) && !m->thread.joinable())
            return;
    }
    m->wake.notify_all();
    if (m->thread.joinable())
        m->thread.join();
}

// Checks the size, brings the model up to the present and hands the write to its register. False
// means that the register does not take such a write.
bool CSimECU::OnWrite(uint8_t reg, const uint8_t* data, int len) {
    if (!data || len < 1 || len > kBlock)
        return false;
    std::lock_guard<std::mutex> g(m->lock);
    // Done before the write, so the time already past is modelled with the old settings. With the
    // Thread clock not started, no time passes.
    if (m->clock == EClock::OnAccess)
        m->TickWallClock();
    else if (m->clock == EClock::Thread && m->running.load())
        m->TickWallSlices();
    switch (reg) {
    case kRegStatus:
        return m->WriteStatusRegister(data, len);
    case kRegParams1:
        return m->WriteParams1(data, len);
    // Only the flat generation has this register, and it takes nothing but a whole image.
    case kRegParams2:
        if (!m->opt.flat || len != kBlock)
            return false;
        CECUParamCodec::DecodeFlatImage2(data, m->params);
        // Valve voltages 1 and 2 live in image 2 as plain bytes the client never reads back.
        m->params.value[27] = m->params.edit[27] = data[kFlatValveVoltage1];
        m->params.value[28] = m->params.edit[28] = data[kFlatValveVoltage2];
        return true;
    case kRegSelfTest:
        if (len != 1)
            return false;
        m->RunSelfTest(data[0]);
        return true;
    case kRegDisplay:
        if (len != 1)
            return false;
        m->DisplayKey(data[0]);
        return true;
    case kRegReceiver:
        m->WriteReceiver(data, len);
        return true;
    case kRegLog:
        return m->log.OnWrite(data, len);
    default:
        return false;
    }
}

// Builds the answer in a zeroed block and copies out the length asked for. Some reads have
// effects: the status, parameter and receiver registers move on to their next page.
bool CSimECU::OnRead(uint8_t reg, uint8_t* out, int len) {
    if (!out || len < 1 || len > kBlock)
        return false;
    std::lock_guard<std::mutex> g(m->lock);
    if (m->clock == EClock::OnAccess)
        m->TickWallClock();
    else if (m->clock == EClock::Thread && m->running.load())
        m->TickWallSlices();
    uint8_t block[kBlock] = {};
    switch (reg) {
    case kRegStatus:
        m->ReadStatusRegister(block);
        break;
    case kRegStatusB: {
        if (!m->opt.flat)
            return false;
        uint8_t a[kBlock];
        m->BuildStatus();
        CECUStatusCodec::EncodeFlat(m->status, m->signals, m->params.pump_double != 0, a, block);
        break;
    }
    case kRegParams1:
        m->ReadParams1(block);
        break;
    case kRegParams2:
        if (!m->opt.flat)
            return false;
        // Takes no new stamp, so image 2 belongs to the last read of image 1.
        CECUParamCodec::EncodeFlatImage2(m->Served(), block);
        block[kFlatValveVoltage1] = static_cast<uint8_t>(m->Served().value[27]);
        block[kFlatValveVoltage2] = static_cast<uint8_t>(m->Served().value[28]);
        break;
    case kRegThrust:
        m->BuildStatus();
        CECUStatusCodec::EncodeThrust(m->thrust, block);
        break;
    case kRegSelfTest:
        std::memcpy(block, m->selfTest, kBlock);
        break;
    case kRegDisplay:
        m->ReadDisplay(block);
        break;
    case kRegReceiver:
        m->ReadReceiver(block);
        break;
    case kRegLog:
        // The log fills `out` itself and decides on its own whether it answers, so the block is
        // left out.
        return m->log.OnRead(out, len);
    case kRegName:
        CECUParamCodec::EncodeEngineName(m->params, block);
        break;
    default:
        return false;
    }
    // `len` was checked against kBlock above; a shorter read gets the first bytes of the block.
    std::memcpy(out, block, len);
    return true;
}

// A controller that (re)starts its application has rebooted: the engine is stopped and every
// session ends; parameters and the flight log are kept in its flash.
void CSimECU::OnApplicationStart() {
    std::lock_guard<std::mutex> g(m->lock);
    // Ids outside the valid range are skipped, so a wrong entry in the options cannot write past
    // the arrays.
    for (int id : m->opt.reset_on_upgrade)
        if (id >= 1 && id < kECUParamSlots) {
            m->params.value[id] = m->startParams.value[id];
            m->params.edit[id] = m->startParams.edit[id];
        }
    m->statusCursor = 0;
    m->paramCursor = 0;
    // A fresh model, so the engine is back in its initial state whatever it was doing. The sticks,
    // the faults, the error code, the temperature correction and a pending change counter are
    // kept.
    m->engine = CEngineModel{};
    m->throttleLock = false;
    m->controlActive = false;
    m->lastControlCommand = 0;
    m->switchOn = m->stickSwitch >= kSwitchOnUs; // a switch left on does not start the engine
    m->simulatorOn = false;
    m->generatorOn = false;
    m->log.EndSession();
    m->BuildStatus();
}

// Takes model milliseconds, so time_scale does not apply. It works with every clock and adds to
// the time that the clock itself brings.
void CSimECU::Advance(uint32_t ms) {
    std::lock_guard<std::mutex> g(m->lock);
    m->Step(ms);
    // Step rebuilds the status only when it stores a sample, hence this rebuild for the final
    // state.
    m->BuildStatus();
}

void CSimECU::SetStick(uint16_t throttleUs, uint16_t switchUs) {
    std::lock_guard<std::mutex> g(m->lock);
    // Only stored here; the engine sees the new positions at the next step.
    m->stickThrottle = throttleUs;
    m->stickSwitch = switchUs;
}

void CSimECU::SetError(uint8_t code) {
    std::lock_guard<std::mutex> g(m->lock);
    // Keeps the low five bits, so 33 becomes 1. The constructor clamps instead and would turn 33
    // into 31.
    m->errorCode = static_cast<uint8_t>(code & 0x1F);
}

void CSimECU::SetFault(ESimFault fault, bool on) {
    std::lock_guard<std::mutex> g(m->lock);
    m->faults[static_cast<int>(fault)] = on;
}

// Changes a parameter as if it had been done at the controller: the client hears of it through the
// change counter. The value is not checked, only the id.
bool CSimECU::ChangeParameter(int id, double value) {
    if (id < 1 || id > kECUParamIdMax)
        return false;
    std::lock_guard<std::mutex> g(m->lock);
    m->params.value[id] = m->params.edit[id] = value;
    m->RaiseChangeCounter();
    return true;
}

void CSimECU::PreloadRecords(int n) {
    std::lock_guard<std::mutex> g(m->lock);
    // A recorded flight: spool up, cruise with throttle steps, spool down.
    for (int i = 0; i < n; ++i) {
        // One recorded flight lasts 400 samples; a larger `n` simply starts the next flight.
        const double phase = static_cast<double>(i % 400) / 400.0;
        // The load rises from 0 to 1 in the first tenth and falls back in the last. In between it
        // swings from 0.2 to 1.0 around 0.6.
        const double load =
            phase < 0.1 ? phase * 10 : (phase > 0.9 ? (1 - phase) * 10 : 0.6 + 0.4 * std::sin(phase * 12));
        SSimLogSample s;
        s.engine_state = 5;
        // The cast comes before the division, so these are integer divisions that round down to a
        // fixed step. At a load of 0.6, the temperature of 612 on the next line becomes 610.
        s.engine_rpm = static_cast<int32_t>(35000 + 85000 * load) / 50 * 50;
        s.temperature = static_cast<int32_t>(480 + 220 * load) / 10 * 10;
        s.pump_vol = static_cast<int32_t>(1000 + 7000 * load * load) / 20 * 20;
        s.radio_vol = 500;
        s.engine_vol = 1220;
        s.pressure = 101300;
        s.rc_input1 = static_cast<int32_t>(1000 + 1000 * load) / 10 * 10;
        s.rc_input2 = 1500;
        s.pump_st = 2;
        s.pump_rpm = static_cast<int32_t>(s.pump_vol * 0.9) / 50 * 50;
        s.current = static_cast<int32_t>(5 + 60 * load);
        s.tcu_temp = 32;
        s.ecu_temp = 36;
        s.pump_temp = 30;
        s.thrust = static_cast<int32_t>(1400 * load * load);
        s.fuel_temp = 22;
        s.fuel_press = 600;
        s.combustion_press = 900;
        m->log.Store(s);
    }
}

bool CSimECU::SetRecordFormat(int format) {
    std::lock_guard<std::mutex> g(m->lock);
    return m->log.SetFormat(format);
}

void CSimECU::SetReceiverType(int type) {
    std::lock_guard<std::mutex> g(m->lock);
    m->receiverType = type;
}

void CSimECU::SetDisplayText(const std::string& line1, const std::string& line2) {
    std::lock_guard<std::mutex> g(m->lock);
    // Passing two empty lines brings the normal pages back.
    m->displayOverride = !line1.empty() || !line2.empty();
    m->displayOverride1 = line1;
    m->displayOverride2 = line2;
}

// Copies everything under a single lock, so the parts belong to the same moment. The status is
// rebuilt first, but no model time passes and no cursor moves.
SSimECUSnapshot CSimECU::Snapshot() const {
    std::lock_guard<std::mutex> g(m->lock);
    SSimECUSnapshot s;
    m->BuildStatus();
    s.status = m->status;
    s.thrust = m->thrust;
    s.params = m->params;
    s.records = m->log.Records();
    s.control_frames = ToVector(m->controlFrames);
    s.output_commands = ToVector(m->outputCommands);
    s.learned_min = m->learnedMin;
    s.learned_idle = m->learnedIdle;
    s.learned_max = m->learnedMax;
    s.receiver_writes = ToVector(m->receiverWrites);
    s.display_keys = ToVector(m->displayKeys);
    s.command_frames = ToVector(m->commandFrames);
    s.applied_commands = ToVector(m->appliedCommands);
    s.calibration_temp = m->calibrationTemp;
    s.calibration_started = m->calibrationStarted;
    s.param_change_counter = m->changeCounter;
    s.model_ms = m->modelMs;
    s.flat = m->opt.flat;
    s.status_page_cursor = m->statusCursor;
    return s;
}

const SSimECUOptions& CSimECU::Options() const {
    // Needs no lock because the options do not change after the constructor. The clamped
    // flat_version is included; a record format or receiver type set later does not show up here.
    return m->opt;
}
