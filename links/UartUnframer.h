#pragma once
#include <cstddef>
#include <cstdint>

// The receiving half of the serial framing: fed one byte at a time, it collects the unstuffed
// bytes between 0x7E delimiters into a 256-byte buffer (the count wraps at 256, so a runaway
// frame never writes outside it).
//
//  - after 0x7D: 0x5E stores 0x7E, 0x5D stores 0x7D, any other byte abandons the frame;
//  - 0x7E ends the frame in progress; it reports a frame when at least 3 bytes were collected
//    and the first is the expected start byte (0x38 for answers, 0xC7 for requests); it opens
//    a new frame only when no bytes were collected since the previous delimiter;
//  - bytes outside a frame are dropped.
//
// Not thread-safe: one reader feeds it.
class CUartUnframer {
  public:
    static constexpr int kBufferBytes = 256;
    static constexpr int kMinFrameBytes = 3;

    explicit CUartUnframer(uint8_t startByte) : m_startByte(startByte) {}

    // True when this byte completed a frame; Frame()/FrameLength() then hold it until the next
    // byte is fed.
    bool Feed(uint8_t byte);
    // Forgets the frame in progress (the sender does this before each request).
    void Abandon() { m_inFrame = false; }

    const uint8_t* Frame() const { return m_buffer; }
    size_t FrameLength() const { return m_frameLength; }

  private:
    uint8_t m_startByte;
    bool m_inFrame = false;
    uint8_t m_count = 0;
    bool m_escape = false;
    size_t m_frameLength = 0;
    uint8_t m_buffer[kBufferBytes]{};
};
