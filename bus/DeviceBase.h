#pragma once
#include "bus/BusEvent.h"
#include "bus/DeviceIdentity.h"
#include "bus/DeviceUpgrade.h"
#include "links/DeviceLinkHID.h"
#include "links/DeviceLinkSocket.h"
#include "links/DeviceLinkUart.h"
#include "runtime/MBuffer.h"
#include "runtime/MRunFlag.h"
#include "runtime/MSemaphore.h"
#include "runtime/MThread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// How a CDeviceBase is put together. Default-constructed it is the production bus: all three
// links search for their device (dongle, serial adapter, local TCP server on 127.0.0.1:8987)
// and the first one up carries the traffic. Tests and the command-line tool disable links
// (`enabled = false`), point them elsewhere (a socket port, a serial port path) or hand the
// dongle link a substitute HID backend.
struct SDeviceBaseOptions {
    SLinkHIDOptions hid;       // link kind 0
    SLinkUartOptions uart;     // link kind 2
    SLinkSocketOptions socket; // link kind 1
    SDeviceUpgradeSettings upgrade;
};

// The device bus: the three links in one object, the device at one bus address, register reads
// and writes of up to 32 bytes, identification and watching of the device on the connection
// thread, the firmware upgrade, and numbered events (BusEvent.h) to callbacks.
//
// Threading:
// - The connection thread identifies, reads the info block, watches the device and runs the
//   upgrade; it raises events 1, 3, 4, 5 and 6. The links' threads call OnLinkChanged and
//   raise events 0 and 1. Any thread may call ReadRegister and WriteRegister (each link
//   serialises its own exchanges); callers that need a write and the following read to stay
//   together take their own lock around the pair (the bus lock serves Identify and ReadInfo).
// - Link and device transitions (OnLinkChanged, OnDeviceChanged) are ordered by one
//   transition lock held while their events 0 and 1 are delivered, so the events of one
//   transition never interleave with another's, and the connection thread reports a device
//   present (and stores a fresh identity) only while the link is still up. Callbacks for events
//   0 and 1 must therefore not report a link or device change themselves.
// - Events are delivered synchronously on the raising thread: first the callback registered
//   for the current device type, then the main callback. A callback may block (the ECU client
//   holds the connection thread on event 3 until its own traffic has stopped). Once
//   destruction has begun, no event is delivered.
// - Identity fields, flags and the link kind are atomics; GetIdentity returns a consistent
//   copy of the last decoded identity block. The sink tables are guarded by their own lock.
class CDeviceBase : public CDeviceLinkHID, public CDeviceLinkUart, public CDeviceLinkSocket {
  public:
    static constexpr int kLinkHID = 0;
    static constexpr int kLinkSocket = 1;
    static constexpr int kLinkUart = 2;
    static constexpr int kLinkNone = 10;

    static constexpr uint16_t kNoDeviceType = 256;
    static constexpr uint8_t kDefaultBusAddress = 31;
    static constexpr uint8_t kMaxBusAddress = 31;
    static constexpr int kInfoBytes = 12;
    // Failed identifications in a row that lose a device that has answered in the watch loop;
    // before its first answer there it takes kFirstLossLimit.
    static constexpr int kLossLimit = 10;
    static constexpr int kFirstLossLimit = 20;

    CDeviceBase();
    explicit CDeviceBase(const SDeviceBaseOptions& options);
    // Stops the connection thread and the links' threads (joined), without raising events.
    ~CDeviceBase();
    CDeviceBase(const CDeviceBase&) = delete;
    CDeviceBase& operator=(const CDeviceBase&) = delete;

    // Starts the connection thread, then the links' threads (dongle, serial, socket). Once.
    void Start();

    void SetMainSink(DeviceEventFn callback, void* context);
    // Registers the callback for a device type (taken modulo 256). Always true.
    bool SetEventSink(DeviceEventFn callback, void* context, int deviceType);
    // False (address kept) above 31.
    bool SetBusAddress(uint8_t address);
    uint8_t BusAddress() const { return m_busAddress.load(); }

    // One exchange on the link that carries the traffic; false with no link kind, on a link
    // that is not up, and for a length outside 1..32. Neither retries nor takes the bus lock.
    bool ReadRegister(uint8_t reg, uint8_t length, uint8_t* destination);
    bool WriteRegister(uint8_t reg, uint8_t length, const uint8_t* source, int waitMs);
    // As ReadRegister, but the serial link sends the request once only: for registers whose
    // every read hands out new data, so that a lost answer is seen as lost.
    bool ReadRegisterOnce(uint8_t reg, uint8_t length, uint8_t* destination);

    // Type callback (for the current device type) first, then the main callback, whose result
    // is returned (0 without one).
    int RaiseEvent(int code, int value);
    // The dongle's successful requests in the last second on link kind 0; 1 otherwise.
    int GetTrafficRate();
    // Stores a copy of the image for the connection thread's next turn. False, changing
    // nothing, without link, without device, for size 0, and while an upgrade is running.
    bool RequestUpgrade(const uint8_t* image, int size);

