#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ecu/ECUParams.h"
#include "ecu/ECUStatus.h"
#include "sim/SimECUOptions.h"
#include "sim/SimFlightLog.h"
#include "sim/SimRegisterDevice.h"

// One engine control frame as the controller received it (register 1, codes 3 and 4).
struct SSimControlFrame {
    uint8_t mode = 0;    // 3 throttle control, 4 rpm control
    uint8_t command = 0; // 0 none, 1 stop, 2 stop and cool, 3 run
    uint16_t value = 0;  // 0.1 % or rpm / 10
};

// One output command (register 1, code 2): the channel and its 16-bit values.
struct SSimOutputCommand {
    uint8_t channel = 0;
    std::vector<uint16_t> values;
};

// Faults and warnings that can be switched on and off at run time.
enum class ESimFault { LowVoltage, HighVoltage, Overload, PumpLimit, TcuOffline, StarterFault };

// A consistent copy of everything the controller holds, for tests and tools.
struct SSimECUSnapshot {
    SECUStatus status;
    SECUThrust thrust;
    SECUParams params;
    std::vector<SSimLogSample> records;
    std::vector<SSimControlFrame> control_frames;
    std::vector<SSimOutputCommand> output_commands;
    uint16_t learned_min = 0, learned_idle = 0, learned_max = 0; // RC learning, us
    std::vector<std::vector<uint8_t>> receiver_writes;           // register 11 frames received
    std::vector<uint8_t> display_keys;                           // register 10 keys received
    std::vector<std::vector<uint8_t>> command_frames;            // paged command frames received
    std::vector<uint8_t> applied_commands;                       // command ids applied, in order
    int calibration_temp = -1000; // last temperature calibration reference, degC (-1000 none)
    bool calibration_started = false;
    uint8_t param_change_counter = 0;
    uint64_t model_ms = 0; // model time so far
    bool flat = false;
    uint8_t status_page_cursor = 0;
};

// The application side of the virtual ECU: every register the client reads or writes
// (1, 2, 3, 4, 5, 8, 10, 11, 13, 14), the engine model, the parameter set and the flight log.
// Every block it serves is built from one status/parameter state with the client's own
// encoders.
//
// Threading: OnRead/OnWrite come from the bus device's transport threads (one at a time),
// the test API from any thread, and the model clock from the controller's own thread when
// the clock is ESimClock::Thread. One lock guards all state; Snapshot returns a copy taken
// under it. Start/Stop belong to the owner thread; Stop joins the clock thread.
class CSimECU : public CSimRegisterDevice {
  public:
    // How model time advances: only through Advance (deterministic tests), on every register
    // access by the wall-clock time elapsed since the previous one, or on a thread of its own.
    enum class EClock { Manual, OnAccess, Thread };
    static constexpr uint32_t kClockTickMs = 20;
    // The clock thread wakes this often: a register access brings the model up to date itself,
    // so the thread only keeps it going (and its log filling) while nobody asks.
    static constexpr uint32_t kClockWakeMs = 200;

    explicit CSimECU(const SSimECUOptions& options = {}, EClock clock = EClock::Manual);
    ~CSimECU() override; // Stop
    CSimECU(const CSimECU&) = delete;
    CSimECU& operator=(const CSimECU&) = delete;

    // Starts the clock thread (EClock::Thread only); false when it already runs.
    bool Start();
    // Ends and joins the clock thread (idempotent).
    void Stop();

    bool OnWrite(uint8_t reg, const uint8_t* data, int len) override;
    bool OnRead(uint8_t reg, uint8_t* out, int len) override;
    void OnApplicationStart() override;

    // Advances the model by ms of model time (not scaled).
    void Advance(uint32_t ms);

    // Receiver inputs: throttle and switch channel pulses, us. While the PC does not control
    // the engine, the throttle stick is the demand, and moving the switch to on (1600 us or
    // more) starts a stopped engine; moving it off stops a starting or running one with cooling.
    void SetStick(uint16_t throttleUs, uint16_t switchUs);
    // Controller error code shown from now on (0 clears).
    void SetError(uint8_t code);
    void SetFault(ESimFault fault, bool on);
    // A parameter changed on the controller's side (its own menu, say): sets the value in the
    // parameter set's units and raises the change counter the client watches.
    bool ChangeParameter(int id, double value);
    // Stores n more records as if logged earlier.
    void PreloadRecords(int n);
    bool SetRecordFormat(int format);
    void SetReceiverType(int type);
    // Display terminal text shown on register 10 (lines of up to 16 bytes; 0xFE = degree sign).
    void SetDisplayText(const std::string& line1, const std::string& line2);

    // A copy of the whole state, taken under the lock.
    SSimECUSnapshot Snapshot() const;
    // The options it was built with (fixed at construction, so safe from any thread).
    const SSimECUOptions& Options() const;

  private:
    struct SImpl;
    std::unique_ptr<SImpl> m;
};
