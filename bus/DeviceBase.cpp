#include "bus/DeviceBase.h"

#include "runtime/DelayMs.h"

#include <cstring>

namespace {

// In both commands the two bytes add up to 255 (4 + 251, 5 + 250). They are written to register 0,
// and the answer is read back from the same register.
const uint8_t kIdentifyCommand[2] = {4, 251};
const uint8_t kInfoCommand[2] = {5, 250};
constexpr uint8_t kRegCommand = 0;

} // namespace

// The bus as the upgrade sees it.
class CDeviceBase::CUpgradeHost : public CDeviceUpgradeHost {
  public:
    explicit CUpgradeHost(CDeviceBase& bus) : m_bus(bus) {}
    bool ReadRegister(uint8_t reg, uint8_t length, uint8_t* destination) override {
        return m_bus.ReadRegister(reg, length, destination);
    }
    bool WriteRegister(uint8_t reg, uint8_t length, const uint8_t* source, int waitMs) override {
        return m_bus.WriteRegister(reg, length, source, waitMs);
    }
    bool Identify() override { return m_bus.Identify(); }
    int OnDeviceChanged(int present) override {
        return present ? (m_bus.ReportPresentIfLinked() ? 1 : 0) : m_bus.OnDeviceChanged(0);
    }
    int RaiseEvent(int code, int value) override { return m_bus.RaiseEvent(code, value); }
    bool LoaderMode() const override { return m_bus.LoaderMode(); }
    uint8_t DeviceClass() const override { return m_bus.DeviceClass(); }
    bool LinkConnected() const override { return m_bus.IsLinkConnected(); }

  private:
    CDeviceBase& m_bus;
};

CDeviceBase::CDeviceBase() : CDeviceBase(SDeviceBaseOptions()) {}

CDeviceBase::CDeviceBase(const SDeviceBaseOptions& options)
    : CDeviceLinkHID(options.hid), CDeviceLinkUart(options.uart), CDeviceLinkSocket(options.socket),
      m_upgradeSettings(options.upgrade), m_upgradeHost(std::make_unique<CUpgradeHost>(*this)),
      m_upgrade(*m_upgradeHost, m_running) {
    // One count makes the semaphore a mutex: Identify and ReadInfo each hold it across their write
    // and the read that follows, so neither can fetch the other's answer from register 0.
    m_busLock.Create(1);
}

CDeviceBase::~CDeviceBase() {
    // Stop joins instead of waiting out a grace period; every wait of the thread sees the flag.
    m_running = false;
    m_thread.Stop();
    // The links report to this object, so their threads end before it goes.
    CDeviceLinkSocket::StopThreads();
    CDeviceLinkUart::StopThreads();
    CDeviceLinkHID::StopThreads();
    // Only now, with the threads ended, can nothing be walking the image or holding the bus lock.
    m_image.Free();
    m_busLock.Close();
}

void CDeviceBase::Start() {
    if (m_started.exchange(true))
        return;
    m_thread.Start(&CDeviceBase::ConnectionEntry, this, "jv-identity");
    CDeviceLinkHID::StartThreads();
    CDeviceLinkUart::StartThreads();
    CDeviceLinkSocket::StartThreads();
}

void CDeviceBase::SetMainSink(DeviceEventFn callback, void* context) {
    std::lock_guard<std::mutex> lock(m_sinkLock);
    m_mainSink = callback;
    m_mainContext = context;
}

bool CDeviceBase::SetEventSink(DeviceEventFn callback, void* context, int deviceType) {
    // The mask keeps the index inside the 256 slots: 257 lands in slot 1 and -1 in slot 255. A
    // null callback empties the slot.
    const int slot = deviceType & 0xFF;
    std::lock_guard<std::mutex> lock(m_sinkLock);
    m_sinks[slot] = callback;
    m_sinkContexts[slot] = context;
    return true;
}

bool CDeviceBase::SetBusAddress(uint8_t address) {
    if (address > kMaxBusAddress)
        return false;
    m_busAddress = address;
    return true;
}

