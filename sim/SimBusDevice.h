#pragma once
#include "sim/SimBootLoader.h"
#include "sim/SimTrace.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CSimRegisterDevice;

// The identity the device reports in register 0 (all settable).
struct SSimIdentity {
    uint8_t byte0 = 0;                           // identity byte 0
    uint8_t deviceType = 2;                      // ECU
    uint8_t deviceClass = 1;                     // 6 bits; class 1 can be upgraded
    uint16_t hardwareCode = 0x123;               // 12 bits
    std::array<uint8_t, 3> appVersion{2, 3, 14}; // first number 0..30 (31 means "loader")
    bool aFlag = true;                           // byte 9 = 'A'
};

// The device at one bus address (31 by default) of the virtual bus.
//
// Register 0 is the command register: a write of {command, ~command} selects identify (4),
// info (5), enter boot loader (2) or leave boot loader (1); a read answers the identity block
// (10 bytes) after identify and the info block (12 bytes) after info. In loader mode registers
// 1..7 belong to the boot loader; in application mode every register from 1 on is handed to
// the attached application device. Requests for another bus address get no answer.
//
// Threading: Read and Write may be called from any transport thread; one lock serialises them
// and the settings, so the application and the loader see one call at a time. The trace has
// its own lock.
class CSimBusDevice {
  public:
    static constexpr uint8_t kDefaultAddress = 31;
    static constexpr int kIdentityBytes = 10;
    static constexpr int kInfoBytes = 12;
    static constexpr uint8_t kCmdLeaveLoader = 1;
    static constexpr uint8_t kCmdEnterLoader = 2;
    static constexpr uint8_t kCmdIdentify = 4;
    static constexpr uint8_t kCmdInfo = 5;

    CSimBusDevice();
    CSimBusDevice(const CSimBusDevice&) = delete;
    CSimBusDevice& operator=(const CSimBusDevice&) = delete;

    // One exchange as a transport received it. False = no answer (refused write, nothing to
    // read, another address, bad length or register). `out` receives `len` bytes on success.
    bool Write(uint8_t address, uint8_t reg, const uint8_t* data, int len, ESimLink via = ESimLink::Direct);
    bool Read(uint8_t address, uint8_t reg, uint8_t* out, int len, ESimLink via = ESimLink::Direct);

    // Not owned; null = registers 1..15 get no answer in application mode. Calls
    // OnApplicationStart when the device is in application mode.
    void SetApplication(CSimRegisterDevice* application);
    CSimRegisterDevice* Application() const;
    void SetTrace(CSimTrace* trace);
    // Passed on to the boot loader for block losses (may be null).
    void SetFaults(CSimFaults* faults);

    void SetAddress(uint8_t address);
    uint8_t Address() const;
    void SetIdentity(const SSimIdentity& identity);
    SSimIdentity Identity() const;
    void SetInfo(const std::array<uint8_t, kInfoBytes>& info);
    std::array<uint8_t, kInfoBytes> Info() const;
    void SetAFlag(bool on);
    // Flips the 'A' flag after every `identifies` identity reads (0 = never), for tests of the
    // client's flag-change event.
    void SetAFlagToggle(int identifies);

    // Boot loader.
    void SetLoaderOptions(const SSimLoaderOptions& options);
    SSimLoaderOptions LoaderOptions() const;
    bool InLoader() const;
    // Puts the device into (or out of) its loader as the commands would.
    void SetInLoader(bool inLoader);
    std::vector<uint8_t> LoaderImage() const;
    uint32_t LoaderBlocksWritten() const;
    bool SaveLoaderImage(const std::string& path, std::string* error = nullptr) const;
    // When set, the image is saved there each time the loader hands over to the application.
    void SetImageDumpPath(const std::string& path);
    // How often the loader has handed over to a new application.
    int ApplicationStarts() const;

    // The current identity block as read from register 0.
    std::array<uint8_t, kIdentityBytes> IdentityBlock() const;

  private:
    bool WriteLocked(uint8_t reg, const uint8_t* data, int len);
    bool ReadLocked(uint8_t reg, uint8_t* out, int len);
    bool Command(uint8_t command);
    std::array<uint8_t, kIdentityBytes> IdentityBlockLocked() const;
    void LeaveLoaderLocked();
    void Trace(ESimLink via, uint8_t address, uint8_t reg, bool write, const uint8_t* bytes, int len,
               bool answered);

    mutable std::mutex m_lock;
    uint8_t m_address = kDefaultAddress;
    SSimIdentity m_identity;
    std::array<uint8_t, kInfoBytes> m_info{};
    uint8_t m_lastCommand = kCmdIdentify;
    int m_aToggleEvery = 0;
    int m_identifiesSinceToggle = 0;
    bool m_inLoader = false;
    int m_applicationStarts = 0;
    CSimBootLoader m_loader;
    CSimRegisterDevice* m_application = nullptr;
    CSimTrace* m_trace = nullptr;
    std::string m_dumpPath;
};
