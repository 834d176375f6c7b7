#pragma once
#include <cstdint>

// Rpm set points the model takes from the controller's parameters on every step.
struct SEngineLimits {
    uint32_t ignition_rpm = 8000;
    uint32_t preheat_rpm = 20000;
    uint32_t fuel_ramp_rpm = 30000;
    uint32_t idle_rpm = 35000;
    uint32_t max_rpm = 120000;
    uint32_t cooling_rpm = 5000;
};

// Physical values of the simulated turbine and its units, in plain units.
struct SEngineValues {
    uint8_t engine_state = 0; // state code as the controller reports it
    double engine_rpm = 0;
    double temperature = 20; // exhaust gas, degC
    double pump_vol = 0;     // mV
    double current = 0.3;    // A
    double thrust = 0;       // kg
    double starter_rpm = 0;
    uint8_t starter_state = 0; // 0 stop, 1 start, 2 run, 3 brake
    double pump_rpm = 0;
    uint8_t pump_st = 0;
    double ignition_pump_rpm = 0;
    double fuel_temp = 20;
    double fuel_press = 0;       // live units
    double combustion_press = 0; // live units
    uint8_t throttle = 0;        // demand, %
    uint32_t state_ms = 0;       // model time spent in the current state
};

// A small turbine: start sequence, spool inertia, temperatures and pump following the
// speed. Not thread-safe; its owner serialises every call.
class CEngineModel {
  public:
    enum ECommand : uint8_t { CommandNone = 0, CommandStop = 1, CommandStopCool = 2, CommandRun = 3 };

    // Phase lengths in model milliseconds.
    static constexpr uint32_t kPreStartMs = 1000;
    static constexpr uint32_t kIgnitionMs = 2000;
    static constexpr uint32_t kPreheatMs = 2000;
    static constexpr uint32_t kCoolingMaxMs = 8000;
    static constexpr uint32_t kTestMs = 3000;
    static constexpr double kCooledTemperature = 100.0;

    // Advances the model by ms of model time.
    void Step(uint32_t ms, const SEngineLimits& limits);
    // Run, stop or stop-and-cool; returns false when the command does not apply in this state.
    bool Command(ECommand command);
    // Demand while running: throttle in 0.1 % or rpm (rpm mode).
    void SetDemand(bool rpmMode, uint32_t value);
    // Enters an output test state (8..19) for kTestMs; only from state 0. testValue is the
    // channel's first value (pump test voltage in mV).
    bool StartTest(uint8_t state, uint32_t testValue);

    const SEngineValues& Values() const { return m_v; }
    bool Running() const { return m_v.engine_state != 0; }

  private:
    void Enter(uint8_t state);
    double TargetRpm(const SEngineLimits& limits) const;

    SEngineValues m_v;
    bool m_rpmMode = false;
    uint32_t m_demand = 0;
    uint32_t m_testValue = 0;
};
