#pragma once
#include <cstdint>
#include <cstring>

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

    // The caller has checked 1 <= length <= kMaxLength.
    static SBusRequest ForRead(uint8_t busAddress, uint8_t reg, uint8_t length) {
        SBusRequest r;
        r.busAddress = busAddress;
        r.reg = reg;
        r.length = length;
        return r;
    }
    static SBusRequest ForWrite(uint8_t busAddress, uint8_t reg, uint8_t length, const uint8_t* source) {
        SBusRequest r = ForRead(busAddress, reg, length);
        r.write = true;
        std::memcpy(r.data, source, length);
        return r;
    }
};