    // Identify command and 10-byte identity block; fields are updated even when the block
    // fails the byte-0 rule (then false). An answer that arrives after the link has reported
    // down is dropped (false), so a lost device's type does not come back.
    bool Identify();
    // Info command and 12-byte info block.
    bool ReadInfo();

    // A link's report, for all three links. 0 = refused or nothing changed.
    int OnLinkChanged(int connected, int linkKind) override;
    virtual int OnDeviceChanged(int present);

    // Identity, as last decoded.
    SDeviceIdentity GetIdentity() const;
    uint8_t IdentityByte0() const { return m_byte0.load(); }
    uint16_t DeviceType() const { return m_deviceType.load(); }
    uint16_t HardwareCode() const { return m_hardwareCode.load(); }
    std::array<uint8_t, 3> VersionBytes() const;
    bool LoaderMode() const { return m_loaderMode.load(); }
    uint8_t DeviceClass() const { return m_deviceClass.load(); }
    bool AFlag() const { return m_aFlag.load(); }
    std::array<uint8_t, kInfoBytes> InfoBlock() const;

    bool IsLinkConnected() const { return m_linkConnected.load(); }
    bool IsDevicePresent() const { return m_devicePresent.load(); }
    bool IsUpgradeRunning() const { return m_upgrade.IsRunning(); }
    bool IsUpgradeRequested() const { return m_upgradeRequested.load(); }
    int LinkKind() const { return m_linkKind.load(); }
    // While no link is up: why a device node that is there could not be opened (node and
    // reason, e.g. permission denied, with a pointer to the udev rules); "" when no problem is
    // known. Any thread; the app's status line and the command-line tool show it.
    std::string LinkProblem() const;

    // Loader fields read by the upgrade.
    uint8_t EraseTime() const { return m_upgrade.EraseTime(); }
    uint8_t BlockDelay() const { return m_upgrade.BlockDelay(); }
    bool PagedMode() const { return m_upgrade.PagedMode(); }
    uint8_t PagedBlocks() const { return m_upgrade.PagedBlocks(); }
    uint8_t PagedBlockSize() const { return m_upgrade.PagedBlockSize(); }
    // Why the last upgrade failed and how far it got (any thread; meaningful after event 4).
    CDeviceUpgrade::EFailure UpgradeFailure() const { return m_upgrade.LastFailure(); }
    int UpgradePercent() const { return m_upgrade.LastPercent(); }

    // Settings of the next upgrade (the erase code must match the device's loader).
    SDeviceUpgradeSettings GetUpgradeSettings() const;
    void SetUpgradeSettings(const SDeviceUpgradeSettings& settings);
    void SetEraseCode(uint8_t first, uint8_t second);

  private:
    class CUpgradeHost;

    static void ConnectionEntry(void* self);
    void ConnectionLoop();
    // The watch loop of a present device; false when the thread is to end.
    bool WatchDevice();
    void RunRequestedUpgrade();
    int DeviceChangedLocked(int present);
    // OnDeviceChanged(1), unless the link has gone down meanwhile; false then.
    bool ReportPresentIfLinked();
    // A wait that ends early (false) when the bus stops.
    bool Pause(uint32_t ms);

    std::atomic<uint8_t> m_busAddress{kDefaultBusAddress};
    std::atomic<uint8_t> m_byte0{0};
    std::atomic<uint16_t> m_deviceType{kNoDeviceType};
    std::atomic<uint16_t> m_hardwareCode{0};
    std::atomic<uint8_t> m_version[3] = {0, 0, 0};
    std::atomic<bool> m_loaderMode{false};
    std::atomic<uint8_t> m_deviceClass{0};
    std::atomic<bool> m_aFlag{false};
    std::atomic<bool> m_linkConnected{false};
    std::atomic<bool> m_devicePresent{false};
    std::atomic<bool> m_upgradeRequested{false};
    CMRunFlag m_running{true};
    std::atomic<bool> m_started{false};
    std::atomic<int> m_linkKind{kLinkNone};

    mutable std::mutex m_identityLock; // the decoded identity and the info block
    SDeviceIdentity m_identity;
    uint8_t m_info[kInfoBytes] = {};

    std::mutex m_transitionLock; // link and device transitions with their events
    CMSemaphore m_busLock;       // identify and info exchanges

    std::mutex m_imageLock; // m_image and m_upgradeBusy; the running upgrade owns the image
    CMBuffer m_image;
    bool m_upgradeBusy = false;
    mutable std::mutex m_settingsLock;
    SDeviceUpgradeSettings m_upgradeSettings;

    std::unique_ptr<CUpgradeHost> m_upgradeHost;
    CDeviceUpgrade m_upgrade;

    mutable std::mutex m_sinkLock;
    DeviceEventFn m_sinks[256] = {};
    void* m_sinkContexts[256] = {};
    DeviceEventFn m_mainSink = nullptr;
    void* m_mainContext = nullptr;

    CMThread m_thread; // last: it is stopped first and everything above outlives it
};
