/*
 * Packs and unpacks bit fields that may straddle bytes, lowest bit first. The reader takes a chunk
 * per byte, the writer goes bit by bit, and both keep their position between calls.
 */
#include "runtime/MBitStream.h"

#include <cstring>

uint32_t CMBitStream::ReadBits(uint8_t n) {
    uint32_t result = 0;
    unsigned shift = 0;
    unsigned remaining = n;
    if (remaining == 0)
        return 0;
    while (m_byteIndex < m_size) {
        const unsigned take = m_bitsLeft < remaining ? m_bitsLeft : remaining;
        // With 2 bits left in a byte, a 4-bit read takes its top two bits, then the next byte's
        // low two shifted up by 2.
        const unsigned value = (m_data[m_byteIndex] >> (8 - m_bitsLeft)) & ((1u << take) - 1u);
        // Shifting by 32 or more is undefined; such bits are skipped but still consumed.
        if (shift < 32)
            result |= static_cast<uint32_t>(value) << shift;
        if (take == m_bitsLeft) {
            ++m_byteIndex;
            m_bitsLeft = 8;
        } else {
            m_bitsLeft = static_cast<uint8_t>(m_bitsLeft - take);
        }
        if (take == remaining)
            break;
        remaining -= take;
        shift += take;
    }
    return result;
}

CMBitWriter::CMBitWriter(uint8_t* data, uint16_t size) : m_data(data), m_size(size) {
    // WriteBits only sets bits, so zero bits rely on this.
    std::memset(m_data, 0, m_size);
}

void CMBitWriter::WriteBits(uint8_t n, uint32_t value) {
    for (unsigned i = 0; i < n; ++i, ++m_bit) {
        const uint32_t byte = m_bit / 8;
        if (byte >= m_size)
            return;
        const bool bit = i < 32 && ((value >> i) & 1u);
        if (bit)
            m_data[byte] |= static_cast<uint8_t>(1u << (m_bit % 8));
    }
}
