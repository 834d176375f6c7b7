#pragma once
// Table-driven packed blocks: one row per field {width, field, conversion}, read by one loop
// over CMBitStream and written by the same table with CMBitWriter. Rows of a byte-addressed
// layout add the byte and bit where the field starts. Header-only, stateless.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "runtime/MBitStream.h"

namespace ecu_table {

// value = raw * mul / div + add; a signed field takes its raw bits as two's complement first.
// flag fields store raw != 0.
struct SConv {
    double mul = 1;
    double div = 1;
    double add = 0;
    bool is_signed = false;
    bool flag = false;
};

constexpr SConv kAsIs{};
constexpr SConv kFlag{1, 1, 0, false, true};
constexpr SConv Scale(double mul, double div = 1, double add = 0) {
    return SConv{mul, div, add, false, false};
}
constexpr SConv Offset(double add) {
    return SConv{1, 1, add, false, false};
}
constexpr SConv Signed(double mul = 1, double div = 1) {
    return SConv{mul, div, 0, true, false};
}

// What a conditional row does when its condition is false.
enum class EAbsent : uint8_t {
    keep,        // the bits are read past, the field keeps its value
    zero,        // the bits are read past, the field becomes 0
    zero_no_bits // no bits are consumed, the field becomes 0
};

template <class Ctx> struct SRow {
    uint8_t width;
    double (*get)(const Ctx&); // null: bits carried but not kept
    void (*set)(Ctx&, double);
    SConv conv = kAsIs;
    bool (*when)(const Ctx&) = nullptr; // evaluated on what is decoded so far
    EAbsent absent = EAbsent::keep;
};

// A row of a byte-addressed layout.
template <class Ctx> struct SPlacedRow {
    uint8_t byte;
    uint8_t bit;
    SRow<Ctx> row;
};

inline double RawToValue(uint32_t raw, uint8_t width, const SConv& c) {
    if (c.flag)
        return raw != 0 ? 1 : 0;
    double r = raw;
    if (c.is_signed && width > 0 && width < 32 && (raw & (1u << (width - 1))))
        r = static_cast<double>(static_cast<int64_t>(raw) - (int64_t{1} << width));
    return r * c.mul / c.div + c.add;
}

inline uint32_t ValueToRaw(double value, uint8_t width, const SConv& c) {
    const uint64_t mask = width >= 32 ? 0xFFFFFFFFull : ((uint64_t{1} << width) - 1);
    if (c.flag)
        return value != 0 ? 1u : 0u;
    const double r = (value - c.add) * c.div / c.mul;
    if (!std::isfinite(r))
        return 0;
    int64_t i = std::llround(r);
    if (!c.is_signed) {
        if (i < 0)
            i = 0;
        if (static_cast<uint64_t>(i) > mask)
            i = static_cast<int64_t>(mask);
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(i) & mask);
}

template <class Ctx> void DecodeRow(const SRow<Ctx>& row, CMBitStream& in, Ctx& ctx) {
    const bool present = !row.when || row.when(ctx);
    if (!present && row.absent == EAbsent::zero_no_bits) {
        if (row.set)
            row.set(ctx, 0);
        return;
    }
    const uint32_t raw = in.ReadBits(row.width);
    if (!row.set)
        return;
    if (present)
        row.set(ctx, RawToValue(raw, row.width, row.conv));
    else if (row.absent == EAbsent::zero)
        row.set(ctx, 0);
}

// Writes the row's bits; nothing for a conditional row whose condition is false and that
// consumes no bits.
template <class Ctx> void EncodeRow(const SRow<Ctx>& row, CMBitWriter& out, const Ctx& ctx) {
    const bool present = !row.when || row.when(ctx);
    if (!present && row.absent == EAbsent::zero_no_bits)
        return;
    const uint32_t raw = present && row.get ? ValueToRaw(row.get(ctx), row.width, row.conv) : 0;
    out.WriteBits(row.width, raw);
}

// Sequential layout: the rows follow each other with no padding.
template <class Ctx>
void Decode(std::span<const SRow<Ctx>> rows, const uint8_t* data, uint16_t size, Ctx& ctx) {
    CMBitStream in(data, size);
    for (const auto& row : rows)
        DecodeRow(row, in, ctx);
}

template <class Ctx>
void Encode(std::span<const SRow<Ctx>> rows, uint8_t* data, uint16_t size, const Ctx& ctx) {
    CMBitWriter out(data, size); // zeroes the block
    for (const auto& row : rows)
        EncodeRow(row, out, ctx);
}

// Total width of a sequential layout whose rows are all present.
template <class Ctx> unsigned Width(std::span<const SRow<Ctx>> rows) {
    unsigned n = 0;
    for (const auto& row : rows)
        n += row.width;
    return n;
}

// The layout of a typed page (1..3) among a block's three page layouts; empty for other types.
template <class Row>
std::span<const Row> PageOfType(uint8_t type, std::span<const Row> page1, std::span<const Row> page2,
                                std::span<const Row> page3) {
    switch (type) {
    case 1:
        return page1;
    case 2:
        return page2;
    case 3:
        return page3;
    default:
        return {};
    }
}

// Overwrites `width` bits at (byte, bit) of an image, leaving the other bits alone.
inline void PutBits(uint8_t* image, uint16_t size, uint8_t byte, uint8_t bit, uint8_t width, uint32_t value) {
    uint8_t field[8];
    uint8_t mask[8];
    {
        CMBitWriter w(field, sizeof field);
        w.WriteBits(bit, 0);
        w.WriteBits(width, value);
    }
    {
        CMBitWriter w(mask, sizeof mask);
        w.WriteBits(bit, 0);
        w.WriteBits(width, 0xFFFFFFFFu);
    }
    for (unsigned i = 0; i < sizeof field && byte + i < size; ++i)
        image[byte + i] = static_cast<uint8_t>((image[byte + i] & ~mask[i]) | field[i]);
}

inline uint32_t GetBits(const uint8_t* image, uint16_t size, uint8_t byte, uint8_t bit, uint8_t width) {
    if (byte >= size)
        return 0;
    CMBitStream in(image + byte, static_cast<uint16_t>(size - byte));
    in.ReadBits(bit);
    return in.ReadBits(width);
}

// Byte-addressed layout: every row is read from its own place; rows run in table order.
template <class Ctx>
void DecodePlaced(std::span<const SPlacedRow<Ctx>> rows, const uint8_t* image, uint16_t size, Ctx& ctx) {
    for (const auto& p : rows) {
        if (p.byte >= size)
            continue;
        CMBitStream in(image + p.byte, static_cast<uint16_t>(size - p.byte));
        in.ReadBits(p.bit);
        DecodeRow(p.row, in, ctx);
    }
}

// Writes every row into its place of an existing image (other bits are kept).
template <class Ctx>
void EncodePlaced(std::span<const SPlacedRow<Ctx>> rows, uint8_t* image, uint16_t size, const Ctx& ctx) {
    for (const auto& p : rows) {
        const SRow<Ctx>& row = p.row;
        const bool present = !row.when || row.when(ctx);
        if (!row.get || (!present && row.absent == EAbsent::zero_no_bits))
            continue;
        const uint32_t raw = present ? ValueToRaw(row.get(ctx), row.width, row.conv) : 0;
        PutBits(image, size, p.byte, p.bit, row.width, raw);
    }
}

} // namespace ecu_table
