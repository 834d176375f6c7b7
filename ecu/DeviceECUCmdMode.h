#pragma once
#include <cstdint>

#include "runtime/MList.h"

// One staged parameter command of the paged format.
class CDeviceECUCmdMode : public CMNode {
  public:
    static constexpr int kMaxPayload = 69;

    CDeviceECUCmdMode(uint8_t priority, uint8_t command, const uint8_t* payload, int count);
    // Replaces the payload (count is cut to kMaxPayload).
    void SetPayload(const uint8_t* payload, int count);
    int PayloadLength() const { return length - 1; }

    uint8_t priority = 0;
    uint8_t length = 1; // bytes from the command id on: payload + 1
    uint8_t command = 0;
    uint8_t payload[kMaxPayload] = {};
};
