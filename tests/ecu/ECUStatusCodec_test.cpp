/*
 * These tests check the translation between wire bytes and SECUStatus in two layouts: numbered
 * pages, and a flat pair of 32-byte images. Hand-packed input pins bit positions, scales and
 * offsets, and random input then checks that encoding undoes decoding. CECUPageMask, tested here
 * too, collects page headers and tells when a set is complete. Field values are read by name
 * through the SECUStatus::Fields() table, so that table is tested first. Values that are not part
 * of the status, such as change counters, go to a separate SECUStatusSignals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "CodecBitPack.h"
#include "ecu/ECUPageMask.h"
#include "ecu/ECUStatusCodec.h"

namespace {

// Compares every field of two status blocks through the reflection table.
void ExpectSameStatus(const SECUStatus& a, const SECUStatus& b, const std::string& where) {
    for (const SECUStatusField& f : SECUStatus::Fields())
        EXPECT_NEAR(f.get(a), f.get(b), 1e-6) << where << ": " << f.name;
}

// An unknown name fails the test instead of passing unnoticed. The NAN it returns also fails the
// caller's comparison, since no difference to NAN is within a tolerance.
double Field(const SECUStatus& s, const char* name) {
    for (const SECUStatusField& f : SECUStatus::Fields())
        if (std::string(f.name) == name)
            return f.get(s);
    ADD_FAILURE() << "no field " << name;
    return NAN;
}

struct SExpect {
    const char* name;
    double value;
};

// Only the listed fields are compared. The tolerance absorbs float rounding of scaled values such
// as 12.34.
void ExpectFields(const SECUStatus& s, std::initializer_list<SExpect> expected) {
    for (const SExpect& e : expected)
        EXPECT_NEAR(Field(s, e.name), e.value, 1e-4) << e.name;
}

} // namespace

TEST(ECUStatusFields, EveryFieldIsListedOnceAndResetValuesHold) {
    const SECUStatus s;
    std::set<std::string> names;
    for (const SECUStatusField& f : SECUStatus::Fields()) {
        // insert reports false in second when the name is already there, which is how a duplicate
        // entry is caught.
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        // ecu_temp is the one field that does not reset to 0. The flat images do not set it, so
        // -60 is also what remains after a flat decode.
        EXPECT_EQ(f.get(s), std::string(f.name) == "ecu_temp" ? -60 : 0) << f.name;
    }
    // The loop above catches duplicates and wrong reset values but cannot notice a missing entry;
    // the count does. It has to change whenever a field is added or removed.
    EXPECT_EQ(names.size(), 70u); // 68 members, tcu_version as three
    EXPECT_EQ(SECUThrust::Fields().size(), 4u);
}

TEST(ECUStatusCodec, PagedPage1FromHandPackedBits) {
    unsigned bits = 0;
    // Each pair is a bit width and a raw value, in wire order. Stretches without an expected
    // value, such as the 24 bits of 0xFFFFFF, are filled with ones or patterns, so a decoder that
    // is off by some bits would pull them into its neighbours.
    const auto page =
        PackPage(CECUPageMask::MakeHeader(3, 1),
                 {{8, 37},        {5, 11},     {5, 7},     {8, 0xFF}, {3, 5},    {12, 0xABC}, {15, 12345},
                  {11, 700},      {13, 5000},  {13, 1234}, {9, 77},   {9, 123},  {9, 51},     {10, 456},
                  {10, 1023},     {1, 1},      {1, 1},     {8, 150},  {8, 200},  {7, 99},     {16, 0xFFFF},
                  {24, 0xFFFFFF}, {12, 0xFFF}, {1, 1},     {11, 145}, {7, 0x1A}, {4, 0xE},    {8, 3}},
                 &bits);
    // 248 bits are the 31 bytes after the header. A wrong width in the list would shift all later
    // fields, so the test stops here rather than report many false values.
    ASSERT_EQ(bits, 248u);
    SECUStatus s;
    SECUStatusSignals x;
    // The header byte is skipped, because DecodePage takes the page type as an argument and
    // expects the body only.
    ASSERT_TRUE(CECUStatusCodec::DecodePage(1, page.data() + 1, s, x));
    // Raw values are scaled on the way: 12345 * 10 = 123450 rpm, 700 - 60 = 640 degrees, 1234 /
    // 100 = 12.34 and 3 * 512 = 1536 records.
    ExpectFields(s, {{"cpu_usage", 37},         {"engine_state", 11},     {"error_code", 7},
                     {"engine_rpm", 123450},    {"temperature", 640},     {"pump_vol", 5000},
                     {"pump_limit_vol", 12.34}, {"aux_value", 770},       {"engine_vol", 12.3},
                     {"radio_vol", 5.1},        {"current", 45.6},        {"throttle_lock", 1},
                     {"rc_input1", 1500},       {"rc_input2", 2000},      {"throttle", 99},
                     {"alternator_on", 1},      {"alternator_vol", 14.5}, {"pump_limit", 1},
                     {"low_voltage", 0},        {"overload", 1},          {"high_voltage", 1},
                     {"log_format", 2},         {"log_rate_index", 3},    {"record_space", 1536}});
}

TEST(ECUStatusCodec, PagedPage2IgnitionPumpFieldsDependOnItsState) {
    // The ignition pump's speed and temperature count only from state 2 on. States 0 and 1 must
    // give zeros although the page carries the same raw values, 123 and 100, in all four cases.
    struct SCase {
        unsigned state;
        double rpm, temp;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 12300, 40}, {5, 12300, 40}};
    for (const SCase& c : cases) {
        unsigned bits = 0;
        const auto page =
            PackPage(CECUPageMask::MakeHeader(2, 2),
                     {{14, 10130},  {14, 1500}, {2, 1},   {2, 3},     {2, 2},     {12, 1500}, {8, 85},
                      {4, 0xF},     {5, 0x1F},  {15, 0},  {15, 0},    {8, 0xFF},  {8, 0},     {8, 0xFF},
                      {1, 1},       {1, 1},     {4, 2},   {4, 7},     {8, 19},    {9, 250},   {8, 90},
                      {1, 1},       {1, 0},     {2, 3},   {15, 3000}, {8, 70},    {1, 1},     {8, 105},
                      {3, c.state}, {9, 123},   {8, 100}, {8, 75},    {11, 1500}, {10, 250},  {11, 100}},
                     &bits);
        ASSERT_EQ(bits, 248u);
        SECUStatus s;
        s.ignition_pump_rpm = 999; // must be cleared when the pump is absent
        s.ignition_pump_temp = 99;
        SECUStatusSignals x;
        ASSERT_TRUE(CECUStatusCodec::DecodePage(2, page.data() + 1, s, x));
        // ExpectFields prints just the field name, so the trace is what tells the four states
        // apart in a failure.
        SCOPED_TRACE("ignition pump state " + std::to_string(c.state));
        // Offsets and scales on this page: altitude 1500 - 1000 = 500, pump temperature 85 - 60 =
        // 25, pump speed 1500 * 10 = 15000, and ignition pump speed 123 * 100 = 12300.
        ExpectFields(s, {{"pressure", 101300},
                         {"altitude", 500},
                         {"tcu_pump_type", 1},
                         {"ecu_pump_type", 3},
                         {"pump_st", 2},
                         {"pump_rpm", 15000},
                         {"pump_temp", 25},
                         {"tcu_present", 1},
                         {"tcu_online", 1},
                         {"tcu_version_major", 2},
                         {"tcu_version_minor", 7},
                         {"tcu_version_patch", 19},
                         {"tcu_vol", 2500},
                         {"tcu_temp", 30},
                         {"starter_present", 1},
                         {"starter_ok", 0},
                         {"starter_state", 3},
                         {"starter_rpm", 30000},
                         {"starter_temp", 10},
                         {"ecu_temp", 45},
                         {"ignition_pump_state", static_cast<double>(c.state)},
                         {"ignition_pump_rpm", c.rpm},
                         {"ignition_pump_temp", c.temp},
                         {"fuel_temp", 15},
                         {"fuel_press", 1.0},
                         {"combustion_press", 0.5},
                         {"propeller_rpm", 2000}});
    }
}

TEST(ECUStatusCodec, PagedPage3WithAndWithoutGenerator) {
    struct SCase {
        unsigned present;
        double vol, cur, temp, out, sync, ac;
    } cases[] = {{1, 24.5, 3.2, 35, 1, 1, 23.0}, {0, -1, -2, -3, 1, 1, -4}};
    for (const SCase& c : cases) {
        unsigned bits = 0;
        const auto page = PackPage(
            CECUPageMask::MakeHeader(3, 3),
            {{1, c.present}, {10, 245}, {10, 32}, {7, 5}, {8, 95}, {1, 1}, {1, 1}, {1, 1}, {10, 230}}, &bits);
        // This page fills 49 of the 248 body bits.
        ASSERT_EQ(bits, 49u);
        SECUStatus s;
        // Values an absent generator must leave alone.
        s.dcdc_vol = -1;
        // The raw values would decode to 24.5, 3.2, 35 and 23.0, so finding the negative presets
        // afterwards proves that nothing was written. This differs from the ignition pump on page
        // 2, whose values are cleared.
        s.dcdc_current = -2;
        s.dcdc_temp = -3;
        s.ac_vol = -4;
        s.dcdc_output_on = 1;
        s.sync_rectifier = 1;
        SECUStatusSignals x;
        ASSERT_TRUE(CECUStatusCodec::DecodePage(3, page.data() + 1, s, x));
        SCOPED_TRACE("generator present " + std::to_string(c.present));
        ExpectFields(s, {{"dcdc_present", static_cast<double>(c.present)},
                         {"dcdc_vol", c.vol},
                         {"dcdc_current", c.cur},
                         {"dcdc_temp", c.temp},
                         {"simulator_on", 1},
                         {"dcdc_output_on", c.out},
                         {"sync_rectifier", c.sync},
                         {"ac_vol", c.ac}});
        // The counter is decoded with and without a generator, and a nonzero value is reported as
        // a parameter change.
        EXPECT_EQ(x.param_change_counter, 5);
        EXPECT_TRUE(x.ParamsChanged());
    }
}

TEST(ECUStatusCodec, PageTypesOutsideOneToThreeDecodeNothing) {
    uint8_t body[31];
    // With all bits set, decoding by mistake would leave visible traces in the status.
    std::memset(body, 0xFF, sizeof body);
    for (uint8_t t : {0, 4, 5, 6, 7}) {
        SECUStatus s;
        SECUStatusSignals x;
        EXPECT_FALSE(CECUStatusCodec::DecodePage(t, body, s, x));
        // A refused page must leave the status at its reset values, not just return false.
        ExpectSameStatus(s, SECUStatus{}, "type " + std::to_string(t));
    }
}

TEST(ECUPageMask, TakesPagesAndDetectsACompleteSet) {
    // Headers are fed in order. Take returns the page type, or 0 when the header is ignored, as
    // with type 2 of a set of 1. MakeHeader takes the page count first and the type second.
    struct SCase {
        const char* name;
        std::vector<uint8_t> headers;
        std::vector<uint8_t> taken; // page type returned per header
        bool complete;              // after the last header
    } cases[] = {
        {"count 0 completes at once", {0x00}, {0}, true},
        {"type above count ignored", {CECUPageMask::MakeHeader(1, 2)}, {0}, false},
        {"type 0 ignored", {CECUPageMask::MakeHeader(2, 0)}, {0}, false},
        {"three pages in any order",
         {CECUPageMask::MakeHeader(3, 2), CECUPageMask::MakeHeader(3, 3), CECUPageMask::MakeHeader(3, 1)},
         {2, 3, 1},
         true},
        {"a repeated page does not complete",
         {CECUPageMask::MakeHeader(2, 1), CECUPageMask::MakeHeader(2, 1)},
         {1, 1},
         false},
        {"types 4..7 are only marked",
         {CECUPageMask::MakeHeader(5, 5), CECUPageMask::MakeHeader(5, 4), CECUPageMask::MakeHeader(5, 1),
          CECUPageMask::MakeHeader(5, 2), CECUPageMask::MakeHeader(5, 3)},
         {5, 4, 1, 2, 3},
         true},
    };
    for (const SCase& c : cases) {
        // The mask remembers the pages it has taken, so each case needs its own.
        CECUPageMask mask;
        for (size_t i = 0; i < c.headers.size(); ++i)
            EXPECT_EQ(mask.Take(c.headers[i]), c.taken[i]) << c.name << " #" << i;
        // Completeness depends on distinct types, not on the number of headers: page 1 of 2 taken
        // twice still lacks page 2.
        EXPECT_EQ(mask.Complete(), c.complete) << c.name;
    }
}

TEST(ECUStatusCodec, FlatImagesFromHandWrittenBytes) {
    // Bytes not assigned below stay zero, so each nonzero expectation on these blocks comes from a
    // line that can be found here.
    uint8_t a[32] = {}, b[32] = {};
    a[0] = 0x80 | 45;                               // bit 7 not part of cpu_usage
    a[1] = 0x80 | 0x40 | 0x20 | 9;                  // throttle_lock, low_voltage, learn_rc_run, state 9
    a[2] = 0x81;                                    // learn_idle, learn_stick_up
    // Multi-byte values have their low byte first: 0x39 and 0x30 form 0x3039 = 12345.
    a[3] = 0x39, a[4] = 0x30;                       // 12345 -> 123450 rpm
    a[5] = 0xF6, a[6] = 0xFF;                       // -10 °C
    // The pump value takes its high bits from the low part of a[8]: 0x4D2 = 1234. It is expected
    // as 123, or 246 when doubled, so the tenths are dropped. The top three bits of a[8] are the
    // low bits of aux_value.
    a[7] = 0xD2, a[8] = 0x04 | (3 << 5), a[9] = 10; // pump raw 1234, aux 10*8+3
    a[10] = 50;                                     // 5.0 V
    a[11] = 123;                                    // 12.3 V
    a[12] = 0x18, a[13] = 0xFC;                     // -1000 mA
    a[14] = 0xDC, a[15] = 0xF5;                     // rc_input1 0x5DC = 1500, high nibble unused
    a[24] = 77;
    b[0] = 0x20, b[1] = 0x4E; // 20000 * 2 Pa
    b[2] = 2;                 // 1024 records
    b[3] = 0x0F | (2 << 4) | (1 << 6);
    // The error code is split over two bytes: the top three bits of b[6] give 5 and the low two
    // bits of b[7] give 2.
    b[6] = 0xA0, b[7] = 0x02 | 0x04 | 0x10 | 0x80; // error (2*8)+5, tcu_present, starter_present, state 2
    b[8] = 0xE8, b[9] = 0x03;                      // 1000 * 4 rpm
    b[10] = 200;                                   // unsigned starter temperature
    // Three two-bit fields follow the lowest two bits: ECU pump type 2, TCU pump type 3 and
    // pump_st 1. Their different values reveal a swap.
    b[11] = 0x01 | 0x02 | (2 << 2) | (3 << 4) | (1 << 6);
    b[12] = 1, b[13] = 2, b[14] = 3;
    // The upper half of b[16] is filled with ones to prove that it is masked off.
    b[15] = 0xF4, b[16] = 0xF1; // tcu_vol 0x1F4 = 500
    b[17] = 0x10, b[18] = 0x27; // 10000 * 4
    b[19] = 0xF6;               // -10 °C
    b[20] = 0xD0, b[21] = 0x17; // rc_input2 0x7D0 = 2000; bit 4 unused
    b[23] = 0x01 | 0x02 | (1 << 2);
    b[24] = 0xF4; // altitude 256 + 244 - 2000 = -1500
    b[25] = 0x01 | 0x08 | 0x40;
    // 85 - 60 = 25 degrees. A zero byte is an exception to this offset and is tested separately
    // below.
    b[26] = 85;
    b[27] = 0x2C, b[28] = 0x01, b[31] = 0x80; // alternator 300 / 10
    // Both passes read the same bytes, and pump_vol is the only expectation that depends on the
    // flag.
    for (bool dbl : {false, true}) {
        SECUStatus s;
        SECUStatusSignals x;
        CECUStatusCodec::DecodeFlat(a, b, dbl, s, x);
        SCOPED_TRACE(dbl ? "pump doubled" : "pump single");
        ExpectFields(s, {{"cpu_usage", 45},
                         {"engine_state", 9},
                         {"learn_rc_run", 1},
                         {"low_voltage", 1},
                         {"throttle_lock", 1},
                         {"learn_idle", 1},
                         {"learn_stick_up", 1},
                         {"starter_fault", 0},
                         {"engine_rpm", 123450},
                         {"temperature", -10},
                         {"pump_vol", dbl ? 246.0 : 123.0},
                         {"aux_value", 83},
                         {"radio_vol", 5.00001},
                         {"engine_vol", 12.3},
                         {"current", -1.0},
                         {"rc_input1", 1500},
                         {"throttle", 77},
                         {"pressure", 40000},
                         {"record_space", 1024},
                         {"log_format", 2},
                         {"log_rate_index", 1},
                         {"error_code", 21},
                         {"tcu_present", 1},
                         {"tcu_online", 0},
                         {"starter_present", 1},
                         {"starter_ok", 0},
                         {"starter_state", 2},
                         {"starter_rpm", 4000},
                         {"starter_temp", 200},
                         {"pump_limit", 1},
                         {"ecu_pump_type", 2},
                         {"tcu_pump_type", 3},
                         {"pump_st", 1},
                         {"tcu_version_major", 1},
                         {"tcu_version_minor", 2},
                         {"tcu_version_patch", 3},
                         {"tcu_vol", 500},
                         {"pump_rpm", 40000},
                         {"pump_temp", -10},
                         {"rc_input2", 2000},
                         {"overload", 1},
                         {"ignition_stick_down", 1},
                         {"altitude", -1500},
                         {"run_stick_down", 1},
                         {"high_voltage", 1},
                         {"tcu_temp", 25},
                         {"alternator_on", 1},
                         {"alternator_vol", 30.00001},
                         {"ecu_temp", -60}});
        EXPECT_EQ(x.rpm_control, 1);
        EXPECT_EQ(x.param_dirty_bits, 1);
    }
}

TEST(ECUStatusCodec, FlatTcuTemperatureZeroByteAndAlternatorOff) {
    uint8_t a[32] = {}, b[32] = {};
    SECUStatus s;
    // Preset so that the checks can tell a field that is left alone from one that is cleared.
    s.alternator_vol = 7.5f;
    s.alternator_on = 1;
    SECUStatusSignals x;
    b[27] = 0xFF; // alternator voltage bytes are ignored while B31 bit 7 is clear
    CECUStatusCodec::DecodeFlat(a, b, false, s, x);
    // A raw zero gives 0, not the -60 that the offset alone would produce.
    EXPECT_EQ(s.tcu_temp, 0);
    EXPECT_EQ(s.alternator_on, 0);
    // Switching the alternator off clears its flag but keeps the last voltage, so readers must
    // look at alternator_on before using it.
    EXPECT_FLOAT_EQ(s.alternator_vol, 7.5f);
    EXPECT_FALSE(x.ParamsChanged());
}

TEST(ECUStatusCodec, ThrustBlockFlagsSelectTheFields) {
    // Bit 0 of the first byte announces the two aux values and bit 1 the thrust. Absent fields
    // take no room: with flags 2 the thrust follows the flag byte directly. Raw values scale as
    // 250 / 100 = 2.5, 1234 / 10 = 123.4 and, signed, -150 / 100 = -1.5. With 0xFC both flags are
    // clear, so there is no event and no value.
    struct SCase {
        std::vector<uint8_t> block;
        bool event;
        double aux1, aux2, thrust;
    } cases[] = {
        {PackBits({{8, 3}, {10, 250}, {14, 1234}, {16, static_cast<uint16_t>(-150)}}, 6), true, 2.5, 123.4,
         -1.5},
        {PackBits({{8, 2}, {16, 1234}}, 6), true, 0, 0, 12.34},
        {PackBits({{8, 1}, {10, 5}, {14, 20}}, 6), true, 0.05, 2.0, 0},
        {PackBits({{8, 0xFC}, {16, 1234}}, 6), false, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        SECUThrust t;
        // A stale value that must be gone even when the block carries no thrust: DecodeThrust
        // zeroes the fields it does not find.
        t.thrust = 99;
        EXPECT_EQ(CECUStatusCodec::DecodeThrust(c.block.data(), t), c.event);
        EXPECT_NEAR(t.thrust_aux1, c.aux1, 1e-5);
        EXPECT_NEAR(t.thrust_aux2, c.aux2, 1e-4);
        EXPECT_NEAR(t.thrust, c.thrust, 1e-5);
    }
}

// Random wire bytes -> decode -> encode -> decode must give the same values, field by field,
// for every block of both generations.
TEST(ECUStatusCodec, EncodeIsTheInverseOfDecodeForEveryBlock) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(20261222);
    auto fill = [&](uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            p[i] = static_cast<uint8_t>(rng());
    };
    for (int round = 0; round < 200; ++round) {
        for (uint8_t type = 1; type <= 3; ++type) {
            uint8_t wire[32], again[32];
            fill(wire, sizeof wire);
            SECUStatus s1, s2;
            SECUStatusSignals x1, x2;
            // The random first byte plays no part, since the type is passed in and the body starts
            // after it.
            CECUStatusCodec::DecodePage(type, wire + 1, s1, x1);
            CECUStatusCodec::EncodePage(type, 3, s1, x1, again);
            // EncodePage writes the header itself, unlike DecodePage, which is handed the body
            // without it.
            EXPECT_EQ(again[0], CECUPageMask::MakeHeader(3, type));
            CECUStatusCodec::DecodePage(type, again + 1, s2, x2);
            // Decoded values are compared rather than bytes, because unused bits of random input
            // are not kept in the status and cannot come back.
            ExpectSameStatus(s1, s2, "page " + std::to_string(type));
            EXPECT_EQ(x1.param_change_counter, x2.param_change_counter);
        }
        for (bool dbl : {false, true}) {
            uint8_t a[32], b[32], a2[32], b2[32];
            fill(a, 32);
            fill(b, 32);
            SECUStatus s1, s2;
            SECUStatusSignals x1, x2;
            CECUStatusCodec::DecodeFlat(a, b, dbl, s1, x1);
            // Encoding must use the same doubling flag as decoding, otherwise pump_vol would come
            // back changed by a factor of two.
            CECUStatusCodec::EncodeFlat(s1, x1, dbl, a2, b2);
            CECUStatusCodec::DecodeFlat(a2, b2, dbl, s2, x2);
            ExpectSameStatus(s1, s2, dbl ? "flat doubled" : "flat");
            // The signals lie outside the status table, so ExpectSameStatus does not cover them.
            EXPECT_EQ(x1.rpm_control, x2.rpm_control);
            EXPECT_EQ(x1.param_dirty_bits, x2.param_dirty_bits);
        }
        uint8_t t[6], t2[6];
        fill(t, 6);
        SECUThrust th1, th2;
        // Either of the two low flag bits makes an event; the other six bits are ignored.
        EXPECT_EQ(CECUStatusCodec::DecodeThrust(t, th1), (t[0] & 3) != 0);
        CECUStatusCodec::EncodeThrust(th1, t2);
        CECUStatusCodec::DecodeThrust(t2, th2);
        for (const SECUThrustField& f : SECUThrust::Fields())
            EXPECT_NEAR(f.get(th1), f.get(th2), 1e-6) << f.name;
    }
}
