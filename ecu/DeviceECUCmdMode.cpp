/*
 * Holds one staged command in a fixed buffer, with a length that counts the command id too.
 */
#include "ecu/DeviceECUCmdMode.h"

#include <cstring>

CDeviceECUCmdMode::CDeviceECUCmdMode(uint8_t priority_, uint8_t command_, const uint8_t* payload_, int count)
    : priority(priority_), command(command_) {
    SetPayload(payload_, count);
}

void CDeviceECUCmdMode::SetPayload(const uint8_t* data, int count) {
    if (count < 0 || !data)
        count = 0;
    if (count > kMaxPayload)
        count = kMaxPayload;
    // Clears the whole buffer so a shorter payload leaves no bytes of the previous one behind it.
    std::memset(payload, 0, sizeof payload);
    if (count > 0)
        std::memcpy(payload, data, static_cast<size_t>(count));
    length = static_cast<uint8_t>(count + 1);
}
