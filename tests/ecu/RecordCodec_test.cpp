/*
 * Checks that CDeviceECURecordCodec turns packed log records into items and back without changing
 * a value. Format 1 records take 14 bytes and formats 2 and 3 take 15; in the longer ones a
 * subtype selects which extra fields a record carries. The kVectors table drives both the decode
 * test and the byte-for-byte encode test, so one entry covers both directions. The other tests
 * cover refused input, empty markers, round trips of values built by Sample(), and clamping.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTItem.h"

namespace {

using I = CDeviceECUTItem;

// Pairs a member pointer with the value expected there, so one loop can check r.*field for a
// different set of fields in each vector.
struct SExpect {
    int32_t CDeviceECUTItem::*field;
    int32_t value;
};

struct SVector {
    const char* name;
    int format;
    SRecordScales scales;
    std::vector<uint8_t> bytes;
    uint32_t counter;
    uint8_t subtype;
    // Stays -1 when the record carries no voltage flag; among these vectors the subtype 1 entry
    // reports 1.
    int voltageFlag;
    std::vector<SExpect> values;
};

// Packed by hand, field by field, from the record layouts (LSB first).
const std::vector<uint8_t> kShort = {0xE8, 0x03, 0xA0, 0xC8, 0xA0, 0x0F, 0xB0,
                                     0x94, 0x66, 0x86, 0x87, 0x3E, 0x37, 0x32};
const std::vector<uint8_t> kLong0 = {0x40, 0xE2, 0x01, 0x50, 0x2C, 0xD9, 0x0E, 0xAF,
                                     0x52, 0x50, 0x4B, 0x37, 0xC9, 0x53, 0x2D};
const std::vector<uint8_t> kLong1 = {0x41, 0xE2, 0x01, 0x52, 0x2C, 0xD9, 0x0E, 0xAF,
                                     0x4A, 0x25, 0x2B, 0x40, 0xEB, 0xFF, 0xFF};
const std::vector<uint8_t> kLong2 = {0x42, 0xE2, 0x01, 0x54, 0x2C, 0xD9, 0x0E, 0xAF,
                                     0xAA, 0xB8, 0x8B, 0x25, 0xFA, 0x80, 0x3E};
const std::vector<uint8_t> kLong3 = {0x43, 0xE2, 0x01, 0x56, 0x2C, 0xD9, 0x0E, 0xAF,
                                     0xA0, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00};

// pump_vol is left out because it depends on the pump scale: the same bytes give 6170 at scale 5
// and 12340 at scale 10, both a raw 1234.
const std::vector<SExpect> kShortValues = {
    {&I::engine_state, 5}, {&I::temperature, 500}, {&I::engine_rpm, 100000}, {&I::rc_input2, 1500},
    {&I::radio_vol, 500},  {&I::engine_vol, 1200}, {&I::pressure, 100000},   {&I::rc_input1, 1100},
    {&I::speed, 200},      {&I::propeller_rpm, 0}, {&I::thrust, 0},
};

// The first list is taken by value, so the shared kShortValues or kCommon stays unchanged when b
// is appended.
std::vector<SExpect> With(std::vector<SExpect> a, const std::vector<SExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<SExpect> kCommon = {{&I::engine_state, 5}, {&I::temperature, 690}, {&I::engine_rpm, 95000}};

// Built from the byte runs and value lists above, which must stay defined earlier: objects at
// namespace scope in one file are initialised in order of definition. The voltage switch shows in
// kLong0, where a raw 41 reads as 820 at 20 per step and as 2050 at 50.
const SVector kVectors[] = {
    {"short, pump scale 5", 1, {5, false}, kShort, 1000, 0, -1, With(kShortValues, {{&I::pump_vol, 6170}})},
    {"short, pump scale 10",
     1,
     {10, false},
     kShort,
     1000,
     0,
     -1,
     With(kShortValues, {{&I::pump_vol, 12340}})},
    {"long 2 subtype 0",
     2,
     {5, false},
     kLong0,
     123456,
     0,
     -1,
     With(kCommon, {{&I::pump_vol, 7000},
                    {&I::radio_vol, 820},
                    {&I::engine_vol, 1600},
                    {&I::rc_input1, 1500},
                    {&I::rc_input2, 1100},
                    {&I::pressure, 101300},
                    {&I::pump_st, 2},
                    {&I::pump_rpm, 4500},
                    {&I::error_coe, 0}})},
    {"long 3 subtype 0, voltage x50",
     3,
     {5, true},
     kLong0,
     123456,
     0,
     -1,
     With(kCommon, {{&I::pump_vol, 14000}, {&I::radio_vol, 2050}, {&I::engine_vol, 4000}})},
    {"long 2 subtype 1",
     2,
     {5, false},
     kLong1,
     123457,
     1,
     1,
     With(kCommon, {{&I::error_coe, 677},
                    {&I::current, 345},
                    {&I::tcu_temp, 0},
                    {&I::ecu_temp, 30},
                    {&I::pump_temp, 194},
                    {&I::thrust, 2047},
                    {&I::radio_vol, 0}})},
    {"long 2 subtype 2",
     2,
     {5, false},
     kLong2,
     123458,
     2,
     -1,
     With(kCommon, {{&I::fuel_temp, 25},
                    {&I::fuel_press, 1500},
                    {&I::combustion_press, 1200},
                    {&I::starter_rpm, 50000},
                    {&I::starter_vol, 4000}})},
    {"long 3 subtype 3",
     3,
     {5, false},
     kLong3,
     123459,
     3,
     -1,
     With(kCommon, {{&I::pump_vol, 14000}, {&I::propeller_rpm, 40000}, {&I::fuel_temp, 0}})},
};

TEST(RecordCodec, DecodesHandPackedVectors) {
    for (const SVector& v : kVectors) {
        SCOPED_TRACE(v.name);
        SRecordHeader h;
        CDeviceECUTItem r;
        ASSERT_TRUE(
            CDeviceECURecordCodec::Decode(v.format, v.bytes.data(), int(v.bytes.size()), v.scales, h, r));
        EXPECT_FALSE(h.empty);
        EXPECT_EQ(h.counter, v.counter);
        EXPECT_EQ(r.counter, int32_t(v.counter));
        EXPECT_EQ(h.subtype, v.subtype);
        EXPECT_EQ(r.subtype, v.subtype);
        EXPECT_EQ(h.voltageFlag, v.voltageFlag);
        for (const SExpect& e : v.values)
            EXPECT_EQ(r.*e.field, e.value);
    }
}

TEST(RecordCodec, RefusesUnknownFormatsAndShortRuns) {
    // A run longer than the record is accepted, as with 32 bytes for format 3; one byte too few is
    // refused, as with 13 for format 1.
    struct SCase {
        int format;
        int length;
        bool ok;
    } cases[] = {{0, 15, false}, {4, 15, false}, {1, 13, false}, {1, 14, true},
                 {2, 14, false}, {2, 15, true},  {3, 14, false}, {3, 32, true}};
    uint8_t bytes[32] = {};
    for (const SCase& c : cases) {
        SRecordHeader h;
        CDeviceECUTItem r;
        EXPECT_EQ(CDeviceECURecordCodec::Decode(c.format, bytes, c.length, {}, h, r), c.ok)
            << "format " << c.format << " length " << c.length;
    }
}

TEST(RecordCodec, EmptyMarkers) {
    for (int format : {1, 2, 3}) {
        uint8_t bytes[15];
        // EncodeEmpty() returns how much it wrote, 14 of the 15 bytes for format 1. The marker
        // still decodes successfully, and h.empty is what tells it from data.
        ASSERT_EQ(CDeviceECURecordCodec::EncodeEmpty(format, bytes, 15),
                  CDeviceECURecordCodec::RecordBytes(format));
        SRecordHeader h;
        CDeviceECUTItem r;
        ASSERT_TRUE(CDeviceECURecordCodec::Decode(format, bytes, 15, {}, h, r));
        EXPECT_TRUE(h.empty) << format;
        EXPECT_EQ(h.counter, format == 1 ? CDeviceECURecordCodec::kShortEmptyCounter
                                         : CDeviceECURecordCodec::kLongEmptyCounter);
    }
}

TEST(RecordCodec, EncodeReproducesHandPackedBytes) {
    for (const SVector& v : kVectors) {
        SCOPED_TRACE(v.name);
        SRecordHeader h;
        CDeviceECUTItem r;
        ASSERT_TRUE(
            CDeviceECURecordCodec::Decode(v.format, v.bytes.data(), int(v.bytes.size()), v.scales, h, r));
        SRecordScales scales = v.scales;
        // A flag carried in the record overrides the vector's own scale. The subtype 1 vector is
        // listed with voltageScale50 false but holds flag 1, so encoding it with the listed scales
        // would not give back its bytes.
        if (h.voltageFlag >= 0)
            scales.voltageScale50 = h.voltageFlag != 0;
        uint8_t out[15];
        ASSERT_EQ(CDeviceECURecordCodec::Encode(v.format, r, scales, out, 15), int(v.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(out, out + v.bytes.size()), v.bytes);
    }
}

CDeviceECUTItem Sample(int format, int subtype) {
    // Values every field can carry exactly at its scale.
    CDeviceECUTItem r;
    // The long counter is one below 25 set bits, the short one is one below 21. Neither may be
    // taken for an empty marker, since the round trip expects h.empty to be false.
    r.counter = format == 1 ? 0x1FFFFE : 0x1FFFFFE;
    r.subtype = uint8_t(format == 1 ? 0 : subtype);
    r.engine_state = 31;
    // The largest 13-bit raw value times the step of 50: 8191 * 50 = 409550.
    r.engine_rpm = 8191 * 50;
    if (format == 1) {
        r.temperature = 1270;
        r.rc_input2 = 2555;
        r.pump_vol = 2047 * 10;
        r.radio_vol = 2540;
        r.engine_vol = 20;
        r.pressure = 102300;
        r.rc_input1 = 5;
        r.speed = 1022;
        return r;
    }
    r.temperature = 255 * 5 - 60;
    // Both are a raw 2046: format 2 steps by 5 here and format 3 by 10.
    r.pump_vol = format == 3 ? 20460 : 10230;
    switch (subtype) {
    case 0:
        r.radio_vol = 2500; // carried at either voltage scale
        // 100 likewise is 5 steps of 20 or 2 steps of 50.
        r.engine_vol = 100;
        r.rc_input1 = 2550;
        r.rc_input2 = 10;
        r.pressure = 163830;
        r.pump_st = 3;
        r.pump_rpm = 511 * 50;
        break;
    case 1:
        r.error_coe = 4095;
        r.current = 1023;
        r.tcu_temp = 194;
        r.ecu_temp = -58;
        r.pump_temp = 2;
        r.thrust = 1;
        break;
    case 2:
        r.fuel_temp = 195;
        r.fuel_press = 2047;
        r.combustion_press = 2046;
        r.starter_rpm = 4095 * 50;
        r.starter_vol = 1;
        break;
    default:
        r.propeller_rpm = 2047 * 20;
        break;
    }
    return r;
}

TEST(RecordCodec, RoundTripsEveryFormatAndSubtype) {
    struct SCase {
        int format;
        int subtype;
        SRecordScales scales;
    } cases[] = {{1, 0, {10, false}}, {2, 0, {5, true}},  {2, 1, {5, true}},  {2, 2, {5, false}},
                 {2, 3, {5, false}},  {3, 0, {5, false}}, {3, 1, {5, false}}, {3, 3, {5, false}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " subtype " << c.subtype);
        CDeviceECUTItem in = Sample(c.format, c.subtype);
        uint8_t bytes[15];
        ASSERT_GT(CDeviceECURecordCodec::Encode(c.format, in, c.scales, bytes, 15), 0);
        SRecordHeader h;
        CDeviceECUTItem out;
        ASSERT_TRUE(CDeviceECURecordCodec::Decode(c.format, bytes, 15, c.scales, h, out));
        EXPECT_FALSE(h.empty);
        EXPECT_TRUE(out.SameValues(in));
        // Subtype 1 records report the voltage flag, so it must match the scale used for encoding:
        // 1 for {5, true} and 0 for {5, false}.
        if (c.subtype == 1) {
            EXPECT_EQ(h.voltageFlag, c.scales.voltageScale50 ? 1 : 0);
        }
    }
}

TEST(RecordCodec, EncodeClampsToFieldWidths) {
    CDeviceECUTItem r;
    r.counter = 5;
    r.engine_rpm = 10'000'000; // beyond 13 bits x 50
    r.temperature = -500;      // below the offset
    uint8_t bytes[15];
    ASSERT_EQ(CDeviceECURecordCodec::Encode(2, r, {}, bytes, 15), 15);
    SRecordHeader h;
    CDeviceECUTItem out;
    ASSERT_TRUE(CDeviceECURecordCodec::Decode(2, bytes, 15, {}, h, out));
    // Ten million would need a raw 200000, so the field stops at 8191 and reads back as 409550.
    // The temperature stops at raw 0, which reads back as the offset of -60.
    EXPECT_EQ(out.engine_rpm, 8191 * 50);
    EXPECT_EQ(out.temperature, -60);
    // A 14-byte buffer cannot hold a 15-byte record, and a return of 0 reports that.
    EXPECT_EQ(CDeviceECURecordCodec::Encode(2, r, {}, bytes, 14), 0);
}

} // namespace
