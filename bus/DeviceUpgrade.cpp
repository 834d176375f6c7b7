#include "bus/DeviceUpgrade.h"

#include "bus/BusEvent.h"
#include "runtime/DelayMs.h"
#include "runtime/MBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const uint8_t kEnterLoaderCommand[2] = {2, 253};
const uint8_t kLeaveLoaderCommand[2] = {1, 254};
constexpr uint8_t kCapabilityMark[2] = {0xAB, 0x01};
constexpr uint8_t kFiller = 0xFF;
constexpr int kPageHeaderBytes = 8;
constexpr int kPageEchoBytes = 9;
constexpr int kPageStatusBytes = 5;
// Plain block numbers are 16 bits wide.
constexpr int64_t kMaxPlainBlocks = 65536;

// Shifting fixes the byte order on the wire to low byte first, whatever the order of the machine.
void PutLe32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* in) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | in[i];
    return v;
}

} // namespace

CDeviceUpgrade::CDeviceUpgrade(CDeviceUpgradeHost& host, const CMRunFlag& running)
    : m_host(host), m_running(running) {}

// A zero wait still reports the running flag, so a loader that asks for no delay between blocks
// can be stopped all the same.
bool CDeviceUpgrade::Pause(uint32_t ms) {
    if (ms == 0)
        return m_running.load();
    return DelayMsWhile(ms, m_running);
}

void CDeviceUpgrade::Progress(int value) {
    m_percent = std::clamp(value, 0, 100);
    m_host.RaiseEvent(BusEvent::kUpgradeProgress, value);
}

void CDeviceUpgrade::Fail(EFailure failure) {
    EFailure none = kFailNone;
    m_failure.compare_exchange_strong(none, failure);
}

bool CDeviceUpgrade::Run(CMBuffer& image, const SDeviceUpgradeSettings& settings) {
    constexpr uint32_t kSettleMs = 100;

    m_failure = kFailNone;
    m_percent = 0;
    m_upgradeRunning = true;
    m_host.RaiseEvent(BusEvent::kUpgradeStart, 0);
    bool result = false;
    image.Rewind();

    // A device of another class is not touched at all.
    if (m_host.DeviceClass() != kUpgradeableClass) {
        Fail(kFailNotUpgradeable);
    } else if (!m_host.LoaderMode() && !EnterLoader()) {
        Fail(kFailNoLoader);
    } else if (m_host.DeviceClass() != kUpgradeableClass) {
        Fail(kFailNotUpgradeable);
    } else if (!ReadPagedMode()) {
        Fail(kFailCapabilities);
    } else {
        const bool written = m_pagedMode ? WritePaged(image, settings) : WritePlain(image, settings);
        if (written && m_running) {
            LeaveLoader();
            result = true;
        }
        Fail(kFailWrite); // a step that failed without naming itself
    }
    if (result) {
        m_failure = kFailNone;
    } else if (!m_running) {
        m_failure = kFailStopped;
    } else if (!m_host.LinkConnected() && m_failure != kFailNotUpgradeable) {
        // The steps failed because nothing carried their exchanges.
        m_failure = kFailLinkLost;
    }

    Pause(kSettleMs);
    m_upgradeRunning = false;
    m_host.RaiseEvent(BusEvent::kUpgradeEnd, result ? 1 : 0);
    return result;
}

bool CDeviceUpgrade::WritePlain(CMBuffer& image, const SDeviceUpgradeSettings& settings) {
    const int length = image.Length();
    // Block numbers would wrap and overwrite the start of the flash.
    if ((static_cast<int64_t>(length) + kPlainBlockBytes - 1) / kPlainBlockBytes > kMaxPlainBlocks)
        return false;
    if (!ReadLoaderTiming()) {
        Fail(kFailCapabilities);
        return false;
    }
    if (!Erase(settings.eraseCode))
        return false;

    int done = 0;
    for (int block = 0; done < length; ++block) {
        // The last block carries the image's remaining bytes and filler; nothing beyond the
        // image is sent.
        uint8_t data[kPlainBlockBytes];
        std::memset(data, kFiller, sizeof data);
        const int start = image.ReadCursor();
        const uint8_t* run = image.ReadBytes(kPlainBlockBytes);
        std::memcpy(data, run, static_cast<size_t>(std::min(kPlainBlockBytes, length - start)));

        if (!SelectBlock(static_cast<uint16_t>(block)) ||
            !WriteWithRetry(kRegBlockData, data, kPlainBlockBytes, m_blockDelay))
            return false;
        done += kPlainBlockBytes;
        Progress(static_cast<int>((block + 1) * int64_t{3200} / length));
    }
    return true;
}

