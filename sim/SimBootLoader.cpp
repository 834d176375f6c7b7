/*
 * Plays the device side of a firmware loader that is driven by register writes and reads. Either
 * mode starts with an erase, which empties the image and starts a timer. Plain mode then selects a
 * block and writes its bytes; paged mode sends a header naming the wanted blocks, sends them as
 * packets, and polls for those still missing. Stored bytes gather in m_image, which ImageVersion
 * searches and SaveImage writes to disk. A false result from OnWrite or OnRead means the request
 * was refused.
 */
#include "sim/SimBootLoader.h"

#include "runtime/DelayMs.h"
#include "sim/SimFaults.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Loader registers.
constexpr uint8_t kRegTiming = 1;
constexpr uint8_t kRegErase = 2;
constexpr uint8_t kRegSelectBlock = 3;
constexpr uint8_t kRegBlockData = 4;
constexpr uint8_t kRegCapabilities = 5;
constexpr uint8_t kRegPage = 6;
constexpr uint8_t kRegBlockPacket = 7;

// Register 6 reads, told apart by their length.
constexpr int kEraseStatusBytes = 1;
constexpr int kPageStatusBytes = 5;
constexpr int kHeaderEchoBytes = 9;
constexpr int kPageHeaderBytes = 8;
constexpr int kBlockPacketBytes = 32;

// Erase status byte of register 6.
constexpr uint8_t kEraseDone = 0;
constexpr uint8_t kEraseRunning = 1;
constexpr uint8_t kNotErased = 2;

// One bit per block in the 32-bit page mask.
constexpr uint8_t kMaxBlocksPerPage = 32;

// Low byte first, whatever the host's byte order: 78 56 34 12 reads as 0x12345678.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
} // namespace

void CSimBootLoader::SetOptions(const SSimLoaderOptions& options) {
    m_options = options;
    // The range keeps each block index a valid shift for the page mask.
    m_options.blocksPerPage = std::clamp<uint8_t>(m_options.blocksPerPage, 1, kMaxBlocksPerPage);
    if (m_options.blockSize == 0)
        m_options.blockSize = 1;
    Reset();
}

// Forgets only the transfer in progress. The image, the erased flag and the erase timer stay, so a
// client then needs a new header or block selection but no new erase.
void CSimBootLoader::Reset() {
    m_havePage = false;
    m_pageMask = m_pageReceived = m_pagePosition = 0;
    m_pageBusyLeft = 0;
    m_blockSelected = false;
}

bool CSimBootLoader::Erasing() const {
    // A zero time means no erase was ever started.
    return m_eraseDoneAtMs != 0 && TickMs() < m_eraseDoneAtMs;
}

void CSimBootLoader::StartErase() {
    m_image.clear();
    m_blocksWritten = 0;
    // Set when the erase starts, not when it ends, so the data writes also check Erasing().
    m_erased = true;
    Reset();
    // Plain mode counts eraseTime in 10 ms units, so 30 means 300 ms; 255 falls back to eraseMs,
    // which paged mode uses as well.
    const bool timed = !m_options.paged && m_options.eraseTime != 255;
    const uint32_t ms = timed ? m_options.eraseTime * 10u : m_options.eraseMs;
    m_eraseDoneAtMs = TickMs() + ms;
}

void CSimBootLoader::Store(uint32_t offset, const uint8_t* data, uint32_t len) {
    // Blocks may arrive in any order: 16 bytes stored first at offset 32 leave offsets 0 to 31
    // filled with 0xFF.
    if (m_image.size() < offset + len)
        m_image.resize(offset + len, 0xFF);
    std::memcpy(m_image.data() + offset, data, len);
    ++m_blocksWritten;
}

bool CSimBootLoader::OnWrite(uint8_t reg, const uint8_t* data, int len) {
    switch (reg) {
    case kRegErase:
        if (len != 2 || data[0] != m_options.eraseCode[0] || data[1] != m_options.eraseCode[1])
            return false;
        StartErase();
        return true;
    case kRegSelectBlock:
        if (m_options.paged || len != 2)
            return false;
        // Low byte first: 02 01 selects block 258.
        m_selectedBlock = static_cast<uint16_t>(data[0] | data[1] << 8);
        m_blockSelected = true;
        return true;
    case kRegBlockData:
        return WritePlainBlock(data, len);
    case kRegPage:
        return WritePageHeader(data, len);
    case kRegBlockPacket:
        return WriteBlockPacket(data, len);
    default:
        return false;
    }
}

bool CSimBootLoader::WritePlainBlock(const uint8_t* data, int len) {
    // Flash takes no data before it has been erased, nor while the erase runs.
    if (m_options.paged || len != kPlainBlockBytes || !m_blockSelected || !m_erased || Erasing())
        return false;
    // The selection does not advance, so a second write without a new selection replaces the same
    // block.
    Store(static_cast<uint32_t>(m_selectedBlock) * kPlainBlockBytes, data, kPlainBlockBytes);
    return true;
}

