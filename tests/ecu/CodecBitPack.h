#pragma once
// Test-side packer for hand-written wire vectors: fields LSB first, written independently of
// the production tables so that a wrong row cannot check itself.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

struct SPackField {
    unsigned width;
    uint64_t raw;
};

inline std::vector<uint8_t> PackBits(std::initializer_list<SPackField> fields, size_t size,
                                     unsigned* bits = nullptr) {
    std::vector<uint8_t> out(size, 0);
    unsigned pos = 0;
    for (const SPackField& f : fields) {
        for (unsigned i = 0; i < f.width; ++i, ++pos)
            if (((f.raw >> i) & 1u) && pos / 8 < size)
                out[pos / 8] = static_cast<uint8_t>(out[pos / 8] | (1u << (pos % 8)));
    }
    if (bits)
        *bits = pos;
    return out;
}

// A page reply: header byte then the packed body.
inline std::vector<uint8_t> PackPage(uint8_t header, std::initializer_list<SPackField> fields,
                                     unsigned* bits = nullptr) {
    std::vector<uint8_t> body = PackBits(fields, 31, bits);
    body.insert(body.begin(), header);
    return body;
}