bool CDeviceBase::ReadRegister(uint8_t reg, uint8_t length, uint8_t* destination) {
    const uint8_t address = m_busAddress;
    // The kind is still kLinkNone until the first link comes up, which leads to the default case.
    // It is kept when a link goes down, so later calls still reach that link and depend on its own
    // answer.
    switch (m_linkKind.load()) {
    case kLinkHID:
        return CDeviceLinkHID::Read(address, reg, length, destination) == CDeviceLinkHID::kResultOk;
    case kLinkSocket:
        return CDeviceLinkSocket::Read(address, reg, length, destination);
    case kLinkUart:
        return CDeviceLinkUart::Read(address, reg, length, destination);
    default:
        return false;
    }
}

bool CDeviceBase::ReadRegisterOnce(uint8_t reg, uint8_t length, uint8_t* destination) {
    if (m_linkKind.load() == kLinkUart)
        return CDeviceLinkUart::ReadOnce(m_busAddress, reg, length, destination);
    return ReadRegister(reg, length, destination);
}

bool CDeviceBase::WriteRegister(uint8_t reg, uint8_t length, const uint8_t* source, int waitMs) {
    constexpr int kSocketWaitMs = 3; // the socket link ignores it
    const uint8_t address = m_busAddress;
    switch (m_linkKind.load()) {
    case kLinkHID:
        return CDeviceLinkHID::Write(address, reg, length, source, waitMs) == CDeviceLinkHID::kResultOk;
    case kLinkSocket:
        return CDeviceLinkSocket::Write(address, reg, length, source, kSocketWaitMs);
    case kLinkUart:
        return CDeviceLinkUart::Write(address, reg, length, source, waitMs);
    default:
        return false;
    }
}

int CDeviceBase::RaiseEvent(int code, int value) {
    if (!m_running)
        return 0;
    DeviceEventFn typeSink = nullptr;
    void* typeContext = nullptr;
    DeviceEventFn mainSink;
    void* mainContext;
    {
        // The callbacks are copied under the lock but called after it is released, so a callback
        // may register sinks without deadlocking. A call already under way can therefore still use
        // a callback that has just been replaced, and its context must stay valid that long.
        std::lock_guard<std::mutex> lock(m_sinkLock);
        const uint16_t type = m_deviceType;
        // kNoDeviceType is 256, one past the last slot, so this test is also the bounds check.
        if (type < kNoDeviceType) {
            typeSink = m_sinks[type];
            typeContext = m_sinkContexts[type];
        }
        mainSink = m_mainSink;
        mainContext = m_mainContext;
    }
    if (typeSink)
        typeSink(code, value, typeContext);
    return mainSink ? mainSink(code, value, mainContext) : 0;
}

int CDeviceBase::GetTrafficRate() {
    return m_linkKind == kLinkHID ? CDeviceLinkHID::RequestsPerSecond() : 1;
}

std::string CDeviceBase::LinkProblem() const {
    if (m_linkConnected)
        return {};
    std::string text;
    // The serial problem comes first, and "; " is added only between two texts.
    for (const std::string& p : {CDeviceLinkUart::OpenProblem(), CDeviceLinkHID::OpenProblem()})
        if (!p.empty())
            text += (text.empty() ? "" : "; ") + p;
    return text;
}

bool CDeviceBase::RequestUpgrade(const uint8_t* image, int size) {
    if (!m_linkConnected || !m_devicePresent || size <= 0 || !image)
        return false;
    std::lock_guard<std::mutex> lock(m_imageLock);
    // The running upgrade walks the buffer; replacing it now would pull it from under it.
    if (m_upgradeBusy)
        return false;
    m_image.Free();
    // A request made before the connection thread has picked up the previous one replaces its
    // image; only the newest is run.
    m_image.Append(image, size);
    m_upgradeRequested = true;
    return true;
}

