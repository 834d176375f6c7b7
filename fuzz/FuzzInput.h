#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "links/BusRequest.h"

// The fuzzer's bytes read front to back; past the end every read gives zeros, so a target never
// depends on the input's length to stay in bounds. Blocks come as vectors of exactly the asked
// size, so that the address sanitizer sees any read past a block's end.
class CFuzzInput {
  public:
    CFuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::vector<uint8_t> Block(size_t n) {
        std::vector<uint8_t> b(n, 0);
        for (size_t i = 0; i < n && m_pos < m_size; ++i)
            b[i] = m_data[m_pos++];
        return b;
    }
    // Everything not read yet.
    std::vector<uint8_t> Rest() { return Block(m_size - m_pos); }
    size_t Left() const { return m_size - m_pos; }
    // A request of any address, register, direction and valid length, from two bytes.
    SBusRequest Request() {
        SBusRequest request;
        const uint8_t a = Byte(), b = Byte();
        request.busAddress = a & SBusRequest::kMaxBusAddress;
        request.write = a & 0x80;
        request.reg = b & SBusRequest::kMaxRegister;
        request.length = uint8_t(1 + (b >> 3) % SBusRequest::kMaxLength);
        return request;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A finding that is no memory fault: the fuzzer stops and keeps the input.
#define JV_FUZZ_CHECK(condition)                                                                          \
    do {                                                                                                  \
        if (!(condition))                                                                                 \
            __builtin_trap();                                                                             \
    } while (0)
