/*
 * Keeps the bytes in one heap block that is replaced by a larger one when an Append no longer
 * fits, while the read cursor moves over the filled part. A pointer from ReadBytes or Data is good
 * only until a growing Append, Free or the destructor releases that block.
 */
#include "runtime/MBuffer.h"

#include <cstring>

namespace {
constexpr int kSlack = 64; // spare bytes allocated beyond the length asked for
}

CMBuffer::CMBuffer(int initialLength) {
    if (initialLength > 0) {
        m_data = new uint8_t[initialLength + kSlack]();
        m_capacity = initialLength + kSlack;
        m_length = initialLength;
    }
}

CMBuffer::~CMBuffer() { Free(); }

void CMBuffer::Free() {
    delete[] m_data;
    m_data = nullptr;
    m_cursor = m_capacity = m_length = 0;
}

void CMBuffer::Append(const uint8_t* bytes, int n) {
    if (n <= 0 || !bytes)
        return;
    if (m_capacity < m_length + n) {
        // An empty buffer given 10 bytes allocates 74, so the next 64 bytes fit without another
        // copy.
        const int capacity = m_length + n + kSlack;
        auto* grown = new uint8_t[capacity]();
        if (m_data)
            std::memcpy(grown, m_data, m_length);
        delete[] m_data;
        m_data = grown;
        m_capacity = capacity;
    }
    std::memcpy(m_data + m_length, bytes, n);
    m_length += n;
}

const uint8_t* CMBuffer::ReadBytes(int n) {
    if (!m_data)
        return nullptr;
    const uint8_t* at = m_data + m_cursor;
    m_cursor += n > 0 ? n : 0;
    if (m_cursor > m_length)
        m_cursor = m_length;
    return at;
}
