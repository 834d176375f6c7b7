#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "bus/DeviceBase.h"
#include "sim/SimECUOptions.h"

class CDeviceECU;
class CSimECU;
class CVirtualECU;

// The virtual engine controller embedded for the demo (and for tests of the window): served on a
// free loopback port, its model clock on its own thread. Start, Stop and the accessors belong
// to the owner thread.
class CDemoController {
  public:
    CDemoController();
    explicit CDemoController(const SSimECUOptions& options);
    // The demo's controller: a stored log of a few simulated runs, an alternator.
    static SSimECUOptions DemoOptions();
    ~CDemoController(); // Stop
    CDemoController(const CDemoController&) = delete;
    CDemoController& operator=(const CDemoController&) = delete;

    // False with a reason when the controller cannot be served.
    bool Start(std::string* error);
    void Stop();

    // Bus options with only the socket link, pointed at this controller.
    SDeviceBaseOptions BusOptions() const;
    uint16_t Port() const;
    CSimECU& Sim() { return *m_sim; }
    CVirtualECU& Virtual() { return *m_virtual; }

    // Called repeatedly: once the client is ready and its first download of the stored log has
    // ended (an engine start would end it early), the simulated receiver's engine switch goes
    // on with the throttle stick at mid. The PC does not take engine control. True once the
    // engine runs.
    bool DriveEngine(CDeviceECU& ecu);
    // How long the pilot waits, once the client is ready, when the controller reports an empty
    // log or the client downloads none: its records tab is then only shown empty for a while.
    static constexpr int kEmptyLogWaitMs = 3000;
    void SetEmptyLogWait(int ms) { m_emptyLogWaitMs = ms; }

  private:
    bool DownloadDone(CDeviceECU& ecu);

    std::unique_ptr<CSimECU> m_sim;
    std::unique_ptr<CVirtualECU> m_virtual;
    bool m_switchedOn = false;
    bool m_engineStarted = false;
    int m_emptyLogWaitMs = kEmptyLogWaitMs;
    bool m_readySeen = false;
    std::chrono::steady_clock::time_point m_readyAt;
};
