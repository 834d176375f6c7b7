#include "ecu/FlightLogRows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstring>

namespace {

using I = CDeviceECUTItem;

// Column names and fields of the version that is written (version 4).
struct SColumn {
    const char* name;
    int32_t CDeviceECUTItem::*field;
};

constexpr SColumn kColumnTable[CFlightLogRows::kColumns] = {
    {"counter", &I::counter},
    {"engine_state", &I::engine_state},
    {"temperature", &I::temperature},
    {"engine_rpm", &I::engine_rpm},
    {"pump_vol", &I::pump_vol},
    {"radio_vol", &I::radio_vol},
    {"engine_vol", &I::engine_vol},
    {"pressure", &I::pressure},
    {"rc_input1", &I::rc_input1},
    {"rc_input2", &I::rc_input2},
    {"speed", &I::speed},
    {"pump_st", &I::pump_st},
    {"pump_rpm", &I::pump_rpm},
    {"error_coe", &I::error_coe},
    {"current", &I::current},
    {"tcu_temp", &I::tcu_temp},
    {"ecu_temp", &I::ecu_temp},
    {"thrust", &I::thrust},
    {"fuel_temp", &I::fuel_temp},
    {"fuel_press", &I::fuel_press},
    {"combustion_press", &I::combustion_press},
    {"propeller_rpm", &I::propeller_rpm},
};

// The fields of those columns, in column order.
constexpr std::array<int32_t CDeviceECUTItem::*, CFlightLogRows::kColumns> kV4Columns = [] {
    std::array<int32_t CDeviceECUTItem::*, CFlightLogRows::kColumns> fields{};
    for (int i = 0; i < CFlightLogRows::kColumns; ++i)
        fields[size_t(i)] = kColumnTable[i].field;
    return fields;
}();

// The column layout of an older file generation.
constexpr int32_t CDeviceECUTItem::*kV203Columns[] = {
    &I::counter,     &I::engine_state, nullptr,       &I::engine_rpm, &I::temperature,
    &I::pump_vol,    &I::pump_rpm,     &I::radio_vol, &I::engine_vol, &I::current,
    &I::error_coe,   &I::fuel_press,   &I::fuel_temp, &I::thrust,     &I::starter_vol,
    &I::starter_rpm, nullptr,          nullptr,       nullptr,        &I::oxygen_press,
};
// The column that generation wrote in tenths.
constexpr int kV203TenthsColumn = 11;

struct SLayout {
    int version;
    int columns;                             // numbers read from a row
    int minimum;                             // numbers a row needs to be taken
    int32_t CDeviceECUTItem::*const* fields; // field of each column, null for an ignored one
};

constexpr SLayout kLayouts[] = {
    {2, 17, 17, kV4Columns.data()},
    {3, 18, 18, kV4Columns.data()},
    {4, 22, 21, kV4Columns.data()},
    {203, 20, 13, kV203Columns},
};

const SLayout* LayoutOf(int version) {
    for (const SLayout& l : kLayouts)
        if (l.version == version)
            return &l;
    return nullptr;
}

// Rates a first line may name. 10 is what a download at the third rate setting writes.
constexpr int kAcceptedRates[] = {2, 4, 8, 10, 20, 50, 100};

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer in [p, end) as scanf's %d reads it in the C locale: leading white space,
// an optional sign, at least one digit. Out-of-range numbers do not parse.
inline bool ParseInt(const char*& p, const char* end, int32_t& value) {
    const char* s = p;
    if (s < end && (unsigned(*s - '0') <= 9u || *s == '-')) { // the usual case: straight to the number
        const std::from_chars_result r = std::from_chars(s, end, value);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
        return true;
    }
    while (s < end && IsCSpace(*s))
        ++s;
    if (s < end && *s == '+') {
        ++s;
        if (s == end || *s < '0' || *s > '9')
            return false; // from_chars would take a second sign
    }
    const std::from_chars_result r = std::from_chars(s, end, value);
    if (r.ec != std::errc())
        return false;
    p = r.ptr;
    return true;
}

// The numbers of one row into values (zero beyond the count); returns the count.
inline int ReadNumbers(const SLayout& layout, const char* p, const char* end, int32_t* values) {
    int n = 0;
    while (n < layout.columns && ParseInt(p, end, values[n])) {
        ++n;
        if (p == end || *p != ',')
            break;
        ++p;
    }
    return n;
}

// The record of a row's numbers; fields of other columns stay as they are.
inline void Fill(const SLayout& layout, const int32_t* values, CDeviceECUTItem& out) {
    for (int i = 0; i < layout.columns; ++i)
        if (int32_t CDeviceECUTItem::*field = layout.fields[i])
            out.*field = values[i];
}

inline void Adjust(const SLayout& layout, int32_t* values) {
    if (layout.version == 203)
        values[kV203TenthsColumn] /= 10; // that generation wrote it in tenths
}

} // namespace

const char* CFlightLogRows::ColumnName(int i) {
    return kColumnTable[i].name;
}