bool CDeviceUpgrade::WritePaged(CMBuffer& image, const SDeviceUpgradeSettings& settings) {
    const int blocksPerPage = m_pagedBlocks;
    const int blockSize = m_pagedBlockSize;
    // Refused before erasing: a block must fit a packet after its index byte, the mask holds
    // 32 blocks, and an empty page would never advance through the image.
    if (blockSize > kMaxPagedBlockSize || blocksPerPage > kMaxPagedBlocks || blockSize == 0 ||
        blocksPerPage == 0) {
        Fail(kFailCapabilities);
        return false;
    }
    if (!Erase(settings.eraseCode))
        return false;

    const int length = image.Length();
    std::vector<uint8_t> page(static_cast<size_t>(blocksPerPage * blockSize));
    uint32_t position = 0;
    while (image.ReadCursor() < length) {
        const int remaining = length - image.ReadCursor();
        const int n = std::min((remaining + blockSize - 1) / blockSize, blocksPerPage);
        uint32_t mask = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
        const int chunk = std::min(n * blockSize, remaining);

        std::fill(page.begin(), page.end(), kFiller);
        std::memcpy(page.data(), image.ReadBytes(chunk), static_cast<size_t>(chunk));

        uint8_t header[kPageHeaderBytes];
        PutLe32(header, mask);
        PutLe32(header + 4, position);
        position += static_cast<uint32_t>(n * blockSize);
        if (!SendPageHeader(header))
            return false;

        for (int pass = 0;; ++pass) {
            if (pass > settings.pageResends)
                return false;
            for (int j = 0; j < n; ++j) {
                if (!(mask & (1u << j)))
                    continue;
                uint8_t packet[kPacketBytes];
                std::memset(packet, kFiller, sizeof packet);
                packet[0] = static_cast<uint8_t>(j);
                std::memcpy(packet + 1, page.data() + j * blockSize, static_cast<size_t>(blockSize));
                if (!WriteWithRetry(kRegPagedBlock, packet, kPacketBytes, 0))
                    return false;
            }
            if (!PollPageStatus(mask, settings.pageStatusPolls))
                return false;
            if (mask == 0)
                break;
        }
        Progress(static_cast<int>(uint64_t{position} * 100 / static_cast<uint64_t>(length)));
    }
    return true;
}

// Writes the header and reads it back until both agree. The comparison skips the first byte of the
// answer, which PollPageStatus reads as the busy state from the same register.
bool CDeviceUpgrade::SendPageHeader(const uint8_t header[8]) {
    constexpr int kTries = 10;
    for (int i = 0; i < kTries && m_running; ++i) {
        uint8_t echo[kPageEchoBytes] = {};
        if (m_host.WriteRegister(kRegPage, kPageHeaderBytes, header, 0) &&
            m_host.ReadRegister(kRegPage, kPageEchoBytes, echo) &&
            std::memcmp(echo + 1, header, kPageHeaderBytes) == 0)
            return true;
    }
    return false;
}

// Waits until the loader is no longer busy, with separate limits for failed reads and busy
// answers. `missing` is written on success alone, so the caller's mask survives a failure.
bool CDeviceUpgrade::PollPageStatus(uint32_t& missing, int pollLimit) {
    constexpr int kFailuresInARow = 10;
    int failures = 0;
    for (int busy = 0; m_running;) {
        uint8_t status[kPageStatusBytes] = {};
        if (!m_host.ReadRegister(kRegPage, kPageStatusBytes, status)) {
            if (++failures >= kFailuresInARow)
                return false;
            continue;
        }
        // Only failures in a row count; one good read starts the tally again.
        failures = 0;
        if (status[0] == 0) {
            missing = GetLe32(status + 1);
            return true;
        }
        if (++busy >= pollLimit)
            return false;
    }
    return false;
}

// Repeats the command until a fresh identification shows the loader. The write result is ignored
// because Identify settles the matter. The pauses add up to at most 25 * 200 ms = 5 s.
bool CDeviceUpgrade::EnterLoader() {
    constexpr int kRounds = 25;
    constexpr int kCommandWaitMs = 5;
    constexpr uint32_t kSwitchMs = 200;
    for (int i = 0; i < kRounds && !m_host.LoaderMode(); ++i) {
        m_host.WriteRegister(kRegCommand, 2, kEnterLoaderCommand, kCommandWaitMs);
        if (!Pause(kSwitchMs))
            return false;
        m_host.Identify();
    }
    m_host.OnDeviceChanged(1);
    return m_host.LoaderMode();
}

