#pragma once
#include "bus/DeviceUpgradeHost.h"
#include "runtime/MRunFlag.h"

#include <atomic>
#include <cstdint>

class CMBuffer;

// Choices fixed by the device's boot loader rather than by the procedure.
struct SDeviceUpgradeSettings {
    // The two bytes written to loader register 2 to start the erase. They must match the
    // loader of the device; 0x45, 0xBA is what our loaders (and the simulator) accept.
    uint8_t eraseCode[2] = {0x45, 0xBA};
    // Page-status reads answered "busy" (byte 0 not 0) before a paged upgrade gives up.
    int pageStatusPolls = 2000;
    // Times the blocks a loader reports missing are sent again for one page before giving up.
    int pageResends = 50;
};

// The firmware upgrade: switches the device into its boot loader, reads the loader's
// capabilities, erases, writes the image as plain 32-byte blocks or as acknowledged pages,
// switches back to the application, and reports events 3 (start), 5 (progress) and 4 (result).
//
// Images: the last plain block is 0xFF-filled with the image's remaining bytes copied in
// (nothing beyond the image is sent); paged blocks are 0xFF-filled the same way. Refused with
// failure before anything is erased: a plain image of more than 65536 blocks (the block number
// is 16 bits), and a paged loader reporting a block size above 30, more than 32 blocks per page
// (the block mask's width), or zero blocks or a zero block size.
//
// Progress values are raised exactly as counted: whole blocks (plain) or whole pages (paged)
// over the image length, so the last one can exceed 100 when the image length is not a
// multiple of the block size. Consumers clamp for display.
//
// Threading: Run is called on the bus connection thread only and runs synchronously from event
// 3 to event 4. The loader fields are atomics so that other threads may read them meanwhile.
// Every wait sees the owner's running flag: when it clears, the procedure stops at once and
// fails (event 4 with 0), leaving the device where it is.
class CDeviceUpgrade {
  public:
    // Loader registers.
    static constexpr uint8_t kRegCommand = 0;
    static constexpr uint8_t kRegTiming = 1;
    static constexpr uint8_t kRegErase = 2;
    static constexpr uint8_t kRegSelectBlock = 3;
    static constexpr uint8_t kRegBlockData = 4;
    static constexpr uint8_t kRegCapabilities = 5;
    static constexpr uint8_t kRegPage = 6;
    static constexpr uint8_t kRegPagedBlock = 7;

    static constexpr int kPlainBlockBytes = 32;
    static constexpr int kPacketBytes = 32;
    static constexpr uint8_t kMaxPagedBlockSize = 30;
    static constexpr int kMaxPagedBlocks = 32; // bits of the block mask
    static constexpr uint8_t kEraseTimeUnknown = 255;
    static constexpr uint8_t kUpgradeableClass = 1;

    // Where a failed run stopped, so that a message can name the cause.
    enum EFailure {
        kFailNone = 0,
        kFailNotUpgradeable, // a device of another class: not touched
        kFailNoLoader,       // the device did not switch to its boot loader
        kFailCapabilities,   // the loader's capabilities or timing could not be read, or are unusable
        kFailEraseCode,      // the loader refused the erase command (a wrong erase code)
        kFailErase,          // the erase did not finish
        kFailWrite,          // a block, page header or page status exchange failed
        kFailLinkLost,       // the link was down when the procedure gave up
        kFailStopped,        // the owner stopped (program ending)
    };

    CDeviceUpgrade(CDeviceUpgradeHost& host, const CMRunFlag& running);
    CDeviceUpgrade(const CDeviceUpgrade&) = delete;
    CDeviceUpgrade& operator=(const CDeviceUpgrade&) = delete;

    // The whole procedure over `image` (walked with its read cursor from the start). True when
    // the image was written and the loader was asked to hand over.
    bool Run(CMBuffer& image, const SDeviceUpgradeSettings& settings);

    // The steps, public for the bus and for tests.
    bool EnterLoader();
    bool LeaveLoader();
    bool ReadLoaderTiming();
    bool ReadPagedMode();
    bool Erase(const uint8_t eraseCode[2]);
    bool SelectBlock(uint16_t block);
    bool WriteWithRetry(uint8_t reg, const uint8_t* bytes, uint8_t length, int pauseMs);

    bool IsRunning() const { return m_upgradeRunning.load(); }
    uint8_t EraseTime() const { return m_eraseTime.load(); }
    uint8_t BlockDelay() const { return m_blockDelay.load(); }
    bool PagedMode() const { return m_pagedMode.load(); }
    uint8_t PagedBlocks() const { return m_pagedBlocks.load(); }
    uint8_t PagedBlockSize() const { return m_pagedBlockSize.load(); }
    // The last run's cause of failure (kFailNone after a success) and the progress it had
    // reached, 0..100.
    EFailure LastFailure() const { return m_failure.load(); }
    int LastPercent() const { return m_percent.load(); }

  private:
    bool WritePlain(CMBuffer& image, const SDeviceUpgradeSettings& settings);
    bool WritePaged(CMBuffer& image, const SDeviceUpgradeSettings& settings);
    bool SendPageHeader(const uint8_t header[8]);
    bool PollPageStatus(uint32_t& missing, int pollLimit);
    // A wait that ends early (false) when the owner stops.
    bool Pause(uint32_t ms);
    void Progress(int value);
    // Notes the first cause of a failure (later steps that fail because of it do not replace it).
    void Fail(EFailure failure);

    CDeviceUpgradeHost& m_host;
    const CMRunFlag& m_running;
    std::atomic<bool> m_upgradeRunning{false};
    std::atomic<uint8_t> m_eraseTime{0};
    std::atomic<uint8_t> m_blockDelay{0};
    std::atomic<bool> m_pagedMode{false};
    std::atomic<uint8_t> m_pagedBlocks{0};
    std::atomic<uint8_t> m_pagedBlockSize{0};
    std::atomic<EFailure> m_failure{kFailNone};
    std::atomic<int> m_percent{0};
};
