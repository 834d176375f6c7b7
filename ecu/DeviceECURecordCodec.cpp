/*
 * Converts flight-log records between packed bits and a CDeviceECUTItem, driven by tables that
 * list each field's width, target and scaling in bit order. Decode and Encode walk the same
 * tables, so an edit to a table changes both directions at once. Scale settles the multiplier and
 * offset for the format and the given scales; ReadFields applies them, and RawOf inverts them with
 * rounding and clamping. The voltage flag found by Decode is only reported in the header and does
 * not alter the scales passed in.
 */
#include "ecu/DeviceECURecordCodec.h"

#include <cstring>

#include "ecu/DeviceECUTItem.h"
#include "runtime/MBitStream.h"

namespace {

// How a field's raw bits become the record's value.
enum EConv : uint8_t {
    kLinear,      // raw * mul + add
    kShortPump,   // raw * short-record pump scale
    kLongPump,    // raw * 10 (format 2) or * 20 (format 3)
    kVoltage,     // raw * 20, or * 50 with the voltage scale flag
    kTempOrZero,  // raw * 2 - 60, where -60 means unknown and is stored as 0
    kVoltageFlag, // the tracker's voltage scale flag, not a record value
};

// Entries are consumed in table order, so unused bits need an entry of their own or every later
// field shifts. Scale replaces mul for the pump, voltage and kTempOrZero conversions, and add for
// the last of these; only kLinear takes both from the table.
struct SField {
    uint8_t width;
    int32_t CDeviceECUTItem::*field; // null: unused bits
    EConv conv;
    int32_t mul;
    int32_t add;
};

using I = CDeviceECUTItem;

constexpr int kShortCounterBits = 21;
constexpr int kLongCounterBits = 25;
constexpr int kSubtypeBits = 2;

// Short record (format 1), after the 21-bit counter.
constexpr SField kShortFields[] = {
    {5, &I::engine_state, kLinear, 1, 0}, {7, &I::temperature, kLinear, 10, 0},
    {13, &I::engine_rpm, kLinear, 50, 0}, {4, nullptr, kLinear, 1, 0},
    {9, &I::rc_input2, kLinear, 5, 0},    {11, &I::pump_vol, kShortPump, 1, 0},
    {7, &I::radio_vol, kLinear, 20, 0},   {7, &I::engine_vol, kLinear, 20, 0},
    {10, &I::pressure, kLinear, 100, 0},  {9, &I::rc_input1, kLinear, 5, 0},
    {9, &I::speed, kLinear, 2, 0},
};

// Long record (formats 2 and 3), after the 25-bit counter and the 2-bit subtype.
constexpr SField kLongCommon[] = {
    {1, nullptr, kLinear, 1, 0},           {5, &I::engine_state, kLinear, 1, 0},
    {8, &I::temperature, kLinear, 5, -60}, {13, &I::engine_rpm, kLinear, 50, 0},
    {11, &I::pump_vol, kLongPump, 1, 0},
};

// These widths add up to 55 bits; with the 27 bits of counter and subtype and the 38 common bits
// the record takes 120 bits.
constexpr SField kSubtype0[] = {
    {7, &I::radio_vol, kVoltage, 1, 0}, {7, &I::engine_vol, kVoltage, 1, 0},
    {8, &I::rc_input1, kLinear, 10, 0}, {8, &I::rc_input2, kLinear, 10, 0},
    {14, &I::pressure, kLinear, 10, 0}, {2, &I::pump_st, kLinear, 1, 0},
    {9, &I::pump_rpm, kLinear, 50, 0},
};

// Also 55 bits. The scale flag sits between pump_temp and thrust and has to keep that place.
constexpr SField kSubtype1[] = {
    {12, &I::error_coe, kLinear, 1, 0},    {10, &I::current, kLinear, 1, 0},
    {7, &I::tcu_temp, kTempOrZero, 1, 0},  {7, &I::ecu_temp, kTempOrZero, 1, 0},
    {7, &I::pump_temp, kTempOrZero, 1, 0}, {1, nullptr, kVoltageFlag, 1, 0},
    {11, &I::thrust, kLinear, 1, 0},
};

// Only 53 bits, so the last two bits of the 120 are not read. fuel_temp is linear, so raw 0 stays
// -60 here instead of becoming 0.
constexpr SField kSubtype2[] = {
    {8, &I::fuel_temp, kLinear, 1, -60},       {11, &I::fuel_press, kLinear, 1, 0},
    {10, &I::combustion_press, kLinear, 2, 0}, {12, &I::starter_rpm, kLinear, 50, 0},
    {12, &I::starter_vol, kLinear, 1, 0},
};

constexpr SField kSubtype3[] = {
    {11, &I::propeller_rpm, kLinear, 20, 0},
};

struct SFieldRun {
    const SField* fields;
    int count;
};

// Takes the count from the array type, so adding a table entry needs no second edit.
template <int N> constexpr SFieldRun Run(const SField (&f)[N]) {
    return {f, N};
}

// Indexed by the 2-bit subtype, so the order must follow the subtype numbers.
constexpr SFieldRun kSubtypeRuns[4] = {Run(kSubtype0), Run(kSubtype1), Run(kSubtype2), Run(kSubtype3)};

// The multiplier and offset a field uses in this format and cycle.
void Scale(const SField& f, int format, const SRecordScales& s, int32_t& mul, int32_t& add) {
    mul = f.mul;
    add = f.add;
    switch (f.conv) {
    case kShortPump:
        mul = s.shortPumpScale;
        break;
    case kLongPump:
        // Raw 100 gives 1000 in format 2 and 2000 in format 3.
        mul = format == 3 ? 20 : 10;
        break;
    case kVoltage:
        mul = s.voltageScale50 ? 50 : 20;
        break;
    case kTempOrZero:
        mul = 2;
        add = -60;
        break;
    default:
        break;
    }
}

void ReadFields(CMBitStream& bits, SFieldRun run, int format, const SRecordScales& s, SRecordHeader& h,
                CDeviceECUTItem& out) {
    for (int i = 0; i < run.count; ++i) {
        const SField& f = run.fields[i];
        // Read before any skip, because unused bits and the flag must still advance the stream.
        uint32_t raw = bits.ReadBits(f.width);
        if (f.conv == kVoltageFlag) {
            // Voltages in this same record are scaled by the caller's flag, not by this one.
            h.voltageFlag = int(raw);
            continue;
        }
        if (!f.field)
            continue;
        int32_t mul, add;
        Scale(f, format, s, mul, add);
        int32_t v = int32_t(raw) * mul + add;
        // Raw 0 gives -60 and is stored as 0; raw 30 gives 30 * 2 - 60 = 0 as well, so both read
        // as 0 afterwards.
        if (f.conv == kTempOrZero && v == -60)
            v = 0;
        out.*f.field = v;
    }
}

uint32_t RawOf(const SField& f, int format, const SRecordScales& s, const CDeviceECUTItem& item) {
    if (f.conv == kTempOrZero && item.*f.field == 0)
        return 0; // unknown, as the controller sends it
    int32_t mul, add;
    Scale(f, format, s, mul, add);
    // The short pump multiplier comes from the caller; a zero would otherwise divide by zero
    // below.
    if (mul <= 0)
        return 0;
    // 64-bit arithmetic keeps the subtraction and the rounding below from overflowing on extreme
    // item values.
    int64_t v = int64_t(item.*f.field) - add;
    if (v < 0)
        return 0;
    // Rounds to the nearest step: 1030 rpm at 50 per step gives (1030 + 25) / 50 = 21, which
    // decodes as 1050.
    int64_t raw = (v + mul / 2) / mul;
    // Values too large for the field saturate instead of wrapping: a 7-bit field stops at 127.
    int64_t top = (int64_t(1) << f.width) - 1;
    return uint32_t(raw > top ? top : raw);
}

void WriteFields(CMBitWriter& bits, SFieldRun run, int format, const SRecordScales& s,
                 const CDeviceECUTItem& item) {
    for (int i = 0; i < run.count; ++i) {
        const SField& f = run.fields[i];
        uint32_t raw = 0;
        if (f.conv == kVoltageFlag)
            raw = s.voltageScale50 ? 1 : 0;
        else if (f.field)
            raw = RawOf(f, format, s, item);
        bits.WriteBits(f.width, raw);
    }
}

// Keeps the counter within its field: negative becomes 0, and with 21 bits anything above 2097151
// becomes 2097151.
uint32_t ClampCounter(int32_t counter, int width) {
    uint32_t top = (1u << width) - 1;
    if (counter < 0)
        return 0;
    return uint32_t(counter) > top ? top : uint32_t(counter);
}

} // namespace

