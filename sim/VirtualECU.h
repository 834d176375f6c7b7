#pragma once
#include "bus/DeviceBase.h"
#include "runtime/MRunFlag.h"
#include "sim/SimBootLoader.h"
#include "sim/SimBusDevice.h"
#include "sim/SimECU.h"
#include "sim/SimECUOptions.h"
#include "sim/SimFaults.h"
#include "sim/SimTrace.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CHidBackend;
class CFakeHidBackend;
class CSimRegisterDevice;
class CSimTcpServer;
class CSimPtyServer;
class CSimHidDongle;

// Everything the virtual ECU is started with.
struct SVirtualECUOptions {
    // Transports.
    bool tcp = true;
    std::string tcpHost = "127.0.0.1";
    uint16_t tcpPort = 8987; // 0 picks a free port
    bool pty = false;
    // Bytes per second the pty answers leave at, like a serial line (100000 baud 8N1: 10000);
    // 0 = as fast as the pty takes them.
    uint32_t ptyByteRate = 0;
    bool hid = false; // a fake dongle on the in-process HID backend

    uint8_t busAddress = 31;
    SSimIdentity identity;
    std::array<uint8_t, CSimBusDevice::kInfoBytes> info{'J',  'V',  0x01, 0x00, 0x12, 0x34,
                                                        0x56, 0x78, 0x00, 0x00, 0x00, 0x00};
    SSimLoaderOptions loader;
    SSimFaultOptions faults;

    std::string ptyLinkPath;     // optional stable symbolic link to the pty slave
    uint16_t readyWord = 0x0120; // the dongle's ready word (256..512 = ready)

    std::string traceFile;     // empty = no trace file
    std::string dumpImageFile; // written after each hand-over from the loader and on Stop
    // The application behind registers 1..15: this device when set (not owned); otherwise,
    // with `ecu` on, a CSimECU of the virtual ECU's own built from `ecuOptions`.
    CSimRegisterDevice* application = nullptr;
    bool ecu = true;
    SSimECUOptions ecuOptions;
    CSimECU::EClock ecuClock = CSimECU::EClock::Thread;
};

// The virtual ECU: the bus device at address 31, its application, its boot loader and the
// transports that make it reachable (TCP server, pseudo-terminal, fake HID dongle). Tests and
// the demo embed one; jetvane-sim wraps one.
//
// Threading: construction, Start and Stop belong to one owner thread. The accessors are
// thread-safe; the transports run on their own threads and reach the device through its lock.
class CVirtualECU {
  public:
    explicit CVirtualECU(const SVirtualECUOptions& options = {});
    ~CVirtualECU(); // Stop
    CVirtualECU(const CVirtualECU&) = delete;
    CVirtualECU& operator=(const CVirtualECU&) = delete;

    // Starts the chosen transports; false with a reason when one cannot start (the others are
    // then stopped again).
    bool Start(std::string* error = nullptr);
    // Stops every transport (threads joined) and writes the image dump if one was asked for.
    void Stop();
    bool IsRunning() const { return m_running.load(); }

    const SVirtualECUOptions& Options() const { return m_options; }
    // The TCP port actually bound (0 while the TCP transport is not running).
    uint16_t TcpPort() const;
    // The pseudo-terminal slave path (empty while the pty transport is not running).
    std::string PtySlavePath() const;
    // The fake HID backend the dongle is plugged into (valid for the object's life; the dongle
    // is plugged while running with hid on). Hand it to the client's dongle link.
    CHidBackend* HidBackend();
    CFakeHidBackend* FakeHidBackend();
    // Options of a client bus that reaches this virtual ECU over the transports it serves and
    // no other link (the serial link through ptyLinkPath when one is set). Call after Start.
    SDeviceBaseOptions ClientBusOptions();
    std::string HidDonglePath() const;
    CSimHidDongle* HidDongle();

    CSimBusDevice& Device() { return m_device; }
    CSimTrace& Trace() { return m_trace; }
    CSimFaults& Faults() { return m_faults; }
    void SetFaults(const SSimFaultOptions& faults) { m_faults.SetOptions(faults); }
    CSimRegisterDevice* Application() const { return m_device.Application(); }
    // The virtual ECU's own controller application (null when another application was given
    // or `ecu` is off).
    CSimECU* Ecu() { return m_ecu.get(); }
    void SetApplication(CSimRegisterDevice* application) { m_device.SetApplication(application); }

    CSimTcpServer* TcpServer() { return m_tcp.get(); }
    CSimPtyServer* PtyServer() { return m_pty.get(); }

  private:
    void StopTransports();

    SVirtualECUOptions m_options;
    CSimTrace m_trace;
    CSimFaults m_faults;
    CSimBusDevice m_device;
    std::unique_ptr<CSimECU> m_ecu;
    std::unique_ptr<CFakeHidBackend> m_hidBackend;
    std::shared_ptr<CSimHidDongle> m_dongle;
    std::string m_donglePath;
    std::unique_ptr<CSimTcpServer> m_tcp;
    std::unique_ptr<CSimPtyServer> m_pty;
    CMRunFlag m_running{false};
    mutable std::mutex m_lock;
};
