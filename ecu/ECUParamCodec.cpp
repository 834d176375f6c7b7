/*
 * Converts parameter blocks between wire bits and the parameter set for both formats. A block is a
 * table of rows, and a row holds a bit width, a getter, a setter and optionally a scale and a
 * condition, so decoding and encoding share one layout. Page rows follow one another by width,
 * while flat rows name their byte and bit. Some setters read fields that earlier rows or blocks
 * have set, such as the flat version, the CAN flag or the pump doubling flag, so row order and
 * block order matter.
 */
#include "ecu/ECUParamCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "ecu/ECUBitTable.h"

using namespace ecu_table;

namespace {

using Row = SRow<SECUParams>;
using Placed = SPlacedRow<SECUParams>;

// Every decode also sets the edit copy, so a group starts out equal to the controller.
inline void SetParam(SECUParams& p, int id, double v) {
    p.value[id] = v;
    p.edit[id] = v;
}
// Negative input becomes 0, because converting a negative double such as -5 to unsigned is
// undefined; other values round to the nearest whole number, so 4.5 gives 5.
inline unsigned IntOf(double v) {
    return static_cast<unsigned>(v < 0 ? 0 : v + 0.5);
}

// Expands to two lambdas separated by a comma, which fill the getter and setter places of a row.
// The id is pasted in as text, so the lambdas capture nothing.
#define P(id)                                                                                                \
    [](const SECUParams& p) -> double { return p.value[id]; },                                               \
        [](SECUParams& p, double v) { SetParam(p, id, v); }
// +1 wire: the wire carries value + 1, 0 = the controller does not have the parameter.
#define W1(id)                                                                                               \
    [](const SECUParams& p) -> double { return p.present[id] ? p.value[id] + 1 : 0; },                       \
        [](SECUParams& p, double v) {                                                                        \
            p.present[id] = v >= 1;                                                                          \
            if (v >= 1)                                                                                      \
                SetParam(p, id, v - 1);                                                                      \
        }
// The text of f is pasted in, so it can be an array element such as present[77]. The value is
// rounded and then cast to the type of that field.
#define PF(f)                                                                                                \
    [](const SECUParams& p) -> double { return p.f; }, [](SECUParams& p, double v) {                         \
        p.f = static_cast<std::remove_reference_t<decltype(p.f)>>(std::llround(v));                          \
    }
#define UNUSED(w)                                                                                            \
    { w, nullptr, nullptr }

double GetSteps(const SECUParams& p) {
    return p.current_steps + 1;
}
void SetSteps(SECUParams& p, double v) {
    if (v >= 1)
        p.current_steps = static_cast<uint8_t>(v - 1);
}

// grouped_rpm arrives with page 3, while the rows that test this are on page 1. Page 3 has its own
// rows for 53, 54, 55 and 73, in steps of 50, under the opposite condition.
bool RpmNotGrouped(const SECUParams& p) {
    return p.grouped_rpm == 0;
}
bool RpmGrouped(const SECUParams& p) {
    return p.grouped_rpm != 0;
}
bool HighAltRun(const SECUParams& p) {
    return p.high_alt_run != 0;
}
bool HighAltStart(const SECUParams& p) {
    return p.high_alt_start != 0;
}
bool PumpCurve(const SECUParams& p) {
    return p.pump_curve != 0;
}
bool OxygenStart(const SECUParams& p) {
    return p.oxygen_start != 0;
}

// Page 1 switch word.
constexpr int kSwitchIds[8] = {56, 92, 93, 96, 97, 91, 0, 95}; // bit 6 is temp_unit_f
double GetSwitches(const SECUParams& p) {
    // The index in kSwitchIds is the bit number, and the 0 at index 6 leaves that bit to
    // temp_unit_f. With just 56 and 95 on and the flags clear, the word is 0x81.
    unsigned w = 0;
    for (int b = 0; b < 8; ++b)
        if (kSwitchIds[b] && p.value[kSwitchIds[b]] != 0)
            w |= 1u << b;
    w |= (p.temp_unit_f ? 1u : 0u) << 6;
    w |= (p.control_available ? 1u : 0u) << 8;
    w |= (p.simulator_allowed ? 1u : 0u) << 9;
    return w;
}
void SetSwitches(SECUParams& p, double v) {
    const unsigned w = IntOf(v);
    for (int b = 0; b < 8; ++b)
        if (kSwitchIds[b])
            SetParam(p, kSwitchIds[b], (w >> b) & 1);
    p.temp_unit_f = (w >> 6) & 1;
    p.control_available = (w >> 8) & 1;
    p.simulator_allowed = (w >> 9) & 1;
    SetParam(p, 98, 1); // linear rpm is fixed in this generation
}

// Parameters 34 and 89 are spread over two fields of page 2: the low part first.
double Get34Low(const SECUParams& p) {
    return IntOf(p.value[34]) & 0x0F;
}
void Set34Low(SECUParams& p, double v) {
    // Replaces the whole value, which clears an old bit 4. Its row therefore has to come before
    // the one for Set34Bit4, which adds the bit: 5, then 5 | 16 = 21.
    SetParam(p, 34, IntOf(v));
}
double Get34Bit4(const SECUParams& p) {
    return (IntOf(p.value[34]) >> 4) & 1;
}
void Set34Bit4(SECUParams& p, double v) {
    SetParam(p, 34, IntOf(p.value[34]) | (IntOf(v) << 4));
}
double Get89Low(const SECUParams& p) {
    return IntOf(p.value[89]) & 0xFF;
}
void Set89Low(SECUParams& p, double v) {
    SetParam(p, 89, IntOf(v));
}
double Get89High(const SECUParams& p) {
    return (IntOf(p.value[89]) >> 8) & 0x0F;
}
void Set89High(SECUParams& p, double v) {
    // For 1000, the low field brings 0xE8 = 232 and this adds 3 << 8 = 768. Together the two
    // fields hold 12 bits, so values up to 4095.
    SetParam(p, 89, IntOf(p.value[89]) | (IntOf(v) << 8));
}

double GetValveBits(const SECUParams& p) {
    unsigned w = 0;
    for (int i = 0; i < 4; ++i)
        if (p.value[29 + i] != 0)
            w |= 1u << i;
    return w;
}
void SetValveBits(SECUParams& p, double v) {
    const unsigned w = IntOf(v);
    for (int i = 0; i < 4; ++i)
        SetParam(p, 29 + i, (w >> i) & 1);
}

// Pump curve: raw values A, B, C behind parameters 63, 64, 65.
double GetCurveA(const SECUParams& p) {
    return p.curve_a;
}
void SetCurveA(SECUParams& p, double v) {
    p.curve_a = static_cast<uint16_t>(v);
    SetParam(p, 63, p.curve_a * 2 / 100.0);
}
double GetCurveB(const SECUParams& p) {
    return p.curve_b;
}
void SetCurveB(SECUParams& p, double v) {
    p.curve_b = static_cast<uint16_t>(v);
    // Raw 100 is 0.0. Raw 255 would be 3.1 and is limited to 3.0; encoding still returns 255,
    // because the getter reads curve_b and not parameter 64.
    SetParam(p, 64, std::clamp(p.curve_b * 2 / 100.0 - 2, -2.0, 3.0));
}
double GetCurveC(const SECUParams& p) {
    return p.curve_c;
}
void SetCurveC(SECUParams& p, double v) {
    p.curve_c = static_cast<uint16_t>(v);
    // The 12-bit field can hold 4095, which would be 20.475 and is limited to 20. Raw 0 gives 0.1.
    SetParam(p, 65, std::clamp(p.curve_c * 5 / 1000.0, 0.1, 20.0));
}

// CAN: a non-zero bit-rate wire value means the controller has CAN; the addresses then
// travel + 1.
double Get10(const SECUParams& p) {
    return p.can_present ? p.value[10] + 1 : 0;
}
void Set10(SECUParams& p, double v) {
    p.can_present = v >= 1;
    if (v >= 1)
        SetParam(p, 10, v - 1);
}
// Depends on can_present, so the row for parameter 10 has to be decoded first. With CAN present,
// wire value 5 becomes 4; without it the number is kept unshifted.
#define CANADDR(id)                                                                                          \
    [](const SECUParams& p) -> double { return p.can_present ? p.value[id] + 1 : p.value[id]; },             \
        [](SECUParams& p, double v) { SetParam(p, id, p.can_present&& v >= 1 ? v - 1 : v); }

// The widths add up to 248 bits, exactly the 31-byte page body. A changed width moves the rows
// after it, so it has to be balanced, for instance from an unused row.
const Row kPage1[] = {
    UNUSED(4),
    UNUSED(4),
    {5, GetSteps, SetSteps},
    {8, P(16), Scale(20, 100)},
    {8, P(90)},
    {8, P(22), Scale(100)},
    {8, P(23), Scale(100)},
    {8, P(50), Scale(100)},
    {8, P(51), Scale(200)},
    {8, P(53), Scale(500), RpmNotGrouped},
    {8, P(54), Scale(500), RpmNotGrouped},
    {8, P(55), Scale(1000), RpmNotGrouped},
    {8, P(73), Scale(1000), RpmNotGrouped},
    {8, P(24), Scale(2, 100)},
    {7, P(60), Scale(10, 100)},
    {8, P(72), Scale(20, 100)},
    {5, W1(62)},
    {7, P(70)},
    {7, P(71)},
    {4, P(61)},
    UNUSED(2),
    {4, P(17), Scale(100, 1000)},
    {8, P(18), Scale(10, 100)},
    {8, P(19), Scale(1, 10)},
    {8, P(20)},
    {8, P(47), Scale(1, 10)},
    {8, P(48), Scale(1, 10)},
    {4, W1(49)},
    {8, P(1), Scale(10)},
    {8, P(2), Scale(10)},
    {8, P(3), Scale(10)},
    {5, P(4), Scale(100, 1000)},
    {3, P(5)},
    {5, P(6)},
    {3, P(7)},
    {3, W1(26)},
    {16, GetSwitches, SetSwitches},
};

// Also 248 bits in total. A flag such as pump_curve stands before the rows that test it, so that
// they see the new flag.
const Row kPage2[] = {
    {8, PF(bus_option_bits)},
    {4, PF(telemetry_protocol)},
    {4, P(8)},
    {7, P(15), Scale(10)},
    {3, W1(68)},
    {3, W1(69)},
    {4, P(25), Scale(5)},
    {4, P(33), Scale(10)},
    {4, Get34Low, Set34Low},
    {6, PF(egt_offset), Offset(-31)},
    {5, P(21)},
    {8, Get89Low, Set89Low},
    {5, P(88)},
    {5, P(27)},
    {5, P(28)},
    {8, GetValveBits, SetValveBits},
    {9, P(35), Scale(200)},
    {9, P(36), Scale(200)},
    {4, P(37)},
    {4, P(38)},
    {1, PF(high_alt_run)},
    {8, P(39), Scale(500), HighAltRun},
    {8, P(40), Scale(2, 1, 200), HighAltRun},
    {1, PF(high_alt_start)},
    {4, P(41), kAsIs, HighAltStart},
    {8, P(42), Scale(2, 1, 300), HighAltStart},
    {1, PF(pump_curve)},
    {8, GetCurveA, SetCurveA, kAsIs, PumpCurve},
    {8, GetCurveB, SetCurveB, kAsIs, PumpCurve},
    {12, GetCurveC, SetCurveC, kAsIs, PumpCurve},
    UNUSED(1),
    {1, PF(length_prefixed_frames)},
    {8, P(66), kAsIs, PumpCurve},
    UNUSED(19),
    {1, PF(oxygen_start)},
    {8, P(43), Scale(200), OxygenStart},
    {8, P(44), kAsIs, OxygenStart},
    {8, P(45), Scale(5), OxygenStart},
    {8, P(46), kAsIs, OxygenStart},
    {2, P(9)},
    {7, P(67)},
    {1, PF(p34_extended)},
    {1, Get34Bit4, Set34Bit4},
    {1, PF(p89_wide)},
    {4, Get89High, Set89High},
    UNUSED(2),
};

// These widths come to 190 bits, which leaves the last 58 bits of the body without a row.
// EncodePage clears the page first, so they go out as zero.
const Row kPage3[] = {
    {1, PF(can_flag)},
    {3, PF(can_variant)},
    {3, P(11)},
    {4, Get10, Set10},
    {8, CANADDR(12)},
    {8, CANADDR(13)},
    {1, P(14)},
    {8, P(57)},
    {11, P(58), Scale(20)},
    {11, P(59), Scale(20)},
    {2, PF(grouped_rpm)},
    {12, P(53), Scale(50), RpmGrouped},
    {12, P(54), Scale(50), RpmGrouped},
    {13, P(55), Scale(50), RpmGrouped},
    {13, P(73), Scale(50), RpmGrouped},
    {1, PF(acdc)},
    {8, P(74)},
    {8, P(75)},
    {8, P(76)},
    {1, PF(present[77])},
    {3, P(77)},
    {2, P(78)},
    {2, P(79)},
    {2, P(80)},
    {5, P(81), Scale(5)},
    {5, P(82), Scale(5)},
    {1, PF(lubrication)},
    {8, P(83)},
    {6, P(84)},
    {4, P(85)},
    {7, P(86)},
    {1, PF(present[87])},
    {8, P(87)},
};

// Flat scalings that depend on the version byte or the pump-voltage doubling flag.
#define BY_VERSION(id, minVersion, newMul, oldMul)                                                           \
    [](const SECUParams& p) -> double {                                                                      \
        return p.value[id] / (p.flat_version >= minVersion ? newMul : oldMul);                               \
    },                                                                                                       \
        [](SECUParams& p, double v) { SetParam(p, id, v*(p.flat_version >= minVersion ? newMul : oldMul)); }

// Versions from 4 on count in steps of 0.02, older ones in 0.01: raw 125 is 2.5 in version 4 and
// 1.25 in version 3.
double Get24(const SECUParams& p) {
    return p.value[24] * 100 / (p.flat_version >= 4 ? 2 : 1);
}
void Set24(SECUParams& p, double v) {
    SetParam(p, 24, v / 100 * (p.flat_version >= 4 ? 2 : 1));
}
// The wire step is 0.05, or 0.1 with pump_double set, so raw 100 is 5 or 10.
double Get52(const SECUParams& p) {
    return p.value[52] * 20 / (p.pump_double ? 2 : 1);
}
void Set52(SECUParams& p, double v) {
    SetParam(p, 52, v / 20 * (p.pump_double ? 2 : 1));
}
double Get72(const SECUParams& p) {
    return p.value[72] * (p.pump_double ? 10 : 20);
}
void Set72(SECUParams& p, double v) {
    SetParam(p, 72, v / (p.pump_double ? 10 : 20));
}
double Get6(const SECUParams& p) {
    return p.value[6];
}
void Set6(SECUParams& p, double v) {
    // The field has five bits and could carry 31; 16 is also the upper limit in
    // CECUParameters::Range.
    SetParam(p, 6, std::min(v, 16.0));
}

// Byte 0 comes first because the BY_VERSION rows and parameter 24 read flat_version: raw 30 at
// byte 12 is 6000 from version 3 on and 30000 before. Likewise the pump_double bit at byte 20
// stands before byte 23, which it scales.
const Placed kFlat1[] = {
    {0, 0, {8, PF(flat_version)}},
    {1, 2, {1, P(56)}},
    {1, 7, {1, PF(control_available)}},
    {2, 0, {8, P(1), Scale(10)}},
    {3, 0, {8, P(2), Scale(10)}},
    {4, 0, {8, P(3), Scale(10)}},
    {5, 0, {8, P(4), Scale(1, 10)}},
    {6, 0, {8, P(15), Scale(10)}},
    {7, 0, {8, P(16), Scale(1, 10)}},
    {8, 0, {8, P(17), Scale(1, 10)}},
    {9, 0, {8, P(18), Scale(1, 10)}},
    {10, 0, {8, P(19), Scale(1, 10)}},
    {11, 0, {8, P(20)}},
    {12, 0, {8, BY_VERSION(22, 3, 200, 1000)}},
    {13, 0, {8, BY_VERSION(23, 3, 200, 1000)}},
    {14, 0, {8, Get24, Set24}},
    {15, 0, {4, P(33), Scale(10)}},
    {16, 0, {8, P(47), Scale(1, 10)}},
    {17, 0, {4, P(25), Scale(5)}},
    {18, 0, {8, BY_VERSION(50, 3, 200, 1000)}},
    {19, 0, {4, P(34)}},
    {20, 0, {3, P(5)}},
    {20, 4, {3, P(7)}},
    {20, 7, {1, PF(pump_double)}},
    {21, 0, {8, BY_VERSION(51, 3, 500, 1000)}},
    {22, 0, {8, P(48), Scale(1, 10)}},
    {23, 0, {8, Get52, Set52}},
    {24, 0, {8, P(53), Scale(1000)}},
    {25, 0, {8, P(54), Scale(1000)}},
    {26, 0, {8, P(55), Scale(1000)}},
    {28, 0, {8, P(70)}},
    {29, 0, {8, P(71)}},
    {30, 0, {8, P(73), Scale(1000)}},
    {31, 0, {4, P(8)}},
    {31, 4, {4, P(9)}},
};

// Byte 1 is scaled by pump_double, which comes from the other image. Neither flat table has a row
// for parameter 91; SetFlatRpmControl supplies it.
const Placed kFlat2[] = {
    {0, 0, {6, PF(egt_offset), Signed()}},
    {0, 6, {1, PF(temp_unit_f)}},
    {1, 0, {8, Get72, Set72}},
    {2, 0, {5, Get6, Set6}},
    {2, 5, {3, PF(telemetry_protocol)}},
    {3, 0, {4, P(61)}},
    {4, 0, {8, P(60), Scale(1, 10)}},
    {6, 4, {4, W1(49)}},
    {7, 0, {8, P(90)}},
    {8, 0, {3, W1(26)}},
    {8, 3, {5, W1(62)}},
    {9, 0, {1, P(92)}},
    {9, 1, {1, P(93)}},
    {9, 2, {1, P(94)}},
    {9, 3, {1, P(95)}},
    {9, 4, {1, P(96)}},
    {9, 5, {1, P(97)}},
    {9, 6, {1, P(98)}},
    {10, 0, {3, W1(68)}},
    {10, 3, {5, GetSteps, SetSteps}},
    {11, 0, {8, PF(bus_option_bits)}},
    {12, 0, {5, P(21)}},
    {12, 5, {3, W1(69)}},
    {17, 0, {8, P(89)}},
};

#undef P
#undef W1
#undef PF
#undef UNUSED
#undef CANADDR
#undef BY_VERSION

std::span<const Row> PageRows(uint8_t type) {
    return PageOfType<Row>(type, kPage1, kPage2, kPage3);
}

} // namespace