bool CSimBootLoader::WritePageHeader(const uint8_t* data, int len) {
    if (!m_options.paged || len != kPageHeaderBytes || !m_erased || Erasing())
        return false;
    const uint32_t mask = Le32(data);
    // Shifting a 32-bit value by 32 is undefined, so a full page has its own case. Four blocks
    // allow 0x0F, and a header asking for bit 4 is refused.
    const uint32_t allowed =
        m_options.blocksPerPage >= 32 ? 0xFFFFFFFFu : (1u << m_options.blocksPerPage) - 1u;
    if (mask == 0 || (mask & ~allowed) != 0)
        return false;
    std::memcpy(m_pageHeader, data, kPageHeaderBytes);
    m_havePage = true;
    m_pageMask = mask;
    m_pagePosition = Le32(data + 4);
    // A new header starts the page over, even when it repeats the previous one.
    m_pageReceived = 0;
    m_pageBusyLeft = 0;
    return true;
}

bool CSimBootLoader::WriteBlockPacket(const uint8_t* data, int len) {
    if (!m_options.paged || len != kBlockPacketBytes || !m_havePage)
        return false;
    const uint8_t j = data[0];
    // The range test comes first and keeps the shift below 32.
    if (j >= m_options.blocksPerPage || (m_pageMask & (1u << j)) == 0)
        return false;
    // Set before the loss check, so a lost packet keeps the page busy just like a stored one.
    m_pageBusyLeft = m_options.pageBusyPolls;
    // A lost packet is acknowledged on the bus but never reaches the page: the page status then
    // reports it missing and the client sends it again.
    if (m_faults && m_faults->LoseBlock())
        return true;
    // Byte 0 of the packet is the block index, which leaves at most 31 data bytes.
    const uint32_t size = std::min<uint32_t>(m_options.blockSize, kBlockPacketBytes - 1);
    // blockSize sets the spacing: page position 256, block 3 and size 16 give offset 304.
    Store(m_pagePosition + j * static_cast<uint32_t>(m_options.blockSize), data + 1, size);
    m_pageReceived |= 1u << j;
    return true;
}

bool CSimBootLoader::OnRead(uint8_t reg, uint8_t* out, int len) {
    // Bytes not filled in below read as zero, which is also the whole capabilities answer of a
    // plain loader.
    std::memset(out, 0, static_cast<size_t>(len));
    switch (reg) {
    case kRegTiming:
        out[0] = m_options.eraseTime;
        if (len > 1)
            out[1] = m_options.blockDelay;
        return true;
    case kRegCapabilities:
        if (m_options.paged) {
            const uint8_t caps[4] = {kPagedSignature[0], kPagedSignature[1], m_options.blocksPerPage,
                                     m_options.blockSize};
            std::memcpy(out, caps, static_cast<size_t>(std::min(len, 4)));
        }
        return true;
    case kRegPage:
        return ReadPagedRegister(out, len);
    default:
        return false;
    }
}

bool CSimBootLoader::ReadPagedRegister(uint8_t* out, int len) {
    if (!m_options.paged)
        return false;
    switch (len) {
    case kEraseStatusBytes:
        // The running erase is tested first because m_erased is already true by then.
        out[0] = Erasing() ? kEraseRunning : (m_erased ? kEraseDone : kNotErased);
        return true;
    case kHeaderEchoBytes:
        if (!m_havePage)
            return false;
        // Byte 0 keeps the zero from OnRead, and the header follows it.
        std::memcpy(out + 1, m_pageHeader, kPageHeaderBytes);
        return true;
    case kPageStatusBytes:
        if (!m_havePage)
            return false;
        if (m_pageBusyLeft > 0) {
            // Each status read uses up one busy answer: with a count of 2, two reads return 1 and
            // the third delivers the mask.
            --m_pageBusyLeft;
            out[0] = 1;
            return true;
        }
        out[0] = 0;
        // Wanted 0x0F and received 0x0B leave 0x04, so block 2 must be sent again; zero means the
        // page is complete.
        PutLe32(out + 1, m_pageMask & ~m_pageReceived);
        return true;
    default:
        return false;
    }
}

std::optional<std::array<uint8_t, 3>> CSimBootLoader::ImageVersion() const {
    const auto it = std::search(m_image.begin(), m_image.end(), std::begin(kMarker), std::end(kMarker));
    // Three version bytes must follow the marker, so a marker cut off at the end of the image
    // gives no version.
    if (it == m_image.end() || m_image.end() - it < static_cast<std::ptrdiff_t>(sizeof kMarker + 3))
        return std::nullopt;
    const auto v = it + sizeof kMarker;
    return std::array<uint8_t, 3>{v[0], v[1], v[2]};
}

bool CSimBootLoader::SaveImage(const std::string& path, std::string* error) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // An empty image counts as success and leaves an empty file.
    const bool ok = m_image.empty() || std::fwrite(m_image.data(), 1, m_image.size(), f) == m_image.size();
    // Closing flushes buffered bytes, so its failure is a write failure too; it also runs after a
    // failed fwrite, to release the file.
    const bool closed = std::fclose(f) == 0;
    if ((!ok || !closed) && error)
        *error = "cannot write " + path + ": " + std::strerror(errno);
    return ok && closed;
}
