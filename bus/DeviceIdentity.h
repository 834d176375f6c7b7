#pragma once
#include <cstdint>

// The fields of the 10-byte identity block a device answers after the identify command.
//
// | Byte | Bits | Field                                                              |
// |------|------|--------------------------------------------------------------------|
// | 0    | 7..0 | identity byte 0                                                    |
// | 1    | 7..0 | device type (the ECU is type 2)                                    |
// | 2    | 7..2 | device class (6 bits); only class 1 can be upgraded                |
// | 2    | 1..0 | hardware code bits 11..10                                          |
// | 3    | 7..0 | hardware code bits 9..2                                            |
// | 4    | 7..6 | hardware code bits 1..0                                            |
// | 4    | 4..0 | 31 = the boot loader runs; otherwise the application's 1st version |
// | 5, 6 |      | loader: 1st and 2nd version; application: 2nd and 3rd version      |
// | 9    | 7..0 | 0x41 ('A') sets the 'A' flag                                       |
struct SDeviceIdentity {
    static constexpr int kBlockBytes = 10;

    uint8_t byte0 = 0;
    uint16_t deviceType = 256; // 256 = none
    uint16_t hardwareCode = 0;
    uint8_t version[3] = {0, 0, 0};
    bool loaderMode = false;
    uint8_t deviceClass = 0;
    bool aFlag = false;

    // Decodes a whole block into this identity.
    void Decode(const uint8_t* block);
    // The rule a decoded identity must pass: byte 0 = 1 is accepted only from class 1.
    bool Accepted() const { return !(byte0 == 1 && deviceClass != 1); }
};
