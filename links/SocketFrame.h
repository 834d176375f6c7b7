#pragma once
#include "links/BusRequest.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Frames of the socket link, for both ends of the connection.
//
// Request: FF FE FD, the address word (CAddressWord), write only: the data bytes, then
//          NOT(XOR of the address word and the data). A read is 6 bytes, a write 6 + length.
// Answer:  FF FE FD, then read: the data (length bytes); write: FF.
class CSocketFrame {
  public:
    static constexpr uint8_t kSync[3] = {0xFF, 0xFE, 0xFD};
    static constexpr int kSyncBytes = 3;
    static constexpr uint8_t kWriteAck = 0xFF;
    // The largest frame either side sends (a 32-byte write).
    static constexpr int kMaxFrameBytes = kSyncBytes + 2 + SBusRequest::kMaxLength + 1;

    // Client side.
    static std::vector<uint8_t> BuildRequest(const SBusRequest& request);
    // How many bytes the answer to `request` has: the answer carries no length of its own, the
    // request tells it.
    static size_t AnswerLength(const SBusRequest& request);
    // Whether the bytes are the answer to `request`; a read's data goes to `destination`. They
    // must be exactly one answer: a shorter or a longer run of bytes is refused.
    static bool ParseAnswer(const uint8_t* chunk, size_t length, const SBusRequest& request,
                            uint8_t* destination);

    // Device side. ParseRequest needs the whole frame; false when it is malformed, short or its
    // check byte is wrong. RequestLength tells from the first 5 bytes how long the frame is
    // (0 while fewer than 5 bytes are at hand or the sync bytes are wrong).
    static size_t RequestLength(const uint8_t* bytes, size_t length);
    static bool ParseRequest(const uint8_t* frame, size_t length, SBusRequest& request);
    static std::vector<uint8_t> BuildReadAnswer(const uint8_t* data, uint8_t length);
    static std::vector<uint8_t> BuildWriteAnswer();
};
