#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bus/DeviceBase.h"
#include "cli/CliEvents.h"
#include "ecu/ECUStatus.h"

class CDeviceBase;
class CDeviceECU;

// Exit codes of jetvane-cli.
enum ECliExit { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitNoDevice = 3, kExitInterrupted = 130 };

// Interrupt flag set by SIGINT/SIGTERM; every wait of the tool tests it.
extern std::atomic<bool> g_cliInterrupted;
void InstallCliSignalHandlers();
// Sleeps ms milliseconds, or less when interrupted; false when interrupted.
bool CliPauseMs(int ms);

// The bus and the ECU client of one command-line run, wired the way the desktop app wires
// them: the ECU client is the sink of device type 2, events reach the tool through CCliEvents.
// Destruction stops the ECU client's loops, then the bus; all threads are joined.
class CCliSession {
public:
    CCliSession(const SDeviceBaseOptions& links, std::chrono::milliseconds timeout);
    ~CCliSession();

    // Starts the bus and waits for an identified ECU (type 2, application mode unless
    // allowLoader). False on time-out or interrupt; the reason goes to standard error.
    bool Connect(bool allowLoader = false);
    // Waits for the first parameter read of this connection (event 302).
    bool WaitParameters();
    // Asks ready() every pollMs until it holds, within the session's time-out; false on
    // time-out or interrupt (an interrupt is seen before ready() is asked again).
    bool WaitUntil(const std::function<bool()>& ready, int pollMs = 20) const;

    CDeviceBase& Bus() { return *m_bus; }
    CDeviceECU& Ecu() { return *m_ecu; }
    CCliEvents& Events() { return m_events; }
    std::chrono::milliseconds Timeout() const { return m_timeout; }
    // "hid", "tcp", "serial" or "none" for the link that carries the traffic.
    std::string LinkName() const;

    // The blocks of one whole status pass, copied on the status thread at its end (event 309)
    // before the next pass can begin; `serial` is that event's serial (0: no pass yet).
    struct SPass {
        SECUStatus status;
        SECUThrust thrust;
        uint64_t serial = 0;
    };
    SPass LastPass() const;

private:
    static int Sink(int code, int value, void* context);

    CCliEvents m_events;
    std::unique_ptr<CDeviceBase> m_bus;
    std::unique_ptr<CDeviceECU> m_ecu;
    std::chrono::milliseconds m_timeout;
    bool m_socketOnly = false; // --link tcp: the socket link is the only one
    uint64_t m_connectSerial = 0;
    mutable std::mutex m_passLock;
    SPass m_pass;
};
