/*
 * Translates status and thrust blocks between packed bits and structs, driven by tables whose rows
 * pair a bit width with a getter, a setter and often a scale or a presence condition. Decoding
 * runs the setters and encoding the getters of the same rows, so a layout change in a table
 * reaches both directions. The page tables list fields back to back, while the flat tables give a
 * byte and bit position for each. Row order matters where a condition or a setter depends on a
 * value that an earlier row has just stored. An SCtx made for each call carries the target structs
 * and the little state that rows share.
 */
#include "ecu/ECUStatusCodec.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "ecu/ECUBitTable.h"

using namespace ecu_table;

namespace {

// What the getters and setters work on during one call. The pointers are borrowed from the caller
// and must not be null, since the accessors follow them unchecked.
struct SCtx {
    SECUStatus* s;
    SECUStatusSignals* x;
    bool pump_double;
    // SetAltHigh fills it and SetAltLow uses it, within the same decode.
    uint32_t scratch; // high part of a value split across two rows
};

// Integer fields are rounded, not truncated: a scaled value that arrives as 2.9999 becomes 3,
// where a plain cast would give 2. There is no range check, so a row's width and scale must keep
// the value within the field's type.
template <class T> void Store(T& field, double v) {
    if constexpr (std::is_floating_point_v<T>)
        field = static_cast<T>(v);
    else
        field = static_cast<T>(std::llround(v));
}

// Expands to two arguments, a getter and a setter, so one mention of the field serves both
// directions. The lambdas capture nothing and can therefore be held as plain function pointers.
#define ST(f) [](const SCtx& c) -> double { return c.s->f; }, [](SCtx& c, double v) { Store(c.s->f, v); }
#define SX(f) [](const SCtx& c) -> double { return c.x->f; }, [](SCtx& c, double v) { Store(c.x->f, v); }
// Keeps the width of a gap so that the rows behind it stay at their bit positions; removing one
// would shift every later field of the page.
#define UNUSED(w)                                                                                            \
    { w, nullptr, nullptr }

using Row = SRow<SCtx>;
using Placed = SPlacedRow<SCtx>;

// Page 1 warning bits: bit 0 or 1 pump limit, 2 low voltage, 3 overload, 4 high voltage.
double GetWarnings(const SCtx& c) {
    // A pump limit is written as bit 0 alone, although either of two bits is accepted on reading:
    // raw 2 decodes to pump_limit 1 and encodes again as 1. Pump limit with overload gives 1 + 8 =
    // 9.
    return (c.s->pump_limit ? 1 : 0) | (c.s->low_voltage ? 4 : 0) | (c.s->overload ? 8 : 0) |
           (c.s->high_voltage ? 16 : 0);
}
void SetWarnings(SCtx& c, double v) {
    const unsigned bits = static_cast<unsigned>(v);
    c.s->pump_limit = (bits & 3) != 0;
    c.s->low_voltage = (bits >> 2) & 1;
    c.s->overload = (bits >> 3) & 1;
    c.s->high_voltage = (bits >> 4) & 1;
}
// Page 1 log bits: 0..1 format, 2..3 rate index.
double GetLogBits(const SCtx& c) {
    // Format 2 with rate index 1 gives 2 | (1 << 2) = 6. The masks keep a larger value from
    // spilling into the neighbouring bits.
    return (c.s->log_format & 3) | ((c.s->log_rate_index & 3) << 2);
}
void SetLogBits(SCtx& c, double v) {
    const unsigned bits = static_cast<unsigned>(v);
    c.s->log_format = bits & 3;
    c.s->log_rate_index = (bits >> 2) & 3;
}

// States 0 and 1 carry no pump values. The state's row stands before the rows that use this test,
// so decoding judges by the state just read and not by the previous one.
bool IgnitionPumpFitted(const SCtx& c) {
    return c.s->ignition_pump_state >= 2;
}
// Works on decoding because dcdc_present is the first row of page 3. When it is 0, the generator
// rows leave the status as it was, so old values can remain there and readers should look at
// dcdc_present first.
bool GeneratorPresent(const SCtx& c) {
    return c.s->dcdc_present != 0;
}
// Used by the last row of flat image B, which relies on the flag row directly before it.
bool AlternatorOn(const SCtx& c) {
    return c.s->alternator_on != 0;
}

// The widths add up to 248 bits, exactly the 31 bytes of the body, so a changed width must be
// balanced elsewhere in the table.
const Row kPage1[] = {
    {8, ST(cpu_usage)},
    {5, ST(engine_state)},
    {5, ST(error_code)},
    UNUSED(8),
    UNUSED(3),
    UNUSED(12),
    {15, ST(engine_rpm), Scale(10)},
    {11, ST(temperature), Offset(-60)},
    {13, ST(pump_vol)},
    {13, ST(pump_limit_vol), Scale(1, 100)},
    {9, ST(aux_value), Scale(10)},
    {9, ST(engine_vol), Scale(1, 10)},
    {9, ST(radio_vol), Scale(1, 10)},
    {10, ST(current), Scale(1, 10)},
    UNUSED(10),
    {1, ST(throttle_lock)},
    UNUSED(1),
    {8, ST(rc_input1), Scale(10)},
    {8, ST(rc_input2), Scale(10)},
    {7, ST(throttle)},
    UNUSED(16),
    UNUSED(24),
    UNUSED(12),
    {1, ST(alternator_on)},
    {11, ST(alternator_vol), Scale(1, 10)},
    {7, GetWarnings, SetWarnings},
    {4, GetLogBits, SetLogBits},
    {8, ST(record_space), Scale(512)},
};

// Also fills the body with 248 bits. The ignition pump's state must stay ahead of its rpm and
// temperature.
const Row kPage2[] = {
    {14, ST(pressure), Scale(10)},
    {14, ST(altitude), Offset(-1000)},
    {2, ST(tcu_pump_type)},
    {2, ST(ecu_pump_type)},
    {2, ST(pump_st)},
    {12, ST(pump_rpm), Scale(10)},
    {8, ST(pump_temp), Offset(-60)},
    UNUSED(4),
    UNUSED(5),
    UNUSED(15),
    UNUSED(15),
    UNUSED(8),
    UNUSED(8),
    UNUSED(8),
    {1, ST(tcu_present)},
    {1, ST(tcu_online)},
    {4, ST(tcu_version[0])},
    {4, ST(tcu_version[1])},
    {8, ST(tcu_version[2])},
    {9, ST(tcu_vol), Scale(10)},
    {8, ST(tcu_temp), Offset(-60)},
    {1, ST(starter_present)},
    {1, ST(starter_ok)},
    {2, ST(starter_state)},
    {15, ST(starter_rpm), Scale(10)},
    {8, ST(starter_temp), Offset(-60)},
    UNUSED(1),
    {8, ST(ecu_temp), Offset(-60)},
    {3, ST(ignition_pump_state)},
    {9, ST(ignition_pump_rpm), Scale(100), IgnitionPumpFitted, EAbsent::zero},
    {8, ST(ignition_pump_temp), Offset(-60), IgnitionPumpFitted, EAbsent::zero},
    {8, ST(fuel_temp), Offset(-60)},
    {11, ST(fuel_press), Scale(1, 1000, -0.5)},
    {10, ST(combustion_press), Scale(1, 500)},
    {11, ST(propeller_rpm), Scale(20)},
};

// Takes only 49 bits of the body; EncodePage leaves the rest zero.
const Row kPage3[] = {
    {1, ST(dcdc_present), kFlag},
    {10, ST(dcdc_vol), Scale(1, 10), GeneratorPresent},
    {10, ST(dcdc_current), Scale(1, 10), GeneratorPresent},
    {7, SX(param_change_counter)},
    {8, ST(dcdc_temp), Offset(-60), GeneratorPresent},
    {1, ST(simulator_on), kFlag},
    {1, ST(dcdc_output_on), kFlag, GeneratorPresent},
    {1, ST(sync_rectifier), kAsIs, GeneratorPresent},
    {10, ST(ac_vol), Scale(1, 10), GeneratorPresent},
};

// Flat image A: the 13-bit pump voltage is doubled when the parameter says so, then /10.
double GetFlatPump(const SCtx& c) {
    // The inverse of SetFlatPump: a pump_vol of 246 gives 2460, or 1230 when doubling is on.
    return c.s->pump_vol * 10.0 / (c.pump_double ? 2 : 1);
}
void SetFlatPump(SCtx& c, double v) {
    // Raw 1234 gives 123 without doubling, and 2468 / 10 = 246 with it. The division drops the
    // last digit, so encoding again yields 1230. The largest 13-bit value, doubled, gives 1638 and
    // fits the field.
    const uint32_t raw = static_cast<uint32_t>(v) * (c.pump_double ? 2u : 1u);
    c.s->pump_vol = static_cast<uint16_t>(raw / 10);
}

// Fields may cross a byte border: the pump voltage takes byte 7 and the low five bits of byte 8,
// and aux_value starts at bit 5 there.
const Placed kFlatA[] = {
    {0, 0, {7, ST(cpu_usage)}},
    {1, 0, {5, ST(engine_state)}},
    {1, 5, {1, ST(learn_rc_run)}},
    {1, 6, {1, ST(low_voltage)}},
    {1, 7, {1, ST(throttle_lock)}},
    {2, 0, {1, ST(learn_stick_up)}},
    {2, 1, {1, ST(starter_fault)}},
    {2, 2, {1, ST(glowplug_fault)}},
    {2, 3, {1, ST(egt_sensor_fault)}},
    {2, 4, {1, ST(valve_fault)}},
    {2, 5, {1, ST(egt_low_fault)}},
    {2, 6, {1, ST(pump_fault)}},
    {2, 7, {1, ST(learn_idle)}},
    {3, 0, {16, ST(engine_rpm), Scale(10)}},
    {5, 0, {16, ST(temperature), Signed()}},
    {7, 0, {13, GetFlatPump, SetFlatPump}},
    {8, 5, {11, ST(aux_value)}},
    {10, 0, {8, ST(radio_vol), Scale(1, 10, 0.00001)}},
    {11, 0, {8, ST(engine_vol), Scale(1, 10)}},
    {12, 0, {16, ST(current), Signed(1, 1000)}},
    {14, 0, {12, ST(rc_input1)}},
    {24, 0, {8, ST(throttle)}},
};

// Flat image B: altitude = ((B23 >> 2) << 8 | B24) - 2000, so its high part is read first.
double GetAltHigh(const SCtx& c) {
    // An altitude of 500 is stored as 2500: high part 9, low part 196. The 14 bits cover -2000 to
    // 14383.
    return ((static_cast<uint32_t>(c.s->altitude + 2000)) >> 8) & 0x3F;
}
void SetAltHigh(SCtx& c, double v) {
    c.scratch = static_cast<uint32_t>(v);
}
double GetAltLow(const SCtx& c) {
    return static_cast<uint32_t>(c.s->altitude + 2000) & 0xFF;
}
void SetAltLow(SCtx& c, double v) {
    // With 9 in scratch and a low byte of 196 this is 2304 + 196 - 2000 = 500. The cast to a
    // signed type comes before the subtraction so that raw values below 2000 give negative
    // altitudes.
    c.s->altitude = static_cast<int32_t>(c.scratch * 256 + static_cast<uint32_t>(v)) - 2000;
}
// A zero byte means no TCU temperature: 0 °C, not -60 °C.
double GetTcuTemp(const SCtx& c) {
    // A temperature of 0 is written as 60, not as the zero byte, and still reads back as 0.
    return c.s->tcu_temp + 60;
}
void SetTcuTemp(SCtx& c, double v) {
    // Raw 85 gives 25.
    c.s->tcu_temp = static_cast<int16_t>(v != 0 ? v - 60 : 0);
}

// Two pairs of rows depend on their order: byte 23 before byte 24 for the altitude, and the
// alternator flag in byte 31 before its voltage in byte 27. Sorting the table by position would
// break the second pair.
const Placed kFlatB[] = {
    {0, 0, {16, ST(pressure), Scale(2)}},
    {2, 0, {8, ST(record_space), Scale(512)}},
    {3, 4, {2, ST(log_format)}},
    {3, 6, {2, ST(log_rate_index)}},
    {6, 5, {5, ST(error_code)}},
    {7, 2, {1, ST(tcu_present)}},
    {7, 3, {1, ST(tcu_online)}},
    {7, 4, {1, ST(starter_present)}},
    {7, 5, {1, ST(starter_ok)}},
    {7, 6, {2, ST(starter_state)}},
    {8, 0, {16, ST(starter_rpm), Scale(4)}},
    {10, 0, {8, ST(starter_temp)}},
    {11, 0, {1, ST(pump_limit)}},
    {11, 1, {1, SX(rpm_control)}},
    {11, 2, {2, ST(ecu_pump_type)}},
    {11, 4, {2, ST(tcu_pump_type)}},
    {11, 6, {2, ST(pump_st)}},
    {12, 0, {8, ST(tcu_version[0])}},
    {13, 0, {8, ST(tcu_version[1])}},
    {14, 0, {8, ST(tcu_version[2])}},
    {15, 0, {12, ST(tcu_vol)}},
    {17, 0, {16, ST(pump_rpm), Scale(4)}},
    {19, 0, {8, ST(pump_temp), Signed()}},
    {20, 0, {12, ST(rc_input2)}},
    {23, 0, {1, ST(overload)}},
    {23, 1, {1, ST(ignition_stick_down)}},
    {23, 2, {6, GetAltHigh, SetAltHigh}},
    {24, 0, {8, GetAltLow, SetAltLow}},
    {25, 0, {1, ST(run_stick_down)}},
    {25, 3, {1, ST(high_voltage)}},
    {25, 6, {2, SX(param_dirty_bits)}},
    {26, 0, {8, GetTcuTemp, SetTcuTemp}},
    {31, 7, {1, ST(alternator_on)}},
    {27, 0, {11, ST(alternator_vol), Scale(1, 10, 0.00001), AlternatorOn}},
};

#undef ST
#undef SX
#undef UNUSED

#define TH(f)                                                                                                \
    [](const SECUThrust& t) -> double { return t.f; }, [](SECUThrust& t, double v) { Store(t.f, v); }

// One flag bit covers both aux values; thrust has its own, so either part can come alone.
bool AuxPresent(const SECUThrust& t) {
    return (t.thrust_flags & 1) != 0;
}
bool ThrustPresent(const SECUThrust& t) {
    return (t.thrust_flags & 2) != 0;
}

// The flags must be the first row, because the conditions of the others read them from the struct
// being filled. With everything present the rows take 48 bits, the full 6 bytes.
const SRow<SECUThrust> kThrust[] = {
    {8, TH(thrust_flags)},
    {10, TH(thrust_aux1), Scale(1, 100), AuxPresent, EAbsent::zero_no_bits},
    {14, TH(thrust_aux2), Scale(1, 10), AuxPresent, EAbsent::zero_no_bits},
    {16, TH(thrust), Signed(1, 100), ThrustPresent, EAbsent::zero_no_bits},
};

#undef TH

std::span<const Row> PageRows(uint8_t type) {
    return PageOfType<Row>(type, kPage1, kPage2, kPage3);
}

} // namespace

