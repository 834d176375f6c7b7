/*
 * Answers register reads and writes for one bus address. Write and Read check the request, take
 * m_lock, dispatch by register and mode through WriteLocked or ReadLocked, and record the exchange
 * once the lock is free again. Register 0 is served here: commands change m_inLoader and
 * m_lastCommand, and later reads pick the identity or info block from them. Other registers go to
 * the boot loader or the attached application. Both run with m_lock held, which is not recursive,
 * so they must not call back into the public methods here.
 */
#include "sim/SimBusDevice.h"

#include "runtime/MBitStream.h"
#include "sim/SimRegisterDevice.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t kMaxRegister = 15;
constexpr int kMaxLength = 32;
constexpr uint8_t kMaxAddress = 31;
constexpr uint8_t kLoaderVersionMark = 31; // identity byte 4, low five bits
constexpr uint8_t kAFlagByte = 0x41;
constexpr uint8_t kLoaderRegisterLast = 7;

// What the identity block is built from.
struct SIdentityView {
    const SSimIdentity& id;
    bool loader;
    const SSimLoaderOptions& loaderOptions;
};

// The identity block, field by field in wire order (least significant bits of each byte first).
struct SIdentityField {
    uint8_t width;
    uint32_t (*value)(const SIdentityView&);
};

// The widths add up to 80 bits, exactly kIdentityBytes, so a new field must take its bits from
// another. The 12-bit hardware code is split over three bytes: 0x123 gives 0 for the top two bits,
// 0x48 for the middle eight and 3 for the low two.
constexpr SIdentityField kIdentityLayout[] = {
    {8, [](const SIdentityView& v) -> uint32_t { return v.id.byte0; }},
    {8, [](const SIdentityView& v) -> uint32_t { return v.id.deviceType; }},
    {2, [](const SIdentityView& v) -> uint32_t { return (v.id.hardwareCode >> 10) & 3u; }},
    {6, [](const SIdentityView& v) -> uint32_t { return v.id.deviceClass & 0x3Fu; }},
    {8, [](const SIdentityView& v) -> uint32_t { return (v.id.hardwareCode >> 2) & 0xFFu; }},
    {5,
     [](const SIdentityView& v) -> uint32_t {
         // An application version is capped at 30 here, because 31 in these five bits is what
         // marks loader mode.
         return v.loader ? kLoaderVersionMark
                         : std::min<uint32_t>(v.id.appVersion[0], kLoaderVersionMark - 1);
     }},
    {1, [](const SIdentityView&) -> uint32_t { return 0; }},
    {2, [](const SIdentityView& v) -> uint32_t { return v.id.hardwareCode & 3u; }},
    {8,
     [](const SIdentityView& v) -> uint32_t {
         return v.loader ? v.loaderOptions.loaderVersion[0] : v.id.appVersion[1];
     }},
    {8,
     [](const SIdentityView& v) -> uint32_t {
         return v.loader ? v.loaderOptions.loaderVersion[1] : v.id.appVersion[2];
     }},
    {16, [](const SIdentityView& v) -> uint32_t { return v.loader ? v.loaderOptions.loaderExtra : 0u; }},
    {8, [](const SIdentityView& v) -> uint32_t { return v.id.aFlag ? kAFlagByte : 0u; }},
};
} // namespace

CSimBusDevice::CSimBusDevice() {
    m_info = {'J', 'V', 0x01, 0x00, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x00, 0x00};
}

bool CSimBusDevice::Write(uint8_t address, uint8_t reg, const uint8_t* data, int len, ESimLink via) {
    // Depends on the arguments alone, so it needs no lock. A refused request still reaches the
    // trace, as unanswered.
    const bool valid = data && len >= 1 && len <= kMaxLength && reg <= kMaxRegister;
    bool answered = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (valid && address == m_address)
            answered = WriteLocked(reg, data, len);
    }
    // Must stay outside the guarded block: Trace takes m_lock itself. An invalid request passes
    // length 0, so its bytes are not touched.
    Trace(via, address, reg, true, data, valid ? len : 0, answered);
    return answered;
}

