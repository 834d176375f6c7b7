#pragma once
#include <cstdint>

// One device-bus request as every link carries it: a read or write of 1..32 bytes of one
// register (0..15) of the device at a bus address (0..31).
struct SBusRequest {
    static constexpr uint8_t kMaxLength = 32;
    static constexpr uint8_t kMaxRegister = 15;
    static constexpr uint8_t kMaxBusAddress = 31;

    uint8_t busAddress = 31;
    uint8_t reg = 0;
    bool write = false;
    uint8_t length = 1;         // 1..32
    uint8_t data[kMaxLength]{}; // write: the bytes to write
};
