/*
 * Checks the parameter codec against wire bytes built by hand and against itself. The hand-made
 * tests pack a page or set bytes of a flat image, decode into a SECUParams and compare the scaled
 * numbers. The last test sends random bytes through decode, encode and decode, which shows that
 * both directions agree, not that the scaling is right. A SECUParams carries state between blocks:
 * the selector from page 3 changes how page 1 is read, and a flag from flat image 1 scales a
 * voltage in flat image 2.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "CodecBitPack.h"
#include "ecu/ECUPageMask.h"
#include "ecu/ECUParamCodec.h"

namespace {

// Presence flags are compared along with the numbers, since a value alone does not tell whether
// the controller has the parameter. Ids start at 1, so slot 0 is not looked at. The engine name
// and the raw image copy are outside this comparison.
void ExpectSameParams(const SECUParams& a, const SECUParams& b, const std::string& where) {
    for (int id = 1; id <= kECUParamIdMax; ++id) {
        EXPECT_NEAR(a.value[id], b.value[id], 1e-6) << where << ": parameter " << id;
        EXPECT_NEAR(a.edit[id], b.edit[id], 1e-6) << where << ": edit copy " << id;
        EXPECT_EQ(a.present[id], b.present[id]) << where << ": presence " << id;
    }
    // Fields of different types go into ints so that one loop can compare them and a failure
    // prints a number with the field's name. A scalar missing from this table could be lost in the
    // round trip without a failure.
    struct SNamed {
        const char* name;
        int a, b;
    } scalars[] = {
        {"can_present", a.can_present, b.can_present},
        {"high_alt_run", a.high_alt_run, b.high_alt_run},
        {"high_alt_start", a.high_alt_start, b.high_alt_start},
        {"pump_curve", a.pump_curve, b.pump_curve},
        {"oxygen_start", a.oxygen_start, b.oxygen_start},
        {"acdc", a.acdc, b.acdc},
        {"lubrication", a.lubrication, b.lubrication},
        {"grouped_rpm", a.grouped_rpm, b.grouped_rpm},
        {"p34_extended", a.p34_extended, b.p34_extended},
        {"p89_wide", a.p89_wide, b.p89_wide},
        {"curve_a", a.curve_a, b.curve_a},
        {"curve_b", a.curve_b, b.curve_b},
        {"curve_c", a.curve_c, b.curve_c},
        {"flat_version", a.flat_version, b.flat_version},
        {"length_prefixed_frames", a.length_prefixed_frames, b.length_prefixed_frames},
        {"control_available", a.control_available, b.control_available},
        {"simulator_allowed", a.simulator_allowed, b.simulator_allowed},
        {"temp_unit_f", a.temp_unit_f, b.temp_unit_f},
        {"egt_offset", a.egt_offset, b.egt_offset},
        {"pump_double", a.pump_double, b.pump_double},
        {"telemetry_protocol", a.telemetry_protocol, b.telemetry_protocol},
        {"bus_option_bits", a.bus_option_bits, b.bus_option_bits},
        {"can_flag", a.can_flag, b.can_flag},
        {"can_variant", a.can_variant, b.can_variant},
        {"current_steps", a.current_steps, b.current_steps},
    };
    for (const SNamed& s : scalars)
        EXPECT_EQ(s.a, s.b) << where << ": " << s.name;
}

struct SValue {
    int id;
    double value;
};

// Decoding has to fill the edit copy with the same number as the value. The tolerance is for steps
// such as 0.1, which a double cannot hold exactly.
void ExpectValues(const SECUParams& p, std::initializer_list<SValue> expected) {
    for (const SValue& e : expected) {
        EXPECT_NEAR(p.value[e.id], e.value, 1e-6) << "parameter " << e.id;
        EXPECT_NEAR(p.edit[e.id], e.value, 1e-6) << "edit copy " << e.id;
    }
}

// The fields stand in wire order, and their widths must add up to 31 bytes, or 248 bits; one wrong
// width would shift all fields after it. 0x3AD lies within bits 0 to 9 of the last field, so
// groupedRpmBits starts at bit 10.
std::vector<uint8_t> Page1(unsigned groupedRpmBits) {
    unsigned bits = 0;
    auto page = PackPage(CECUPageMask::MakeHeader(3, 1),
                         {{4, 0xF},
                          {4, 0xF},
                          {5, 7},
                          {8, 60},
                          {8, 100},
                          {8, 90},
                          {8, 50},
                          {8, 30},
                          {8, 25},
                          {8, 20},
                          {8, 30},
                          {8, 120},
                          {8, 130},
                          {8, 50},
                          {7, 100},
                          {8, 50},
                          {5, 3},
                          {7, 20},
                          {7, 25},
                          {4, 5},
                          {2, 3},
                          {4, 3},
                          {8, 80},
                          {8, 75},
                          {8, 9},
                          {8, 45},
                          {8, 40},
                          {4, 0},
                          {8, 200},
                          {8, 100},
                          {8, 110},
                          {5, 5},
                          {3, 7},
                          {5, 16},
                          {3, 6},
                          {3, 2},
                          {16, 0x3AD | (groupedRpmBits << 10)}},
                         &bits);
    EXPECT_EQ(bits, 248u);
    return page;
}

} // namespace

TEST(ECUParamCodec, PagedPage1FromHandPackedBits) {
    const auto page = Page1(0);
    SECUParams p;
    // DecodePage takes the body only, so the header byte is stepped over.
    ASSERT_TRUE(CECUParamCodec::DecodePage(1, page.data() + 1, p));
    // Some fields travel one higher than their value: wire 7 gives 6 current steps, and wire 3
    // gives 2 for parameter 62. Others are scaled by a step of their own: 90 becomes 9000 for
    // parameter 22, and 80 becomes 8.0 for parameter 18.
    EXPECT_EQ(p.current_steps, 6);
    ExpectValues(p, {{16, 12.0},  {90, 100},    {22, 9000},   {23, 5000}, {50, 3000}, {51, 5000}, {53, 10000},
                     {54, 15000}, {55, 120000}, {73, 130000}, {24, 1.0},  {60, 10.0}, {72, 10.0}, {62, 2},
                     {70, 20},    {71, 25},     {61, 5},      {17, 0.3},  {18, 8.0},  {19, 7.5},  {20, 9},
                     {47, 4.5},   {48, 4.0},    {1, 2000},    {2, 1000},  {3, 1100},  {4, 0.5},   {5, 7},
                     {6, 16},     {7, 6},       {26, 1},      {56, 1},    {92, 0},    {93, 1},    {96, 1},
                     {97, 0},     {91, 1},      {95, 1},      {98, 1}});
    EXPECT_EQ(p.present[62], 1);
    EXPECT_EQ(p.present[26], 1);
    EXPECT_EQ(p.present[49], 0); // wire 0: the controller has no heating-time step
    EXPECT_EQ(p.temp_unit_f, 0);
    EXPECT_EQ(p.control_available, 1);
    EXPECT_EQ(p.simulator_allowed, 1);
}

TEST(ECUParamCodec, PagedPage1SkipsTheRpmBytesWhileTheGroupedSelectorIsSet) {
    const auto page = Page1(0);
    SECUParams p;
    // The selector that counts is the one already in the parameter set; the page bytes are the
    // same as in the test before. Page order therefore matters to a caller.
    p.grouped_rpm = 2; // from an earlier page 3
    // The page bytes would give other numbers for these four, so finding 4242 again proves that
    // they were not written. Parameters 24 and 3 come later in the page and still decode, so the
    // speed bytes are stepped over and keep their place in the layout.
    for (int id : {53, 54, 55, 73})
        p.value[id] = p.edit[id] = 4242;
    ASSERT_TRUE(CECUParamCodec::DecodePage(1, page.data() + 1, p));
    ExpectValues(p, {{53, 4242}, {54, 4242}, {55, 4242}, {73, 4242}, {24, 1.0}, {3, 1100}});
}

TEST(ECUParamCodec, PagedPage2GroupsPresentAndAbsent) {
    for (unsigned present : {1u, 0u}) {
        unsigned bits = 0;
        const auto page =
            PackPage(CECUPageMask::MakeHeader(3, 2),
                     {{8, 0x81}, {4, 5},    {4, 3},       {7, 90},  {3, 4},    {3, 0},        {4, 6},
                      {4, 5},    {4, 9},    {6, 21},      {5, 7},   {8, 0x34}, {5, 11},       {5, 12},
                      {5, 13},   {8, 0x0A}, {9, 100},     {9, 150}, {4, 5},    {4, 6},        {1, present},
                      {8, 20},   {8, 100},  {1, present}, {4, 7},   {8, 50},   {1, present},  {8, 100},
                      {8, 150},  {12, 600}, {1, 1},       {1, 1},   {8, 66},   {19, 0x7FFFF}, {1, present},
                      {8, 50},   {8, 25},   {8, 100},     {8, 30},  {2, 2},    {7, 45},       {1, 1},
                      {1, 1},    {1, 1},    {4, 0x2},     {2, 3}},
                     &bits);
        ASSERT_EQ(bits, 248u);
        SECUParams p;
        for (int id : {39, 40, 41, 42, 43, 44, 45, 46, 66})
            p.value[id] = p.edit[id] = -7; // kept while a group is absent
        ASSERT_TRUE(CECUParamCodec::DecodePage(2, page.data() + 1, p));
        SCOPED_TRACE(present ? "groups present" : "groups absent");
        EXPECT_EQ(p.bus_option_bits, 0x81);
        EXPECT_EQ(p.telemetry_protocol, 5);
        // Here the six-bit offset is biased by 31, so wire 21 gives 21 - 31 = -10. Flat image 2
        // holds the same number in two's complement.
        EXPECT_EQ(p.egt_offset, -10);
        EXPECT_EQ(p.length_prefixed_frames, 1);
        EXPECT_EQ(p.p34_extended, 1);
        EXPECT_EQ(p.p89_wide, 1);
        EXPECT_EQ(p.present[68], 1);
        EXPECT_EQ(p.present[69], 0);
        // Two parameters are joined from separate fields. Parameter 34 is 9 plus an extension bit
        // worth 16, so 25; parameter 89 has 0x34 as its low byte and 2 above it, so 0x234.
        ExpectValues(p, {{8, 3},      {15, 900},   {68, 3},     {25, 30}, {33, 50}, {34, 9 | 16}, {21, 7},
                         {89, 0x234}, {88, 11},    {27, 12},    {28, 13}, {29, 0},  {30, 1},      {31, 0},
                         {32, 1},     {35, 20000}, {36, 30000}, {37, 5},  {38, 6},  {9, 2},       {67, 45}});
        if (present) {
            // Steps differ inside a group too: wire 100 gives 400 for parameter 40 and 2.0 for
            // parameter 63. The raw curve number 600 is kept in curve_c beside its scaled form 3.0
            // in parameter 65.
            ExpectValues(p, {{39, 10000},
                             {40, 400},
                             {41, 7},
                             {42, 400},
                             {63, 2.0},
                             {64, 1.0},
                             {65, 3.0},
                             {66, 66},
                             {43, 10000},
                             {44, 25},
                             {45, 500},
                             {46, 30}});
            EXPECT_EQ(p.curve_c, 600);
        } else {
            // Parameters 63 to 65 were not preset to -7, so for them this shows what they read
            // after a page without the curve: 0, 0 and 1.
            ExpectValues(p, {{39, -7},
                             {40, -7},
                             {41, -7},
                             {42, -7},
                             {66, -7},
                             {43, -7},
                             {44, -7},
                             {45, -7},
                             {46, -7},
                             {63, 0},
                             {64, 0},
                             {65, 1}});
        }
    }
}

TEST(ECUParamCodec, PumpCurveValuesAreHeldWithinTheirLimits) {
    struct SCase {
        // Parameter 64 is b * 0.02 - 2, held between -2 and 3, and parameter 65 is c * 0.005, held
        // between 0.1 and 20. So b 255 gives 3.1 and is cut to 3.0, c 4095 gives 20.475 and is cut
        // to 20.0, and c 0 is raised to 0.1. The last case, 150 and 1000, passes unchanged as 1.0
        // and 5.0.
        unsigned b, c;
        double p64, p65;
    } cases[] = {{0, 0, -2.0, 0.1}, {255, 4095, 3.0, 20.0}, {150, 1000, 1.0, 5.0}};
    for (const SCase& c : cases) {
        // The runs of 16 and 12 ones stand for two absent groups, 8 + 8 and 4 + 8 bits wide, whose
        // content must not leak into the curve. The list ends after the curve, and PackBits leaves
        // the rest of the page zero.
        const auto page = PackPage(CECUPageMask::MakeHeader(3, 2),
                                   {{8, 0},       {4, 0}, {4, 0},      {7, 0}, {3, 0},  {3, 0},   {4, 0},
                                    {4, 0},       {4, 0}, {6, 0},      {5, 0}, {8, 0},  {5, 0},   {5, 0},
                                    {5, 0},       {8, 0}, {9, 0},      {9, 0}, {4, 0},  {4, 0},   {1, 0},
                                    {16, 0xFFFF}, {1, 0}, {12, 0xFFF}, {1, 1}, {8, 10}, {8, c.b}, {12, c.c}});
        SECUParams p;
        CECUParamCodec::DecodePage(2, page.data() + 1, p);
        EXPECT_NEAR(p.value[63], 0.2, 1e-9);
        EXPECT_NEAR(p.value[64], c.p64, 1e-9) << "B " << c.b;
        EXPECT_NEAR(p.value[65], c.p65, 1e-9) << "C " << c.c;
    }
}

TEST(ECUParamCodec, PagedPage3CanAndGroupedRpm) {
    // With CAN present, wire 6 gives 5 for parameter 10, and the addresses 10 and 20 become 9 and
    // 19. Grouped speeds count in steps of 50, so wire 2000 gives 100000 for parameter 53.
    struct SCase {
        unsigned canWire;
        unsigned grouped;
        double p10, p12, p13;
        double p53, p73;
    } cases[] = {
        {6, 1, 5, 9, 19, 50 * 2000, 50 * 8000},
        {0, 0, -1, 10, 20, -1, -1}, // no CAN: addresses as is, bit rate kept; rpm bits skipped
    };
    for (const SCase& c : cases) {
        unsigned bits = 0;
        const auto page =
            PackPage(CECUPageMask::MakeHeader(3, 3),
                     {{1, 1},     {3, 5},    {3, 4},    {4, c.canWire}, {8, 10},    {8, 20},    {1, 1},
                      {8, 4},     {11, 100}, {11, 900}, {2, c.grouped}, {12, 2000}, {12, 2500}, {13, 7000},
                      {13, 8000}, {1, 1},    {8, 24},   {8, 20},        {8, 30},    {1, 1},     {3, 6},
                      {2, 2},     {2, 1},    {2, 0},    {5, 4},         {5, 30},    {1, 1},     {8, 100},
                      {6, 50},    {4, 9},    {7, 55},   {1, 1},         {8, 200}},
                     &bits);
        // The fields use 190 of the 248 bits; the remainder of the page stays zero.
        ASSERT_EQ(bits, 190u);
        SECUParams p;
        // The second case expects these three to be left alone, and -1 is a number that its page
        // would not produce for them.
        p.value[10] = p.edit[10] = -1;
        p.value[53] = p.edit[53] = -1;
        p.value[73] = p.edit[73] = -1;
        ASSERT_TRUE(CECUParamCodec::DecodePage(3, page.data() + 1, p));
        SCOPED_TRACE("CAN wire " + std::to_string(c.canWire));
        EXPECT_EQ(p.can_flag, 1);
        EXPECT_EQ(p.can_variant, 5);
        EXPECT_EQ(p.can_present, c.canWire != 0);
        EXPECT_EQ(p.grouped_rpm, c.grouped);
        EXPECT_EQ(p.acdc, 1);
        EXPECT_EQ(p.present[77], 1);
        EXPECT_EQ(p.lubrication, 1);
        EXPECT_EQ(p.present[87], 1);
        ExpectValues(p, {{11, 4},    {10, c.p10}, {12, c.p12}, {13, c.p13}, {14, 1},  {57, 4},
                         {58, 2000}, {59, 18000}, {53, c.p53}, {73, c.p73}, {74, 24}, {75, 20},
                         {76, 30},   {77, 6},     {78, 2},     {79, 1},     {80, 0},  {81, 20},
                         {82, 150},  {83, 100},   {84, 50},    {85, 9},     {86, 55}, {87, 200}});
    }
}

TEST(ECUParamCodec, FlatImage1ScalingsFollowTheVersion) {
    // A case sets the version and one more byte, and the rest of the image is zero. The step
    // depends on the version: parameter 22 is 9 * 1000 in version 2 but 45 * 200 in versions 3 and
    // 4, and 150 for parameter 24 gives 1.5 in version 3 and 3.0 in version 4. Bytes such as 0xF5
    // have their high half filled to show that only the low four bits count: 5 * 10 = 50.
    struct SCase {
        uint8_t version;
        uint8_t byte;
        uint8_t raw;
        int id;
        double expected;
    } cases[] = {
        {2, 12, 9, 22, 9000},    {3, 12, 45, 22, 9000},    {4, 12, 45, 22, 9000},    {2, 13, 5, 23, 5000},
        {3, 13, 25, 23, 5000},   {2, 18, 3, 50, 3000},     {3, 18, 15, 50, 3000},    {2, 21, 50, 51, 50000},
        {3, 21, 100, 51, 50000}, {3, 14, 150, 24, 1.5},    {4, 14, 150, 24, 3.0},    {2, 5, 5, 4, 0.5},
        {2, 6, 90, 15, 900},     {2, 7, 111, 16, 11.1},    {2, 15, 0xF5, 33, 50},    {2, 17, 0xF4, 25, 20},
        {2, 19, 0xFA, 34, 10},   {2, 24, 100, 53, 100000}, {2, 30, 200, 73, 200000}, {2, 28, 33, 70, 33},
        {2, 2, 150, 1, 1500},
    };
    for (const SCase& c : cases) {
        uint8_t image[32] = {};
        image[0] = c.version;
        image[c.byte] = c.raw;
        SECUParams p;
        CECUParamCodec::DecodeFlatImage1(image, p);
        EXPECT_EQ(p.flat_version, c.version);
        EXPECT_NEAR(p.value[c.id], c.expected, 1e-9) << "version " << int(c.version) << " parameter " << c.id;
        EXPECT_EQ(0, std::memcmp(p.image1, image, 32)) << "the device copy is the image as read";
    }
}

TEST(ECUParamCodec, FlatPumpVoltagesFollowTheDoublingFlag) {
    for (bool dbl : {false, true}) {
        uint8_t r2[32] = {}, r3[32] = {};
        r2[0] = 3;
        // Bit 7 is the doubling flag, with parameter 5 in the low bits and parameter 7 from bit 4
        // up. The raw 100 in byte 23 then gives 100 * 0.05 = 5.0 or 100 * 0.1 = 10.0.
        r2[20] = 0x05 | (3 << 4) | (dbl ? 0x80 : 0);
        r2[23] = 100;
        r3[1] = 60;
        SECUParams p;
        // Image 1 has to be decoded first, because its flag stays in the parameter set and scales
        // parameter 72 from image 2: raw 60 gives 3.0 without it and 6.0 with it.
        CECUParamCodec::DecodeFlatImage1(r2, p);
        CECUParamCodec::DecodeFlatImage2(r3, p);
        EXPECT_EQ(p.pump_double, dbl);
        EXPECT_NEAR(p.value[52], dbl ? 10.0 : 5.0, 1e-9);
        EXPECT_NEAR(p.value[72], dbl ? 6.0 : 3.0, 1e-9);
        EXPECT_EQ(p.value[5], 5);
        EXPECT_EQ(p.value[7], 3);
    }
}

TEST(ECUParamCodec, FlatImage2Fields) {
    uint8_t r3[32] = {};
    // 0x36 is 54, and 54 - 64 = -10.
    r3[0] = 0x36 | 0x40;   // -10 in six bits, Fahrenheit
    r3[2] = 20 | (6 << 5); // 20 reads as 16
    // The high half is filled on purpose; only the low 7 may reach parameter 61.
    r3[3] = 0xF7;
    r3[4] = 125;
    r3[6] = 0x03 | (5 << 4);
    r3[7] = 120;
    // Since 0 means absent, a present value travels one higher: 4 gives 3 for parameter 62. The
    // same shift turns 5 into 4 for parameter 49 in byte 6, 2 into 1 for parameter 68 in byte 10,
    // and 7 into 6 for parameter 69 in byte 12.
    r3[8] = 0 | (4 << 3); // 26 absent, 62 wire 4
    // Bit 0 is parameter 92 and bit 6 is parameter 98, so the alternating bits read 1, 0, 1, 0, 1,
    // 0, 1.
    r3[9] = 0x55;
    r3[10] = 2 | (9 << 3);
    r3[11] = 0xA5;
    r3[12] = 17 | (7 << 5);
    r3[13] = 44; // parameters 27 and 28 are written, never read, here
    r3[17] = 60;
    SECUParams p;
    CECUParamCodec::DecodeFlatImage2(r3, p);
    EXPECT_EQ(p.egt_offset, -10);
    EXPECT_EQ(p.temp_unit_f, 1);
    EXPECT_EQ(p.telemetry_protocol, 6);
    EXPECT_EQ(p.bus_option_bits, 0xA5);
    EXPECT_EQ(p.current_steps, 8);
    EXPECT_EQ(p.present[26], 0);
    EXPECT_EQ(p.present[62], 1);
    EXPECT_EQ(p.present[68], 1);
    EXPECT_EQ(p.present[69], 1);
    EXPECT_EQ(p.present[49], 1);
    ExpectValues(p, {{6, 16},
                     {61, 7},
                     {60, 12.5},
                     {49, 4},
                     {90, 120},
                     {62, 3},
                     {92, 1},
                     {93, 0},
                     {94, 1},
                     {95, 0},
                     {96, 1},
                     {97, 0},
                     {98, 1},
                     {68, 1},
                     {21, 17},
                     {69, 6},
                     {89, 60},
                     {27, 0}});
}

TEST(ECUParamCodec, EngineNameIsZeroTerminatedAfterItsFirstByte) {
    uint8_t block[32];
    // A name that fills all 31 bytes leaves no zero on the wire, so decoding has to add the
    // terminator in memory. Byte 0 is not part of the text and is kept in engine_name_first;
    // without it the encoded block could not equal this one.
    std::memset(block, 'A', sizeof block);
    block[0] = 0x42;
    SECUParams p;
    CECUParamCodec::DecodeEngineName(block, p);
    EXPECT_EQ(p.engine_name_first, 0x42);
    EXPECT_EQ(std::string(p.engine_name), std::string(31, 'A'));
    uint8_t again[32];
    CECUParamCodec::EncodeEngineName(p, again);
    EXPECT_EQ(0, std::memcmp(block, again, 32));
}

TEST(ECUParamCodec, HeaderDetection) {
    // A byte can be neither kind, as 0x05, 0x09, 0x11 and 0x38 are, so a false from one check does
    // not imply a true from the other. 0x05 lies just above the flat versions 2 to 4.
    struct SCase {
        uint8_t header;
        bool paged, flat;
    } cases[] = {{0x0A, true, false}, {0x11, false, false}, {0x02, false, true},  {0x03, false, true},
                 {0x04, false, true}, {0x05, false, false}, {0x38, false, false}, {0x3F, true, false},
                 {0x1B, true, false}, {0x0F, true, false},  {0x09, false, false}};
    for (const SCase& c : cases) {
        // Without the cast to int the uint8_t would be printed as a character.
        EXPECT_EQ(CECUParamCodec::IsPagedHeader(c.header), c.paged) << std::hex << int(c.header);
        EXPECT_EQ(CECUParamCodec::IsFlatVersion(c.header), c.flat) << std::hex << int(c.header);
    }
}

// Random wire bytes -> decode -> encode -> decode gives the same parameter set, for every
// paged page and both flat images of every version.
TEST(ECUParamCodec, EncodeIsTheInverseOfDecodeForEveryBlock) {
    // The fixed seed gives the same bytes on each run, so a failing round can be repeated.
    std::mt19937 rng(4242);
    auto fill = [&](uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            p[i] = static_cast<uint8_t>(rng());
    };
    for (int round = 0; round < 200; ++round) {
        // A selector stored by an earlier page 3 changes page 1's layout: try both.
        for (uint8_t grouped : {0, 1}) {
            for (uint8_t type = 1; type <= 3; ++type) {
                uint8_t wire[32], again[32];
                fill(wire, sizeof wire);
                SECUParams p1, p2;
                // Both sets need the selector before page 1 is decoded, or the second decode would
                // assume another layout than the encoder wrote.
                p1.grouped_rpm = p2.grouped_rpm = grouped;
                CECUParamCodec::DecodePage(type, wire + 1, p1);
                // The encoded block begins with its header, so the second decode starts one byte
                // in. The bytes themselves are not compared with the random input: different raw
                // numbers can decode to one value, for instance beyond a limit, and only the
                // parameters have to agree.
                CECUParamCodec::EncodePage(type, 3, p1, again);
                p2.grouped_rpm = grouped;
                CECUParamCodec::DecodePage(type, again + 1, p2);
                // Page 3 carries the selector, so it has to survive the trip. For the other pages
                // it is copied across, so that the comparison below judges only the remaining
                // fields.
                if (type == 3)
                    EXPECT_EQ(p1.grouped_rpm, p2.grouped_rpm);
                else
                    p2.grouped_rpm = p1.grouped_rpm;
                ExpectSameParams(p1, p2, "page " + std::to_string(type));
            }
        }
        for (uint8_t version : {2, 3, 4}) {
            uint8_t r2[32], r3[32], r2b[32], r3b[32];
            fill(r2, 32);
            fill(r3, 32);
            // A random byte would seldom be a known version, so it is set here. Image 2 is left
            // fully random.
            r2[0] = version;
            // p2 starts fresh and gets its data only from the encoded images, so a field that the
            // encoder drops cannot be hidden by what p1 holds.
            SECUParams p1, p2;
            CECUParamCodec::DecodeFlatImage1(r2, p1);
            CECUParamCodec::DecodeFlatImage2(r3, p1);
            // Both images are written from the one set that holds the fields of both, and they are
            // read back in the same order, image 1 before image 2, for the sake of the doubling
            // flag.
            CECUParamCodec::EncodeFlatImage1(p1, r2b);
            CECUParamCodec::EncodeFlatImage2(p1, r3b);
            CECUParamCodec::DecodeFlatImage1(r2b, p2);
            CECUParamCodec::DecodeFlatImage2(r3b, p2);
            ExpectSameParams(p1, p2, "flat version " + std::to_string(version));
        }
    }
}