bool CSimBusDevice::Read(uint8_t address, uint8_t reg, uint8_t* out, int len, ESimLink via) {
    const bool valid = out && len >= 1 && len <= kMaxLength && reg <= kMaxRegister;
    bool answered = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (valid && address == m_address)
            answered = ReadLocked(reg, out, len);
    }
    // Without an answer `out` holds nothing meaningful, so no bytes are recorded.
    Trace(via, address, reg, false, out, answered ? len : 0, answered);
    return answered;
}

bool CSimBusDevice::WriteLocked(uint8_t reg, const uint8_t* data, int len) {
    // Identify, for example, is 0x04 0xFB. The cast matters because ~ works on int and would
    // otherwise give a negative number that equals no byte.
    if (reg == 0) {
        // A command is its number followed by the number's complement.
        if (len != 2 || static_cast<uint8_t>(~data[0]) != data[1])
            return false;
        return Command(data[0]);
    }
    // In loader mode registers 8 to 15 get no answer, even with an application attached.
    if (m_inLoader)
        return reg <= kLoaderRegisterLast && m_loader.OnWrite(reg, data, len);
    return m_application && m_application->OnWrite(reg, data, len);
}

bool CSimBusDevice::ReadLocked(uint8_t reg, uint8_t* out, int len) {
    if (reg == 0) {
        // A plain loader with no erase duration tells the end of its erase by answering again.
        if (m_inLoader && m_loader.Erasing())
            return false;
        // Clears the whole request first, since it may be longer than the block: a 32-byte read
        // after identify gets 10 identity bytes and 22 zeros. A shorter read gets the start of the
        // block.
        std::memset(out, 0, static_cast<size_t>(len));
        if (m_lastCommand == kCmdInfo) {
            std::memcpy(out, m_info.data(), static_cast<size_t>(std::min(len, kInfoBytes)));
            return true;
        }
        const auto block = IdentityBlockLocked();
        std::memcpy(out, block.data(), static_cast<size_t>(std::min(len, kIdentityBytes)));
        // Runs after the block was copied, so the read that completes the count still shows the
        // old flag. With 3, reads one to three show the old flag and the fourth shows the new one.
        // Info reads do not count.
        if (m_aToggleEvery > 0 && ++m_identifiesSinceToggle >= m_aToggleEvery) {
            m_identifiesSinceToggle = 0;
            m_identity.aFlag = !m_identity.aFlag;
        }
        return true;
    }
    if (m_inLoader)
        return reg <= kLoaderRegisterLast && m_loader.OnRead(reg, out, len);
    return m_application && m_application->OnRead(reg, out, len);
}

bool CSimBusDevice::Command(uint8_t command) {
    switch (command) {
    case kCmdIdentify:
    case kCmdInfo:
        m_lastCommand = command;
        return true;
    case kCmdEnterLoader:
        // Entering twice does not reset the loader, so a repeated command keeps a page in
        // progress.
        if (!m_inLoader) {
            m_inLoader = true;
            m_loader.Reset();
        }
        // The next read of register 0 gives the identity block, where the client can see which
        // mode is active.
        m_lastCommand = kCmdIdentify;
        return true;
    case kCmdLeaveLoader:
        // With stayInLoader the command is still answered, but the mode stays as it is.
        if (m_inLoader && !m_loader.Options().stayInLoader)
            LeaveLoaderLocked();
        m_lastCommand = kCmdIdentify;
        return true;
    default:
        return false;
    }
}

// Expects m_lock to be held. A version marker in the image wins over newAppVersion; with neither,
// the old version stays. The application is told last, when mode, version and start count are
// already up to date.
void CSimBusDevice::LeaveLoaderLocked() {
    m_inLoader = false;
    if (const auto version = m_loader.ImageVersion())
        m_identity.appVersion = *version;
    else if (m_loader.Options().newAppVersion)
        m_identity.appVersion = *m_loader.Options().newAppVersion;
    ++m_applicationStarts;
    if (!m_dumpPath.empty())
        m_loader.SaveImage(m_dumpPath);
    if (m_application)
        m_application->OnApplicationStart();
}