// The bus lock is released before the transition lock is taken. Callbacks for events 0 and 1 run
// with the transition lock held, so calling this from one of them would deadlock.
bool CDeviceBase::Identify() {
    if (!m_busLock.Wait(-1))
        return false;
    uint8_t block[SDeviceIdentity::kBlockBytes] = {};
    const bool ok = WriteRegister(kRegCommand, 2, kIdentifyCommand, 0) &&
                    ReadRegister(kRegCommand, SDeviceIdentity::kBlockBytes, block);
    m_busLock.Release();
    if (!ok)
        return false;

    SDeviceIdentity id;
    id.Decode(block);
    {
        // An answer that crossed the link's down report belongs to a device already reported
        // lost; storing it would bring back the device type of the device that went away.
        std::lock_guard<std::mutex> transition(m_transitionLock);
        if (!m_linkConnected)
            return false;
        std::lock_guard<std::mutex> lock(m_identityLock);
        m_identity = id;
        m_byte0 = id.byte0;
        m_deviceType = id.deviceType;
        m_hardwareCode = id.hardwareCode;
        for (int i = 0; i < 3; ++i)
            m_version[i] = id.version[i];
        m_loaderMode = id.loaderMode;
        m_deviceClass = id.deviceClass;
        m_aFlag = id.aFlag;
    }
    return id.Accepted();
}

bool CDeviceBase::ReadInfo() {
    constexpr int kInfoWaitMs = 3;
    if (!m_busLock.Wait(-1))
        return false;
    // Reading into a local block leaves the previous info untouched when the exchange fails.
    uint8_t info[kInfoBytes] = {};
    const bool ok = WriteRegister(kRegCommand, 2, kInfoCommand, kInfoWaitMs) &&
                    ReadRegister(kRegCommand, kInfoBytes, info);
    m_busLock.Release();
    if (ok) {
        std::lock_guard<std::mutex> lock(m_identityLock);
        std::memcpy(m_info, info, sizeof m_info);
    }
    return ok;
}

int CDeviceBase::OnLinkChanged(int connected, int linkKind) {
    const bool up = connected != 0;
    const int kind = linkKind & 0xFF;
    std::lock_guard<std::mutex> lock(m_transitionLock);
    // With the socket link (1) up, an up report from the serial link (2) ends here because nothing
    // changes, and its down report ends at the next test because the kinds differ.
    if (up == m_linkConnected)
        return 0;
    // While one link carries the traffic, the others' reports are refused.
    if (m_linkConnected && kind != m_linkKind)
        return 0;
    m_linkConnected = up;
    m_linkKind = kind;
    // The connection thread may start identifying at once, but it needs the transition lock to
    // store the result, so its device event cannot overtake the link event raised below.
    m_running.Notify();
    RaiseEvent(BusEvent::kLink, up ? 1 : 0);
    if (!up && m_devicePresent)
        DeviceChangedLocked(0);
    return 1;
}

// Link loss, the watch loop and ReportPresentIfLinked call DeviceChangedLocked directly, so an
// override of this method does not see those changes.
int CDeviceBase::OnDeviceChanged(int present) {
    std::lock_guard<std::mutex> lock(m_transitionLock);
    return DeviceChangedLocked(present);
}

bool CDeviceBase::ReportPresentIfLinked() {
    std::lock_guard<std::mutex> lock(m_transitionLock);
    // A link that went down meanwhile has already reported; the device is not there.
    if (!m_linkConnected)
        return false;
    DeviceChangedLocked(1);
    return true;
}

// The caller must hold m_transitionLock. Either direction cancels a pending upgrade request and
// clears the 'A' flag, and m_devicePresent is set before the event so that callbacks read the new
// state.
int CDeviceBase::DeviceChangedLocked(int present) {
    m_devicePresent = present != 0;
    m_upgradeRequested = false;
    m_aFlag = false;
    if (present)
        return RaiseEvent(BusEvent::kDevice, 1);
    // Still delivered to the sink of the device type that went away.
    const int result = RaiseEvent(BusEvent::kDevice, 0);
    m_deviceType = kNoDeviceType;
    {
        std::lock_guard<std::mutex> lock(m_identityLock);
        m_identity.deviceType = kNoDeviceType;
    }
    return result;
}

SDeviceIdentity CDeviceBase::GetIdentity() const {
    std::lock_guard<std::mutex> lock(m_identityLock);
    SDeviceIdentity id = m_identity;
    // DeviceChangedLocked clears only the atomic flag, so the one in the stored block may be out
    // of date.
    id.aFlag = m_aFlag;
    return id;
}