bool CECUStatusCodec::DecodePage(uint8_t type, const uint8_t* body, SECUStatus& status,
                                 SECUStatusSignals& signals) {
    const auto rows = PageRows(type);
    // Leaves before anything is stored, so an unknown type changes neither struct.
    if (rows.empty())
        return false;
    SCtx ctx{&status, &signals, false, 0};
    Decode(rows, body, kPageBody, ctx);
    return true;
}

void CECUStatusCodec::EncodePage(uint8_t type, uint8_t count, const SECUStatus& status,
                                 const SECUStatusSignals& signals, uint8_t* page) {
    std::memset(page, 0, kPageSize);
    // Count sits in bits 0..2 and type in bits 3..5: count 5 and type 2 give 5 | 16 = 21. A count
    // above 7 wraps.
    page[0] = static_cast<uint8_t>((count & 7) | ((type & 7) << 3));
    // The context has non-const pointers because decoding writes through them. Encoding calls
    // getters only, and these must never modify the caller's structs.
    const SCtx ctx{const_cast<SECUStatus*>(&status), const_cast<SECUStatusSignals*>(&signals), false, 0};
    const auto rows = PageRows(type);
    if (!rows.empty())
        Encode(rows, page + 1, kPageBody, ctx);
}

void CECUStatusCodec::DecodeFlat(const uint8_t* imageA, const uint8_t* imageB, bool pumpDouble,
                                 SECUStatus& status, SECUStatusSignals& signals) {
    SCtx ctx{&status, &signals, pumpDouble, 0};
    // Both images are needed for a full status: engine_state comes from A, for example, and
    // error_code from B.
    DecodePlaced<SCtx>(kFlatA, imageA, kFlatSize, ctx);
    DecodePlaced<SCtx>(kFlatB, imageB, kFlatSize, ctx);
}

void CECUStatusCodec::EncodeFlat(const SECUStatus& status, const SECUStatusSignals& signals, bool pumpDouble,
                                 uint8_t* imageA, uint8_t* imageB) {
    std::memset(imageA, 0, kFlatSize);
    std::memset(imageB, 0, kFlatSize);
    const SCtx ctx{const_cast<SECUStatus*>(&status), const_cast<SECUStatusSignals*>(&signals), pumpDouble, 0};
    EncodePlaced<SCtx>(kFlatA, imageA, kFlatSize, ctx);
    EncodePlaced<SCtx>(kFlatB, imageB, kFlatSize, ctx);
}

bool CECUStatusCodec::DecodeThrust(const uint8_t* block, SECUThrust& thrust) {
    Decode<SECUThrust>(kThrust, block, kThrustSize, thrust);
    // Tests the flags just decoded, not the values, so a thrust of 0 with its bit set still
    // counts. Flags of 4 alone return false.
    return (thrust.thrust_flags & 3) != 0;
}

void CECUStatusCodec::EncodeThrust(const SECUThrust& thrust, uint8_t* block) {
    Encode<SECUThrust>(kThrust, block, kThrustSize, thrust);
}
