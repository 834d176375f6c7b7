#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CSimFaults;

// How the virtual ECU's boot loader behaves.
struct SSimLoaderOptions {
    bool paged = true;
    uint8_t blocksPerPage = 16; // paged: 1..32
    uint8_t blockSize = 30;     // paged: bytes per block (the client refuses above 30)
    uint8_t eraseTime = 20;     // plain: erase duration in 10 ms units; 255 = "ask register 0"
    uint8_t blockDelay = 2;     // plain: pause in ms the client leaves after each block
    uint32_t eraseMs = 200;     // how long the erase takes (plain with 255, and paged)
    std::array<uint8_t, 2> eraseCode{0x45, 0xBA};
    int pageBusyPolls = 0; // paged: page-status reads that answer "not done" first
    uint8_t loaderVersion[2] = {1, 5};
    uint16_t loaderExtra = 0; // identity bytes 7 and 8 in loader mode
    // Version the application reports after the loader hands over, when the image carries no
    // version marker; unset keeps the version it had.
    std::optional<std::array<uint8_t, 3>> newAppVersion;
    // The leave command is ignored: a device whose new application never starts.
    bool stayInLoader = false;
};

// The boot loader's registers 1..7 (register 0 belongs to the bus device) and the image it
// has written.
//
// Image convention: when the written image contains the marker "JVFW" followed by three bytes,
// those are the version the new application reports.
//
// Threading: not thread-safe; CSimBusDevice calls it under its own lock.
class CSimBootLoader {
  public:
    static constexpr uint8_t kMarker[4] = {'J', 'V', 'F', 'W'};
    static constexpr uint8_t kPagedSignature[2] = {0xAB, 0x01};
    static constexpr uint8_t kPlainBlockBytes = 32;

    explicit CSimBootLoader(const SSimLoaderOptions& options = {}) { SetOptions(options); }

    void SetOptions(const SSimLoaderOptions& options);
    const SSimLoaderOptions& Options() const { return m_options; }
    // Block losses are drawn from here (may be null).
    void SetFaults(CSimFaults* faults) { m_faults = faults; }

    // The loader starts (the device entered it): forgets any page in progress.
    void Reset();
    bool OnWrite(uint8_t reg, const uint8_t* data, int len);
    bool OnRead(uint8_t reg, uint8_t* out, int len);
    // Plain loader with erase time 255: register 0 gives no answer while the erase runs.
    bool Erasing() const;

    // The image as written so far: every byte from 0 to the end of the last block written;
    // gaps and the tail of a partly filled block read 0xFF (paged) or as the client sent them.
    const std::vector<uint8_t>& Image() const { return m_image; }
    bool Erased() const { return m_erased; }
    uint32_t BlocksWritten() const { return m_blocksWritten; }
    // The version marker found in the image, if any.
    std::optional<std::array<uint8_t, 3>> ImageVersion() const;
    bool SaveImage(const std::string& path, std::string* error = nullptr) const;

  private:
    bool WritePlainBlock(const uint8_t* data, int len);
    bool WritePageHeader(const uint8_t* data, int len);
    bool WriteBlockPacket(const uint8_t* data, int len);
    bool ReadPagedRegister(uint8_t* out, int len);
    void StartErase();
    void Store(uint32_t offset, const uint8_t* data, uint32_t len);

    SSimLoaderOptions m_options;
    CSimFaults* m_faults = nullptr;
    std::vector<uint8_t> m_image;
    bool m_erased = false;
    uint64_t m_eraseDoneAtMs = 0;
    uint16_t m_selectedBlock = 0;
    bool m_blockSelected = false;
    uint32_t m_blocksWritten = 0;
    // The page in progress (paged loader).
    uint8_t m_pageHeader[8]{};
    bool m_havePage = false;
    uint32_t m_pageMask = 0;
    uint32_t m_pagePosition = 0;
    uint32_t m_pageReceived = 0;
    int m_pageBusyLeft = 0;
};