// The 0 for an unknown format doubles as the format check in Decode, Encode and EncodeEmpty.
int CDeviceECURecordCodec::RecordBytes(int format) {
    if (format == 1)
        return kShortRecordBytes;
    if (format == 2 || format == 3)
        return kLongRecordBytes;
    return 0;
}

bool CDeviceECURecordCodec::Decode(int format, const uint8_t* bytes, int length, const SRecordScales& scales,
                                   SRecordHeader& header, CDeviceECUTItem& out) {
    const int size = RecordBytes(format);
    if (size == 0 || !bytes || length < size)
        return false;
    header = SRecordHeader{};
    // Resets a reused item, so fields that this format or subtype does not carry hold their
    // defaults rather than an earlier record's values.
    out.CopyFrom(CDeviceECUTItem{});
    CMBitStream bits(bytes, uint16_t(size));
    if (format == 1) {
        header.counter = bits.ReadBits(kShortCounterBits);
        // An empty slot still decodes successfully, so callers must test header.empty before using
        // the item; its fields stay at their defaults.
        header.empty = header.counter == kShortEmptyCounter;
        if (!header.empty)
            ReadFields(bits, Run(kShortFields), format, scales, header, out);
    } else {
        header.counter = bits.ReadBits(kLongCounterBits);
        header.subtype = uint8_t(bits.ReadBits(kSubtypeBits));
        header.empty = header.counter == kLongEmptyCounter;
        if (!header.empty) {
            ReadFields(bits, Run(kLongCommon), format, scales, header, out);
            ReadFields(bits, kSubtypeRuns[header.subtype & 3], format, scales, header, out);
        }
    }
    out.counter = int32_t(header.counter);
    out.subtype = header.subtype;
    return true;
}