std::array<uint8_t, 3> CDeviceBase::VersionBytes() const {
    // Taken from the stored identity rather than the m_version atomics, so that all three bytes
    // come from the same block.
    std::lock_guard<std::mutex> lock(m_identityLock);
    return {m_identity.version[0], m_identity.version[1], m_identity.version[2]};
}

std::array<uint8_t, CDeviceBase::kInfoBytes> CDeviceBase::InfoBlock() const {
    std::array<uint8_t, kInfoBytes> info;
    std::lock_guard<std::mutex> lock(m_identityLock);
    std::memcpy(info.data(), m_info, sizeof m_info);
    return info;
}

SDeviceUpgradeSettings CDeviceBase::GetUpgradeSettings() const {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    return m_upgradeSettings;
}

void CDeviceBase::SetUpgradeSettings(const SDeviceUpgradeSettings& settings) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_upgradeSettings = settings;
}

void CDeviceBase::SetEraseCode(uint8_t first, uint8_t second) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_upgradeSettings.eraseCode[0] = first;
    m_upgradeSettings.eraseCode[1] = second;
}

bool CDeviceBase::Pause(uint32_t ms) {
    return DelayMsWhile(ms, m_running);
}

void CDeviceBase::ConnectionEntry(void* self) {
    static_cast<CDeviceBase*>(self)->ConnectionLoop();
}

void CDeviceBase::ConnectionLoop() {
    constexpr uint32_t kLinkWaitMs = 1000; // one wait for a link; OnLinkChanged wakes it at once
    constexpr uint32_t kRetryMs = 50;
    while (m_running) {
        if (!m_running.WaitFor(kLinkWaitMs, [this] { return m_linkConnected.load(); }))
            continue;
        if (!m_running)
            break;
        if (!Identify() || !ReadInfo()) {
            Pause(kRetryMs);
            continue;
        }
        if (!ReportPresentIfLinked())
            continue;
        // True means the device is gone, and the loop starts over with a new identification; false
        // means the bus is stopping.
        if (!WatchDevice())
            break;
    }
}

bool CDeviceBase::WatchDevice() {
    constexpr uint32_t kMissMs = 25;
    constexpr uint32_t kWatchMs = 100;
    // Matches the cleared flag of a newly reported device, so one whose first answer has the flag
    // set raises event 6 straight away.
    bool previousA = false;
    int budget = kFirstLossLimit;
    while (m_running) {
        if (!Identify()) {
            // The first budget of 20 allows 20 misses with 25 ms pauses, about 500 ms plus the
            // exchanges. After any accepted answer it is 10, about 250 ms.
            --budget;
            Pause(kMissMs);
            if (budget > 0)
                continue;
            std::lock_guard<std::mutex> lock(m_transitionLock);
            // A link that went down has already reported the loss, and checking under the
            // transition lock keeps it from being reported twice.
            if (m_devicePresent) {
                if (!m_running)
                    return false;
                DeviceChangedLocked(0);
            }
            return true;
        }
        const bool a = m_aFlag;
        if (a != previousA) {
            previousA = a;
            RaiseEvent(BusEvent::kAFlag, 1);
        }
        budget = kLossLimit;
        if (!Pause(kWatchMs))
            return false;
        if (m_upgradeRequested)
            RunRequestedUpgrade();
        // Catches a link that dropped and came back between two polls: the device was reported
        // lost, so it has to be identified and announced again although it still answers.
        if (!m_devicePresent)
            return true;
    }
    return false;
}

void CDeviceBase::RunRequestedUpgrade() {
    {
        std::lock_guard<std::mutex> lock(m_imageLock);
        // The busy flag guards the image during the run in place of the lock, so RequestUpgrade
        // can refuse at once instead of blocking until the upgrade ends.
        m_upgradeBusy = true;
    }
    // The settings are copied at this point, so changes made during the run apply to the next
    // upgrade.
    m_upgrade.Run(m_image, GetUpgradeSettings());
    std::lock_guard<std::mutex> lock(m_imageLock);
    // Request, busy flag and image are cleared under one lock, so a new request is either refused
    // before this or stored whole after it.
    m_upgradeRequested = false;
    m_upgradeBusy = false;
    m_image.Free();
}
