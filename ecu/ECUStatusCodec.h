#pragma once
#include <cstdint>

#include "ecu/ECUStatus.h"

// Status blocks of both controller generations, decoded and encoded from one table per
// block (the virtual controller encodes with the same tables the client decodes with).
// Stateless, so safe from any thread; the caller owns the structs it passes.
class CECUStatusCodec {
  public:
    static constexpr int kPageSize = 32; // register reply: header byte + 31 bytes
    static constexpr int kPageBody = 31;
    static constexpr int kFlatSize = 32;  // images A (register 1) and B (register 4)
    static constexpr int kThrustSize = 6; // register 5

    // Decodes the 31-byte body of a paged status page of type 1, 2 or 3 into the status.
    // Other types decode nothing and return false. Fields of absent sub-blocks keep their
    // values (the ignition pump's rpm and temperature become 0).
    static bool DecodePage(uint8_t type, const uint8_t* body, SECUStatus& status, SECUStatusSignals& signals);
    // Writes a whole 32-byte page reply: header (count, type) then the body of type 1..3
    // (types 4..7 get an empty body).
    static void EncodePage(uint8_t type, uint8_t count, const SECUStatus& status,
                           const SECUStatusSignals& signals, uint8_t* page);

    // Flat images A and B. pumpDouble is the pump-voltage doubling parameter.
    static void DecodeFlat(const uint8_t* imageA, const uint8_t* imageB, bool pumpDouble, SECUStatus& status,
                           SECUStatusSignals& signals);
    static void EncodeFlat(const SECUStatus& status, const SECUStatusSignals& signals, bool pumpDouble,
                           uint8_t* imageA, uint8_t* imageB);

    // Thrust block; true when it carried at least one value (the client then raises 308).
    static bool DecodeThrust(const uint8_t* block, SECUThrust& thrust);
    static void EncodeThrust(const SECUThrust& thrust, uint8_t* block);
};