int CDeviceECURecordCodec::Encode(int format, const CDeviceECUTItem& item, const SRecordScales& scales,
                                  uint8_t* out, int capacity) {
    const int size = RecordBytes(format);
    if (size == 0 || !out || capacity < size)
        return 0;
    // Bits that no field covers, such as the tail after subtype 3, go out as zero.
    std::memset(out, 0, size_t(size));
    CMBitWriter bits(out, uint16_t(size));
    if (format == 1) {
        bits.WriteBits(kShortCounterBits, ClampCounter(item.counter, kShortCounterBits));
        WriteFields(bits, Run(kShortFields), format, scales, item);
    } else {
        // The masked value is both written and used to pick the table, so the two cannot disagree.
        const int subtype = item.subtype & 3;
        bits.WriteBits(kLongCounterBits, ClampCounter(item.counter, kLongCounterBits));
        bits.WriteBits(kSubtypeBits, uint32_t(subtype));
        WriteFields(bits, Run(kLongCommon), format, scales, item);
        WriteFields(bits, kSubtypeRuns[subtype], format, scales, item);
    }
    return size;
}

// Writes only the marker counter that Decode recognises as empty; all other bits, the subtype
// included, stay zero.
int CDeviceECURecordCodec::EncodeEmpty(int format, uint8_t* out, int capacity) {
    const int size = RecordBytes(format);
    if (size == 0 || !out || capacity < size)
        return 0;
    std::memset(out, 0, size_t(size));
    CMBitWriter bits(out, uint16_t(size));
    if (format == 1)
        bits.WriteBits(kShortCounterBits, kShortEmptyCounter);
    else
        bits.WriteBits(kLongCounterBits, kLongEmptyCounter);
    return size;
}