// Returns true even if the device stays in its loader, since the image is already written by then;
// callers that need the mode must ask the host.
bool CDeviceUpgrade::LeaveLoader() {
    constexpr int kRounds = 12;
    constexpr int kCommandWaitMs = 20;
    constexpr uint32_t kSwitchMs = 500;
    for (int i = 0; i < kRounds && m_host.LoaderMode(); ++i) {
        m_host.WriteRegister(kRegCommand, 2, kLeaveLoaderCommand, kCommandWaitMs);
        if (!Pause(kSwitchMs))
            return true;
        m_host.Identify();
    }
    m_host.OnDeviceChanged(1);
    return true;
}

bool CDeviceUpgrade::ReadLoaderTiming() {
    constexpr int kTries = 4;
    for (int i = 0; i < kTries; ++i) {
        uint8_t timing[2];
        if (m_host.ReadRegister(kRegTiming, 2, timing)) {
            m_eraseTime = timing[0];
            m_blockDelay = timing[1];
            return true;
        }
    }
    return false;
}

// False means that the register could not be read. A loader without the mark is a valid answer: it
// selects plain mode and zeroes the page geometry.
bool CDeviceUpgrade::ReadPagedMode() {
    constexpr int kTries = 4;
    for (int i = 0; i < kTries; ++i) {
        uint8_t caps[4];
        if (!m_host.ReadRegister(kRegCapabilities, 4, caps))
            continue;
        const bool paged = caps[0] == kCapabilityMark[0] && caps[1] == kCapabilityMark[1];
        m_pagedMode = paged;
        m_pagedBlocks = paged ? caps[2] : 0;
        m_pagedBlockSize = paged ? caps[3] : 0;
        return true;
    }
    return false;
}

bool CDeviceUpgrade::Erase(const uint8_t eraseCode[2]) {
    constexpr int kCommandTries = 5;
    constexpr int kCommandWaitMs = 5;
    constexpr uint32_t kRetryMs = 50;
    constexpr int kStatusRounds = 100;
    constexpr uint32_t kStatusMs = 100;
    constexpr uint32_t kEraseTimeUnitMs = 10;

    bool sent = false;
    for (int i = 0; i < kCommandTries && !sent; ++i) {
        sent = m_host.WriteRegister(kRegErase, 2, eraseCode, kCommandWaitMs);
        if (!sent && !Pause(kRetryMs))
            return false;
    }
    if (!sent) {
        Fail(kFailEraseCode);
        return false;
    }
    Fail(kFailErase); // taken back below once the erase is seen to end
    const auto erased = [this] {
        m_failure = kFailNone;
        return true;
    };

    if (m_pagedMode) {
        for (int i = 0; i < kStatusRounds; ++i) {
            uint8_t status = 255;
            if (m_host.ReadRegister(kRegPage, 1, &status) && status == 0)
                return erased();
            if (!Pause(kStatusMs))
                return false;
        }
        return false;
    }

    if (!Pause(m_eraseTime * kEraseTimeUnitMs))
        return false;
    if (m_eraseTime != kEraseTimeUnknown)
        return erased();
    for (int i = 0; i < kStatusRounds; ++i) {
        uint8_t any[4];
        if (m_host.ReadRegister(kRegCommand, 4, any))
            return erased();
        if (!Pause(kStatusMs))
            return false;
    }
    return false;
}

bool CDeviceUpgrade::SelectBlock(uint16_t block) {
    constexpr int kTries = 10;
    constexpr int kWaitMs = 2;
    constexpr uint32_t kRetryMs = 50;
    // Low byte first: block 300 is sent as 44, 1.
    const uint8_t number[2] = {static_cast<uint8_t>(block & 0xFF), static_cast<uint8_t>(block >> 8)};
    for (int i = 0; i < kTries; ++i) {
        if (m_host.WriteRegister(kRegSelectBlock, 2, number, kWaitMs))
            return true;
        if (!Pause(kRetryMs))
            return false;
    }
    return false;
}

// The pause follows a successful write, so false can also mean that the owner stopped after the
// bytes went out.
bool CDeviceUpgrade::WriteWithRetry(uint8_t reg, const uint8_t* bytes, uint8_t length, int pauseMs) {
    constexpr int kTries = 5;
    constexpr uint32_t kRetryMs = 50;
    for (int i = 0; i < kTries; ++i) {
        if (m_host.WriteRegister(reg, length, bytes, 0))
            return pauseMs <= 0 || Pause(static_cast<uint32_t>(pauseMs));
        if (!Pause(kRetryMs))
            return false;
    }
    return false;
}
