#pragma once
#include "links/UartUnframer.h"
#include "runtime/MRunFlag.h"
#include "runtime/MThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CSimBusDevice;
class CSimFaults;
class CSimTrace;

// The serial adapter's far end on a pseudo-terminal: the serial link opens the slave path;
// this side reads the master, unstuffs 0x7E-delimited request frames and writes one answer
// frame per request.
//
// The server keeps a slave descriptor of its own open in raw mode, so the terminal stays
// configured and does not hang up while no client has it open.
//
// Threading: Start and Stop belong to the owner's thread. The server thread owns the master
// and loops on its running flag with poll() time-outs; SlavePath is readable from any thread.
class CSimPtyServer {
  public:
    static constexpr int kPollMs = 20;
    static constexpr int kSplitPauseMs = 3;

    // byteRate: answers leave at most this many bytes per second, as on a serial line
    // (0: as fast as the pty takes them).
    CSimPtyServer(CSimBusDevice& device, CSimFaults& faults, CSimTrace& trace, uint32_t byteRate = 0);
    ~CSimPtyServer();
    CSimPtyServer(const CSimPtyServer&) = delete;
    CSimPtyServer& operator=(const CSimPtyServer&) = delete;

    // Creates the pseudo-terminal pair and starts serving; false with a reason on failure.
    // With a link path, a symbolic link there always points at the current slave, so a client
    // can open one path across disconnects (which replace the pair).
    bool Start(std::string* error = nullptr, const std::string& linkPath = std::string());
    void Stop();
    // The slave path the serial link opens ("/dev/pts/N"); empty before Start. A disconnect
    // fault replaces the pair, so the path can change.
    std::string SlavePath() const;
    // Pairs created since Start (1 + disconnects).
    uint32_t Generation() const { return m_generation.load(); }
    // Bytes written to the line since Start: with pacing, how busy the line was.
    uint64_t BytesSent() const { return m_bytesSent.load(); }

  private:
    static void ThreadEntry(void* context);
    void Run();
    bool OpenPair(std::string* error);
    void ClosePair();
    void UnlinkPath();
    void HandleFrame(const uint8_t* frame, size_t length);
    void SendFrame(const std::vector<uint8_t>& unstuffed, bool split);
    // Writes the bytes once the line would have carried them (at once when unpaced).
    bool WritePaced(const uint8_t* data, size_t length);

    CSimBusDevice& m_device;
    CSimFaults& m_faults;
    CSimTrace& m_trace;
    CMThread m_thread;
    CMRunFlag m_running{false};
    std::atomic<uint32_t> m_generation{0};
    std::atomic<uint64_t> m_bytesSent{0};
    mutable std::mutex m_pathLock;
    std::string m_slavePath;
    std::string m_linkPath;
    int m_master = -1;
    int m_slaveKeep = -1;
    CUartUnframer m_unframer;
    uint32_t m_byteRate;
    std::chrono::steady_clock::time_point m_lineFreeAt{}; // server thread only
};
