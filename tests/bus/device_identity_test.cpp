/*
 * Decodes hand-made ten-byte identity blocks and compares each decoded field with the value its
 * bits should give. One table drives the single test: a row holds the block, the expected fields
 * in the order of SIdentityCase, and whether the identity is accepted. Each row decodes into an
 * object of its own, so rows can be added or moved without touching the others.
 */
#include "bus/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct SIdentityCase {
    const char* name;
    std::array<uint8_t, 10> block;
    uint8_t byte0;
    uint16_t type;
    uint8_t deviceClass;
    uint16_t hardwareCode;
    bool loader;
    std::array<uint8_t, 3> version;
    bool aFlag;
    bool accepted;
};

TEST(DeviceIdentity, DecodesTheBlock) {
    // Fields share bytes, so the rows fix where each one is cut. With bytes 2 to 4 as FB FF C2,
    // the class is FB >> 2 = 62, and the 12-bit hardware code joins the low two bits of FB, all of
    // FF and the top two bits of C2 to 0xFFF. The low five bits of C2 give version 2. When those
    // bits are 1F, the version comes from bytes 5 and 6 and its third part is 0.
    const SIdentityCase cases[] = {
        {"application 5.x.y, hardware bits 1..0 = 1",
         {0, 2, 0x04, 0x00, 0x45, 7, 9, 0, 0, 0},
         0,
         2,
         1,
         1,
         false,
         {5, 7, 9},
         false,
         true},
        {"loader: low five bits of byte 4 all ones",
         {0, 2, 0x04, 0x00, 0x5F, 1, 5, 0x34, 0x12, 0},
         0,
         2,
         1,
         1,
         true,
         {1, 5, 0},
         false,
         true},
        {"hardware code from all three bytes",
         {0, 3, 0xFB, 0xFF, 0xC2, 0, 0, 0, 0, 0},
         0,
         3,
         62,
         0xFFF,
         false,
         {2, 0, 0},
         false,
         true},
        {"bit 5 of byte 4 is not part of anything",
         {0, 2, 0x04, 0x00, 0x20, 1, 2, 0, 0, 0},
         0,
         2,
         1,
         0,
         false,
         {0, 1, 2},
         false,
         true},
        {"'A' in byte 9", {0, 2, 0x04, 0, 0x01, 0, 0, 0, 0, 0x41}, 0, 2, 1, 0, false, {1, 0, 0}, true, true},
        {"byte 9 other than 'A'",
         {0, 2, 0x04, 0, 0x01, 0, 0, 0, 0, 0x61},
         0,
         2,
         1,
         0,
         false,
         {1, 0, 0},
         false,
         true},
        {"byte 0 = 1 from class 2 fails",
         {1, 2, 0x08, 0, 0x01, 0, 0, 0, 0, 0},
         1,
         2,
         2,
         0,
         false,
         {1, 0, 0},
         false,
         false},
        {"byte 0 = 1 from class 1 passes",
         {1, 2, 0x04, 0, 0x01, 0, 0, 0, 0, 0},
         1,
         2,
         1,
         0,
         false,
         {1, 0, 0},
         false,
         true},
        {"byte 0 = 2 from class 2 passes",
         {2, 2, 0x08, 0, 0x01, 0, 0, 0, 0, 0},
         2,
         2,
         2,
         0,
         false,
         {1, 0, 0},
         false,
         true},
        {"device type 255", {0, 255, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 255, 0, 0, false, {0, 0, 0}, false, true},
    };
    for (const SIdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        SDeviceIdentity id;
        id.Decode(c.block.data());
        EXPECT_EQ(id.byte0, c.byte0);
        EXPECT_EQ(id.deviceType, c.type);
        EXPECT_EQ(id.deviceClass, c.deviceClass);
        EXPECT_EQ(id.hardwareCode, c.hardwareCode);
        EXPECT_EQ(id.loaderMode, c.loader);
        EXPECT_EQ(id.version[0], c.version[0]);
        EXPECT_EQ(id.version[1], c.version[1]);
        EXPECT_EQ(id.version[2], c.version[2]);
        EXPECT_EQ(id.aFlag, c.aFlag);
        // Acceptance depends on byte 0 and the class together: class 2 fails with byte 0 = 1 but
        // passes with 2, and class 1 passes with 1.
        EXPECT_EQ(id.Accepted(), c.accepted);
    }
}

} // namespace
