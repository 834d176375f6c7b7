#pragma once
#include <cstdint>
#include <string>

// Turns the identity fields the bus decoded into the firmware version text shown for a
// connected device. Short-lived and single-threaded: built, fed and read by one thread.
class CMDevice {
  public:
    // Device types carried in identity byte 1.
    static constexpr uint16_t kTypeSpeedController = 0;
    static constexpr uint16_t kTypeFlightController = 1;
    static constexpr uint16_t kTypeECU = 2;
    static constexpr uint16_t kTypeDisplayTerminal = 3;
    static constexpr uint16_t kTypeSegmentDisplay = 4;
    static constexpr uint16_t kTypeECUExtension = 5;
    static constexpr uint16_t kTypeTurbojetRpmBoard = 6;
    static constexpr uint16_t kTypeGPS = 7;
    static constexpr uint16_t kTypeSpeedController2 = 8;

    CMDevice(uint16_t deviceType, uint16_t hardwareCode);
    virtual ~CMDevice() = default;

    void SetState(bool loaderMode, uint8_t version1, uint8_t version2, uint8_t version3);
    // "BOOT:V%d.%02d" (loader, version bytes 1 and 2) or "APP:V%d.%02d.%02d" (application).
    const std::wstring& VersionText();
    // The same text as plain ASCII, for the command-line tool and logs.
    std::string VersionTextAscii();

    uint16_t DeviceType() const { return m_deviceType; }
    uint16_t HardwareCode() const { return m_hardwareCode; }

    // English name of a device type; empty for a type outside the table.
    static const char* TypeName(uint16_t deviceType);

  private:
    std::wstring m_text;
    uint16_t m_deviceType;
    uint16_t m_hardwareCode;
    bool m_loaderMode = false;
    uint8_t m_version[3] = {0, 0, 0};
};
