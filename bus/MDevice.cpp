/*
 * Holds a device's type, hardware code and version state, and formats the version on request from
 * what SetState stored last.
 */
#include "bus/MDevice.h"

#include <cwchar>
#include <iterator>

CMDevice::CMDevice(uint16_t deviceType, uint16_t hardwareCode)
    : m_deviceType(deviceType), m_hardwareCode(hardwareCode) {}

void CMDevice::SetState(bool loaderMode, uint8_t version1, uint8_t version2, uint8_t version3) {
    m_loaderMode = loaderMode;
    m_version[0] = version1;
    m_version[1] = version2;
    m_version[2] = version3;
}

// The reference points to a member that the next call rewrites, so copy the text to keep it.
// Application bytes 1, 2, 3 give "APP:V1.02.03".
const std::wstring& CMDevice::VersionText() {
    wchar_t text[256];
    if (m_loaderMode)
        std::swprintf(text, std::size(text), L"BOOT:V%d.%02d", m_version[0], m_version[1]);
    else
        std::swprintf(text, std::size(text), L"APP:V%d.%02d.%02d", m_version[0], m_version[1], m_version[2]);
    m_text = text;
    return m_text;
}

std::string CMDevice::VersionTextAscii() {
    const std::wstring& text = VersionText();
    return std::string(text.begin(), text.end()); // digits, letters and punctuation only
}

const char* CMDevice::TypeName(uint16_t deviceType) {
    static const char* const kNames[] = {
        "electronic speed controller",
        "flight controller",
        "ECU",
        "display terminal",
        "segment display",
        "ECU extension unit",
        "turbojet RPM board",
        "GPS",
        "electronic speed controller, second kind",
    };
    // The types index the table directly, so its order is fixed; 256, the "none" type, gives an
    // empty name.
    return deviceType < std::size(kNames) ? kNames[deviceType] : "";
}
