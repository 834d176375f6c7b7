#pragma once
#include <cstdint>

// Tracks which typed pages of one paged read have arrived. A page header carries the page
// count in bits 0..2 and the page type in bits 3..5; a page of type 1..7 not above the count
// is taken. The read is complete when every page 1..count has been taken (at once for a
// count of 0). Value object, not thread-safe.
class CECUPageMask {
  public:
    // Upper bound on page reads in one pass, for a controller that never completes its set.
    static constexpr int kMaxPageReads = 32;

    static uint8_t PageCount(uint8_t header) { return header & 0x07; }
    static uint8_t PageType(uint8_t header) { return (header >> 3) & 0x07; }
    static uint8_t MakeHeader(uint8_t count, uint8_t type) {
        return static_cast<uint8_t>((count & 0x07) | ((type & 0x07) << 3));
    }

    // Returns the page type when the page is taken, else 0. Updates the expected count.
    uint8_t Take(uint8_t header) {
        m_count = PageCount(header);
        const uint8_t t = PageType(header);
        if (t < 1 || t > m_count)
            return 0;
        m_mask = static_cast<uint8_t>(m_mask | (1u << (t - 1)));
        return t;
    }
    bool Complete() const { return m_mask == static_cast<uint8_t>((1u << m_count) - 1u); }
    uint8_t Mask() const { return m_mask; }

  private:
    uint8_t m_mask = 0;
    uint8_t m_count = 0;
};
