/*
 * Checks the texts a device object gives for its version and its type. SetState supplies the mode
 * and three version bytes, from which the wide and ASCII texts are made, while type names come
 * from a static lookup.
 */
#include "bus/MDevice.h"

#include <gtest/gtest.h>

namespace {

struct SVersionCase {
    bool loader;
    uint8_t v1, v2, v3;
    const wchar_t* text;
};

TEST(MDevice, VersionTexts) {
    const SVersionCase cases[] = {
        {true, 1, 5, 0, L"BOOT:V1.05"},
        {true, 1, 5, 99, L"BOOT:V1.05"}, // the third byte is not part of a loader's version
        {false, 2, 3, 14, L"APP:V2.03.14"},
        {false, 0, 0, 0, L"APP:V0.00.00"},
        {false, 31, 100, 255, L"APP:V31.100.255"}, // %02d widens, never cuts
        {true, 255, 255, 255, L"BOOT:V255.255"},
    };
    for (const SVersionCase& c : cases) {
        CMDevice device(2, 0x123);
        device.SetState(c.loader, c.v1, c.v2, c.v3);
        EXPECT_EQ(device.VersionText(), c.text) << c.v1 << "." << c.v2 << "." << c.v3;
    }
}

TEST(MDevice, TextFollowsTheLastState) {
    // One object goes from loader to application, so a text kept from the first state would show.
    CMDevice device(2, 0);
    device.SetState(true, 1, 5, 0);
    EXPECT_EQ(device.VersionTextAscii(), "BOOT:V1.05");
    device.SetState(false, 5, 3, 14);
    EXPECT_EQ(device.VersionTextAscii(), "APP:V5.03.14");
}

TEST(MDevice, DeviceTypeNames) {
    EXPECT_STREQ(CMDevice::TypeName(CMDevice::kTypeECU), "ECU");
    EXPECT_STREQ(CMDevice::TypeName(0), "electronic speed controller");
    EXPECT_STREQ(CMDevice::TypeName(8), "electronic speed controller, second kind");
    EXPECT_STREQ(CMDevice::TypeName(9), "");
    // 256 cut to a byte would be 0 and give the speed controller's name, so the lookup has to use
    // the full number.
    EXPECT_STREQ(CMDevice::TypeName(256), "");
}

} // namespace
