#pragma once
#include <cstdint>
#include <vector>

#include "ecu/ECUParams.h"

// One command of a paged command frame as the controller sees it.
struct SECUCommandItem {
    uint8_t command = 0;
    uint8_t count = 0; // payload bytes
    uint8_t payload[69] = {};
};

// Device side of the paged command frames: 0xAA 0x55 followed by (id, payload) with the
// payload length known from the id, or 0xAA 0x66 followed by (length + 1, id, payload).
// Stateless.
class CECUCommandFrame {
  public:
    static constexpr uint8_t kLead = 0xAA;
    static constexpr uint8_t kPlain = 0x55;
    static constexpr uint8_t kLengthPrefixed = 0x66;

    // Payload length of a command in the plain form; -1 for an unknown id. Parameter 89's
    // command (39) carries two bytes when wide.
    static int PayloadLength(uint8_t command, bool wide89);
    // Splits a frame into its commands. False when the frame is not a command frame or ends
    // inside a command (the commands before that point are still returned).
    static bool Parse(const uint8_t* frame, int length, bool wide89, std::vector<SECUCommandItem>& items);
    // Applies one command to a parameter set the way the controller would store it (values in
    // the units of SECUParams). False for an id that carries no parameter.
    static bool Apply(const SECUCommandItem& item, SECUParams& params);
};