bool CECUParamCodec::IsPagedHeader(uint8_t header) {
    const uint8_t n = header & 7, t = (header >> 3) & 7;
    // Flat versions 2 to 4 have type bits of 0, so they fail t >= 1 and cannot pass for a page.
    // The first of three pages has the header 3 | (1 << 3) = 0x0B and is accepted.
    return t >= 1 && t <= n && n >= 2;
}

bool CECUParamCodec::DecodePage(uint8_t type, const uint8_t* body, SECUParams& params) {
    const auto rows = PageRows(type);
    if (rows.empty())
        return false;
    Decode(rows, body, kPageBody, params);
    return true;
}

void CECUParamCodec::EncodePage(uint8_t type, uint8_t count, const SECUParams& params, uint8_t* page) {
    // Clearing the page first also means that a type without a table gives a header followed by
    // zeros.
    std::memset(page, 0, kPageSize);
    page[0] = static_cast<uint8_t>((count & 7) | ((type & 7) << 3));
    const auto rows = PageRows(type);
    if (!rows.empty())
        Encode(rows, page + 1, kPageBody, params);
}

void CECUParamCodec::DecodeFlatImage1(const uint8_t* image, SECUParams& params) {
    // CECUParameters::SetFlat later patches single fields in this copy, so it has to be the whole
    // image, including bits no row decodes.
    std::memcpy(params.image1, image, kECUImageSize);
    DecodePlaced<SECUParams>(kFlat1, image, kECUImageSize, params);
}

