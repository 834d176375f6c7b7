#pragma once
#include <cstdint>

// Reads unsigned bit fields, least significant bit first, over memory it does not own.
// Reading past the end yields zero bits. Allocates nothing.
class CMBitStream {
public:
    CMBitStream(const uint8_t* data, uint16_t size) : m_data(data), m_size(size) {}

    // Any n up to 255 advances exactly n bits (or to the end); values above 32 bits are cut.
    uint32_t ReadBits(uint8_t n);

    uint16_t ByteIndex() const { return m_byteIndex; }
    uint8_t BitsLeft() const { return m_bitsLeft; }
    // Bits consumed so far.
    uint32_t BitPosition() const { return m_byteIndex * 8u + (8u - m_bitsLeft); }

private:
    const uint8_t* m_data;
    uint16_t m_size;
    uint8_t m_bitsLeft = 8;
    uint16_t m_byteIndex = 0;
};

// The inverse of CMBitStream: packs unsigned fields LSB first into a zeroed array.
// Used by the virtual controller to build the blocks the client decodes.
class CMBitWriter {
public:
    CMBitWriter(uint8_t* data, uint16_t size);

    // Writes the low n bits of value (n up to 255; bits beyond 32 are zero). Past the end
    // nothing is written.
    void WriteBits(uint8_t n, uint32_t value);
    uint32_t BitPosition() const { return m_bit; }

private:
    uint8_t* m_data;
    uint16_t m_size;
    uint32_t m_bit = 0;
};
