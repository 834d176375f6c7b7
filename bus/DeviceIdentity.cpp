/*
 * Splits the identity block into raw bit fields by walking a width table, then joins the scattered
 * hardware bits and picks the version bytes. The table's order follows the block, while the enum
 * merely names slots in the scratch array.
 */
#include "bus/DeviceIdentity.h"

#include "runtime/MBitStream.h"

namespace {

enum Field {
    kByte0,
    kType,
    kHwHigh,
    kClass,
    kHwMid,
    kVersionOrLoader,
    kUnused,
    kHwLow,
    kByte5,
    kByte6,
    kExtraLow,
    kExtraHigh,
    kByte9,
    kFieldCount
};

// The widths add up to 80 bits, the whole block, so changing one shifts the fields after it.
struct SFieldLayout {
    uint8_t width;
    Field field;
};

// The block in reading order, least significant bit of each byte first.
constexpr SFieldLayout kLayout[] = {
    {8, kByte0},           {8, kType},      {2, kHwHigh}, {6, kClass}, {8, kHwMid},
    {5, kVersionOrLoader}, {1, kUnused},    {2, kHwLow},  {8, kByte5}, {8, kByte6},
    {8, kExtraLow},        {8, kExtraHigh}, {8, kByte9},
};

constexpr uint32_t kLoaderMark = 31;
constexpr uint32_t kAFlagByte = 0x41;

} // namespace

void SDeviceIdentity::Decode(const uint8_t* block) {
    uint32_t v[kFieldCount] = {};
    CMBitStream bits(block, kBlockBytes);
    for (const SFieldLayout& f : kLayout)
        v[f.field] = bits.ReadBits(f.width);

    byte0 = static_cast<uint8_t>(v[kByte0]);
    deviceType = static_cast<uint16_t>(v[kType]);
    deviceClass = static_cast<uint8_t>(v[kClass]);
    // Parts of 2, 8 and 2 bits: 1, 2 and 3 give 1024 + 8 + 3 = 1035.
    hardwareCode = static_cast<uint16_t>(v[kHwHigh] * 1024 + v[kHwMid] * 4 + v[kHwLow]);
    loaderMode = v[kVersionOrLoader] == kLoaderMark;
    aFlag = v[kByte9] == kAFlagByte;
    // 31 is taken as the mark, so an application cannot report it as its first version number.
    if (loaderMode) {
        version[0] = static_cast<uint8_t>(v[kByte5]);
        version[1] = static_cast<uint8_t>(v[kByte6]);
        version[2] = 0;
    } else {
        version[0] = static_cast<uint8_t>(v[kVersionOrLoader]);
        version[1] = static_cast<uint8_t>(v[kByte5]);
        version[2] = static_cast<uint8_t>(v[kByte6]);
    }
}