void CECUParamCodec::DecodeFlatImage2(const uint8_t* image, SECUParams& params) {
    std::memcpy(params.image2, image, kECUImageSize);
    DecodePlaced<SECUParams>(kFlat2, image, kECUImageSize, params);
}

// The encoders start from the device copy, so bytes no table row covers survive.
void CECUParamCodec::EncodeFlatImage1(const SECUParams& params, uint8_t* image) {
    std::memcpy(image, params.image1, kECUImageSize);
    EncodePlaced<SECUParams>(kFlat1, image, kECUImageSize, params);
}

void CECUParamCodec::EncodeFlatImage2(const SECUParams& params, uint8_t* image) {
    std::memcpy(image, params.image2, kECUImageSize);
    EncodePlaced<SECUParams>(kFlat2, image, kECUImageSize, params);
}

void CECUParamCodec::DecodeEngineName(const uint8_t* block, SECUParams& params) {
    // Byte 0 is kept apart from the text. The name takes the remaining bytes and is closed with a
    // zero, since a full-length name on the wire has no terminator.
    params.engine_name_first = block[0];
    std::memcpy(params.engine_name, block + 1, kECUImageSize - 1);
    params.engine_name[kECUImageSize - 1] = 0;
}

void CECUParamCodec::EncodeEngineName(const SECUParams& params, uint8_t* block) {
    std::memset(block, 0, kECUImageSize);
    block[0] = params.engine_name_first;
    // strnlen stops at the end of the wire field, so a full-length name is sent without a
    // terminator and a shorter one is padded by the zero fill.
    std::memcpy(block + 1, params.engine_name, strnlen(params.engine_name, kECUImageSize - 1));
}
