#pragma once
#include "links/BusRequest.h"

#include <cstdint>

// The two-byte address word that the serial and the socket frames share:
//   byte 0: bus address x 8, plus 2 for a write, plus bit 3 of the register in bit 0
//   byte 1: register bits 2..0 in bits 7..5, length - 1 in bits 4..0
class CAddressWord {
  public:
    static constexpr int kBytes = 2;

    // Writes the word of `request` (address, register, direction, length) to out[0..1].
    static void Build(const SBusRequest& request, uint8_t* out);
    // Reads a word back into `request` (data untouched).
    static void Parse(const uint8_t* in, SBusRequest& request);
};
