#pragma once
#include "links/BusRequest.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Frames of the serial link, for both ends of the line.
//
// On the wire a frame is 0x7E, the stuffed frame bytes, 0x7E; stuffing replaces 0x7E by
// 0x7D 0x5E and 0x7D by 0x7D 0x5D and nothing else.
//
// Request (unstuffed), length byte 3 + 5:
//   0 0xC7 | 1 sequence | 2 0 | 3 read: 3, write: length + 3
//   4 answer length expected (read: length + 1, write: 1) | 5,6 address word (CAddressWord)
//   read: 7 NOT(byte5 ^ byte6)
//   write: 7.. data, then NOT(XOR of bytes 5 .. 6 + length)
// Answer (unstuffed):
//   0 0x38 | 1 the request's sequence | 2 ignored | 3 read: length + 1, write: 1
//   read: 4.. data, then NOT(XOR of the data); write: 4 0xFF
class CUartFrame {
  public:
    static constexpr uint8_t kDelimiter = 0x7E;
    static constexpr uint8_t kEscape = 0x7D;
    static constexpr uint8_t kEscapedDelimiter = 0x5E;
    static constexpr uint8_t kEscapedEscape = 0x5D;
    static constexpr uint8_t kRequestStart = 0xC7;
    static constexpr uint8_t kAnswerStart = 0x38;
    static constexpr uint8_t kWriteAck = 0xFF;
    static constexpr int kRequestHeaderBytes = 5;

    // Stuffs a frame and puts the delimiters around it.
    static std::vector<uint8_t> Stuff(const uint8_t* frame, size_t length);

    // Client side: the unstuffed request frame for `request` with sequence number `sequence`.
    static std::vector<uint8_t> BuildRequest(const SBusRequest& request, uint8_t sequence);
    // Client side: whether `answer` (unstuffed) answers `request` sent with `sequence`; a read's
    // data then goes to `destination` (request.length bytes; may be null for a write).
    static bool ParseAnswer(const uint8_t* answer, size_t length, const SBusRequest& request,
                            uint8_t sequence, uint8_t* destination);

    // Device side: decodes an unstuffed request frame; false when it is malformed or its
    // check byte is wrong.
    static bool ParseRequest(const uint8_t* frame, size_t length, SBusRequest& request, uint8_t& sequence);
    // Device side: the unstuffed answer to a read (data of request.length bytes) or to a write.
    static std::vector<uint8_t> BuildReadAnswer(uint8_t sequence, const uint8_t* data, uint8_t length);
    static std::vector<uint8_t> BuildWriteAnswer(uint8_t sequence);

    // NOT of the XOR of the bytes.
    static uint8_t Check(const uint8_t* bytes, size_t length);
};