std::array<uint8_t, CSimBusDevice::kIdentityBytes> CSimBusDevice::IdentityBlockLocked() const {
    std::array<uint8_t, kIdentityBytes> block{};
    CMBitWriter writer(block.data(), kIdentityBytes);
    const SIdentityView view{m_identity, m_inLoader, m_loader.Options()};
    for (const auto& field : kIdentityLayout)
        writer.WriteBits(field.width, field.value(view));
    return block;
}

void CSimBusDevice::Trace(ESimLink via, uint8_t address, uint8_t reg, bool write, const uint8_t* bytes,
                          int len, bool answered) {
    // The pointer is copied under the lock and used after releasing it, so recording does not hold
    // up other exchanges. The trace object must therefore outlive any call still in progress.
    CSimTrace* trace;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        trace = m_trace;
    }
    if (!trace)
        return;
    SSimTraceEntry entry;
    entry.link = via;
    entry.address = address;
    entry.reg = reg;
    entry.write = write;
    if (bytes && len > 0)
        entry.bytes.assign(bytes, bytes + len);
    entry.answered = answered;
    trace->Record(std::move(entry));
}

void CSimBusDevice::SetApplication(CSimRegisterDevice* application) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_application = application;
    // In loader mode the start call waits until LeaveLoaderLocked makes it.
    if (m_application && !m_inLoader)
        m_application->OnApplicationStart();
}

CSimRegisterDevice* CSimBusDevice::Application() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_application;
}

void CSimBusDevice::SetTrace(CSimTrace* trace) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_trace = trace;
}

void CSimBusDevice::SetFaults(CSimFaults* faults) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_loader.SetFaults(faults);
}

void CSimBusDevice::SetAddress(uint8_t address) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Addresses above 31 become 31.
    m_address = std::min(address, kMaxAddress);
}

uint8_t CSimBusDevice::Address() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_address;
}

void CSimBusDevice::SetIdentity(const SSimIdentity& identity) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_identity = identity;
}

SSimIdentity CSimBusDevice::Identity() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_identity;
}

void CSimBusDevice::SetInfo(const std::array<uint8_t, kInfoBytes>& info) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_info = info;
}

std::array<uint8_t, CSimBusDevice::kInfoBytes> CSimBusDevice::Info() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_info;
}

void CSimBusDevice::SetAFlag(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_identity.aFlag = on;
}

void CSimBusDevice::SetAFlagToggle(int identifies) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A negative count is treated as 0, which turns toggling off. Counting restarts with each new
    // setting.
    m_aToggleEvery = std::max(identifies, 0);
    m_identifiesSinceToggle = 0;
}

void CSimBusDevice::SetLoaderOptions(const SSimLoaderOptions& options) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_loader.SetOptions(options);
}

SSimLoaderOptions CSimBusDevice::LoaderOptions() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loader.Options();
}

bool CSimBusDevice::InLoader() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_inLoader;
}

void CSimBusDevice::SetInLoader(bool inLoader) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Asking for the current mode does nothing, so it neither resets the loader nor counts another
    // application start.
    if (inLoader == m_inLoader)
        return;
    if (inLoader) {
        m_inLoader = true;
        m_loader.Reset();
    } else {
        LeaveLoaderLocked();
    }
}

std::vector<uint8_t> CSimBusDevice::LoaderImage() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy made under the lock, so later block writes do not change what the caller
    // holds.
    return m_loader.Image();
}

uint32_t CSimBusDevice::LoaderBlocksWritten() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loader.BlocksWritten();
}

bool CSimBusDevice::SaveLoaderImage(const std::string& path, std::string* error) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // The lock is held while the file is written, so bus exchanges wait for it and the image
    // cannot change halfway.
    return m_loader.SaveImage(path, error);
}

void CSimBusDevice::SetImageDumpPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dumpPath = path;
}

int CSimBusDevice::ApplicationStarts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_applicationStarts;
}

std::array<uint8_t, CSimBusDevice::kIdentityBytes> CSimBusDevice::IdentityBlock() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return IdentityBlockLocked();
}
