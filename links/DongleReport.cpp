/*
 * Packs bus requests into the dongle's fixed-size payload, unpacks them again for the device side,
 * and fills answer buffers. The methods keep no state, and bytes left unused are zero.
 */
#include "links/DongleReport.h"

#include <cstring>

namespace {
// Byte 1 of the request, least significant bit first: 3 zero bits, the register, the direction.
constexpr uint8_t kRegisterShift = 3;
constexpr uint8_t kWriteBit = 0x80;
} // namespace

void CDongleReport::BuildRequest(const SBusRequest& request, uint8_t* payload) {
    std::memset(payload, 0, kRequestBytes);
    payload[0] = request.busAddress;
    // A write to register 5 gives 0x28 | 0x80 = 0xA8; a read of it gives 0x28.
    payload[1] =
        static_cast<uint8_t>(((request.reg & 0x0F) << kRegisterShift) | (request.write ? kWriteBit : 0));
    payload[2] = static_cast<uint8_t>(request.length - 1);
    if (request.write)
        std::memcpy(payload + kRequestDataByte, request.data, request.length);
}

bool CDongleReport::ParseRequest(const uint8_t* payload, size_t length, SBusRequest& request) {
    // Byte 2 holds the length less one, so with a maximum of 32 the largest accepted value is 31.
    if (length < static_cast<size_t>(kRequestBytes) || payload[2] >= SBusRequest::kMaxLength ||
        (payload[1] & 0x07) != 0)
        return false;
    SBusRequest r;
    r.busAddress = payload[0];
    r.write = (payload[1] & kWriteBit) != 0;
    r.reg = static_cast<uint8_t>((payload[1] >> kRegisterShift) & 0x0F);
    r.length = static_cast<uint8_t>(payload[2] + 1);
    if (r.write)
        std::memcpy(r.data, payload + kRequestDataByte, r.length);
    request = r;
    return true;
}

void CDongleReport::BuildAnswer(uint8_t status, const uint8_t* data, uint8_t dataLength, uint8_t* answer,
                                size_t length) {
    std::memset(answer, 0, length);
    if (length == 0)
        return;
    answer[kAnswerStatusByte] = status;
    // Copying stops at the shorter of the data and the room left: a 34-byte buffer takes at most
    // 32 bytes.
    for (size_t i = 0; data && i < dataLength && kAnswerDataByte + i < length; ++i)
        answer[kAnswerDataByte + i] = data[i];
}