int32_t CDeviceECUTItem::*CFlightLogRows::ColumnField(int i) {
    return kColumnTable[i].field;
}

bool CFlightLogRows::IsVersion(int version) {
    return LayoutOf(version) != nullptr;
}

bool CFlightLogRows::ParseVersion(const char* line, const char* end, int& version, int& rate) {
    // name,version[,rate]: the name is not checked, but there must be one.
    version = 255;
    rate = 2;
    if (line == end || *line == ',' || *line == '\0')
        return false;
    const char* p = static_cast<const char*>(std::memchr(line, ',', size_t(end - line)));
    if (!p)
        return false;
    ++p;
    int32_t v = 0;
    if (!ParseInt(p, end, v))
        return false;
    version = v;
    int32_t r = 0;
    if (p < end && *p == ',' && (++p, ParseInt(p, end, r)))
        rate = r;
    if (!LayoutOf(version))
        return false;
    for (int accepted : kAcceptedRates)
        if (rate == accepted)
            return true;
    return false;
}

bool CFlightLogRows::ParseRow(int version, const char* p, const char* end, CDeviceECUTItem& out) {
    out.CopyFrom(CDeviceECUTItem{});
    const SLayout* layout = LayoutOf(version);
    if (!layout)
        return false;
    int32_t values[kColumns] = {};
    const int n = ReadNumbers(*layout, p, end, values);
    if (n < layout->minimum)
        return false;
    Adjust(*layout, values);
    Fill(*layout, values, out);
    return true;
}

CFlightLogRows::CFlightLogRows(const CDeviceECUTracker& list, int version,
                               std::vector<CDeviceECUTracker::FBlock> spare)
    : m_list(list), m_version(version), m_spare(std::move(spare)) {}

std::vector<CDeviceECUTracker::FBlock> CFlightLogRows::RawBlocksFor(int version, size_t bytes) {
    // A row takes at least a digit and a comma or line feed for each number it needs.
    const size_t shortest = size_t(2 * LayoutOf(version)->minimum);
    const size_t rows = bytes / shortest + 1;
    std::vector<CDeviceECUTracker::FBlock> blocks((rows + CDeviceECUTracker::kBlockRecords - 1) /
                                                  CDeviceECUTracker::kBlockRecords);
    for (CDeviceECUTracker::FBlock& b : blocks)
        b = CDeviceECUTracker::RawBlock();
    return blocks;
}

void CFlightLogRows::Parse(const char* begin, const char* end, bool columnNamesFirst) {
    // Counted in locals and stored at the end: the objects of other threads' chunks may share
    // a cache line with this one.
    const SLayout& layout = *LayoutOf(m_version);
    // Rounded up to whole vector registers, so that the extremes take a few instructions a row.
    constexpr int kLanes = (kColumns + 7) / 8 * 8;
    int32_t lo[kLanes], hi[kLanes];
    std::fill(lo, lo + kLanes, INT32_MAX);
    std::fill(hi, hi + kLanes, INT32_MIN);
    int taken = records;
    int32_t last = m_last;
    bool inOrder = ascending;
    int nonNumeric = 0, overlong = 0;
    int used = taken % CDeviceECUTracker::kBlockRecords; // slots filled in the last block
    CDeviceECUTItem* block = used ? blocks.back().get() : nullptr;
    bool columnNames = columnNamesFirst;
    for (const char* p = begin; p < end;) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* next = lf ? lf + 1 : end;
        const char* line = p;
        p = next;
        const bool names = columnNames;
        columnNames = false;
        if (next - line > kMaxLineBytes) {
            ++overlong;
            continue;
        }
        int32_t values[kLanes] = {};
        const int n = ReadNumbers(layout, line, next, values);
        if (n < layout.minimum) {
            // The column-name line parses like a row without numbers; it is no malformed row.
            int32_t v;
            const char* q = line;
            if (!names || ParseInt(q, next, v))
                ++nonNumeric;
            continue;
        }
        Adjust(layout, values);
        if (!block) {
            if (m_spare.empty()) {
                blocks.push_back(m_list.NewBlock());
            } else {
                m_list.MakeBlock(m_spare.back().get());
                blocks.push_back(std::move(m_spare.back()));
                m_spare.pop_back();
            }
            block = blocks.back().get();
            used = 0;
        }
        Fill(layout, values, block[used]);
        if (++used == CDeviceECUTracker::kBlockRecords)
            block = nullptr;
        if (taken > 0 && values[0] <= last)
            inOrder = false;
        last = values[0];
        ++taken;
        for (int i = 0; i < kLanes; ++i) { // columns past the layout's stay unused
            lo[i] = std::min(lo[i], values[i]);
            hi[i] = std::max(hi[i], values[i]);
        }
    }
    nonNumericRows += nonNumeric;
    overlongRows += overlong;
    ascending = inOrder;
    m_last = last;
    if (taken == records)
        return;
    records = taken;
    CDeviceECUTItem lowest, highest;
    Fill(layout, lo, lowest);
    Fill(layout, hi, highest);
    extremes.Add(lowest);
    extremes.Add(highest);
}
