#pragma once
#include <cstdint>

// What the firmware upgrade needs from the bus that runs it: register exchanges, a fresh
// identification, the device-present report and the event path, and the identity fields the
// last identification decoded. CDeviceBase provides it; tests substitute a scripted loader.
//
// Threading: called only from the thread that runs the upgrade (the bus connection thread).
class CDeviceUpgradeHost {
  public:
    virtual ~CDeviceUpgradeHost() = default;

    virtual bool ReadRegister(uint8_t reg, uint8_t length, uint8_t* destination) = 0;
    virtual bool WriteRegister(uint8_t reg, uint8_t length, const uint8_t* source, int waitMs) = 0;
    // Identifies the device again; updates LoaderMode and DeviceClass.
    virtual bool Identify() = 0;
    // Reports the device present again (event 1 with value 1).
    virtual int OnDeviceChanged(int present) = 0;
    virtual int RaiseEvent(int code, int value) = 0;

    virtual bool LoaderMode() const = 0;
    virtual uint8_t DeviceClass() const = 0;
    // Whether a link carries the traffic now; a loader that only scripts exchanges has one.
    virtual bool LinkConnected() const { return true; }
};
