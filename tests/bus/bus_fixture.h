#pragma once
// Substitute peers for the bus tests: a scripted device (identity, info and both kinds of boot
// loader) at register level, reachable directly (as an upgrade host), through an in-process
// dongle on the fake HID backend, or through a loopback TCP server speaking the socket frames.

#include "bus/DeviceBase.h"
#include "bus/DeviceUpgradeHost.h"
#include "links/FakeHidBackend.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A device behind the bus. Thread-safe: every operation takes its lock.
class CTestDevice {
  public:
    struct SPageHeader {
        uint32_t mask;
        uint32_t position;
    };

    CTestDevice();

    // Register exchanges as the bus carries them; false = no answer.
    bool OnRead(uint8_t reg, uint8_t* out, int len);
    bool OnWrite(uint8_t reg, const uint8_t* data, int len);

    // Identity of the application (and of the loader, byte 4 low bits all ones).
    void SetIdentity(const std::vector<uint8_t>& block);
    void SetLoaderIdentity(const std::vector<uint8_t>& block);
    void SetIdentityByte(int index, uint8_t value);
    void SetInLoader(bool inLoader);
    bool InLoader();
    // The next `count` identity reads fail (-1: all of them, until set again).
    void FailIdentityReads(int count);
    // Once, after the next info read: the following `count` identity reads fail.
    void FailIdentityAfterInfo(int count);
    // Every exchange fails once this many block writes have been accepted (-1: never).
    void DieAfterBlockWrites(int count);
    void SetDead(bool dead);
    // Called (outside the device's lock) with the count of accepted block writes after each.
    void SetBlockHook(std::function<void(int)> hook);
    // Called (outside the device's lock) after each identity block served, before it is sent.
    void SetIdentityHook(std::function<void()> hook);

    // Loader behaviour.
    void SetCapabilities(const std::vector<uint8_t>& caps4);
    void SetTiming(uint8_t eraseTime, uint8_t blockDelay);
    // Paged loader: blocks it pretends not to have received on their first send.
    void DropOnFirstSend(uint32_t mask);
    // Paged loader: how many page-status reads answer "busy" before each real answer.
    void SetBusyStatusReads(int count);

    // Observations.
    int IdentityReadsServed();
    int IdentityReadsFailed();
    int Erases();
    std::vector<uint8_t> Flash();
    std::vector<uint16_t> SelectedBlocks();
    std::vector<SPageHeader> PageHeaders();
    std::vector<int> PacketIndices();
    std::vector<uint8_t> LastPacket(int index); // the last packet sent for a block index

  private:
    bool ReadLocked(uint8_t reg, uint8_t* out, int len);
    bool WriteLocked(uint8_t reg, const uint8_t* data, int len);

    std::mutex m_lock;
    std::vector<uint8_t> m_identity, m_loaderIdentity;
    uint8_t m_info[12];
    bool m_inLoader = false;
    int m_lastCommand = 0;
    int m_failIdentity = 0;
    int m_failAfterInfo = 0;
    int m_identityServed = 0, m_identityFailed = 0;
    int m_dieAfterBlocks = -1;
    int m_blocksAccepted = 0;
    bool m_dead = false;
    std::function<void(int)> m_blockHook;
    std::function<void()> m_identityHook;
    std::vector<uint8_t> m_caps{0, 0, 0, 0};
    uint8_t m_eraseTime = 1, m_blockDelay = 0;
    int m_erases = 0;
    bool m_erased = false;
    std::vector<uint8_t> m_flash;
    int m_selected = -1;
    std::vector<uint16_t> m_selectedBlocks;
    std::vector<SPageHeader> m_headers;
    uint32_t m_received = 0;
    uint32_t m_dropFirst = 0;
    int m_busyReads = 0, m_busyLeft = 0;
    std::vector<int> m_packetIndices;
    std::vector<std::vector<uint8_t>> m_lastPackets;
};

// Identity blocks of the scripted device.
std::vector<uint8_t> AppIdentity(uint8_t type = 2, uint8_t deviceClass = 1);
std::vector<uint8_t> LoaderIdentity(uint8_t type = 2, uint8_t deviceClass = 1);

// Records every event it is given; waits for one with bounded patience.
class CEventLog {
  public:
    struct SEvent {
        int sink; // 0 = main, else the device type + 1 of a type sink
        int code;
        int value;
        bool operator==(const SEvent&) const = default;
    };
    static int MainSink(int code, int value, void* self);
    static int TypeSink(int code, int value, void* self); // registers as sink 3 (type 2)

    void Add(int sink, int code, int value);
    std::vector<SEvent> Events();
    std::vector<int> Values(int sink, int code);
    int Count(int sink, int code, int value);
    // Waits (up to `ms`) until the event appears `times` times in total.
    bool WaitFor(int sink, int code, int value, int times = 1, int ms = 10000);
    void Clear();

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<SEvent> m_events;
};

// The scripted device as an upgrade host: exchanges go straight to the device; Identify
// decodes its identity block.
class CDirectHost : public CDeviceUpgradeHost {
  public:
    explicit CDirectHost(CTestDevice& device, CEventLog& log) : m_device(device), m_log(log) {}
    bool ReadRegister(uint8_t reg, uint8_t length, uint8_t* destination) override;
    bool WriteRegister(uint8_t reg, uint8_t length, const uint8_t* source, int waitMs) override;
    bool Identify() override;
    int OnDeviceChanged(int present) override;
    int RaiseEvent(int code, int value) override;
    bool LoaderMode() const override { return m_id.loaderMode; }
    uint8_t DeviceClass() const override { return m_id.deviceClass; }
    SDeviceIdentity m_id;

  private:
    CTestDevice& m_device;
    CEventLog& m_log;
};

// The dongle in front of the scripted device on the fake HID backend.
class CTestDongle : public CFakeHidDevice {
  public:
    explicit CTestDongle(CTestDevice& device) : m_device(device) {}
    bool OnOutputReport(const uint8_t* report, size_t length) override;
    bool OnGetInputReport(uint8_t* report, size_t length) override;

  private:
    CTestDevice& m_device;
    std::mutex m_lock;
    uint8_t m_status = 0;
    uint8_t m_data[32] = {};
};

// A loopback TCP server on an ephemeral port answering socket frames from the scripted device.
// One connection at a time; Drop closes the current one.
class CLoopbackServer {
  public:
    // Bound at once; listening (connections succeed) from Listen on, or at once with listenNow.
    explicit CLoopbackServer(CTestDevice& device, bool listenNow = true);
    void Listen();
    ~CLoopbackServer();
    uint16_t Port() const { return m_port; }
    void Drop();
    bool HasClient() const { return m_client.load() >= 0; }
    int Accepts() const { return m_accepts.load(); }

  private:
    void Loop();
    void Serve(int fd);

    CTestDevice& m_device;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_drop{false};
    std::atomic<int> m_client{-1};
    std::atomic<int> m_accepts{0};
    std::thread m_thread;
};

// Options with every link off.
SDeviceBaseOptions NoLinks();

// Waits up to `ms` for a condition.
bool WaitUntil(const std::function<bool()>& condition, int ms = 10000);
