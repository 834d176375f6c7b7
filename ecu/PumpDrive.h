#pragma once
#include <cstdint>
#include <string>

class CDeviceECU;

// The pump tab's direct drive of the main pump: the voltage set point as the user types it,
// its limits and steps, start and stop, and the two automatic ramps (at most one at a time).
//
// The set point is text, the way the tab's edit holds it; every operation that changes it
// returns the new text. Commands go through the ECU client's output commands on channel 11:
// the Ex form (millivolts, 1000, 0, 0) to drive, the plain form with 0 to stop.
//
// Threading: one thread (the user-interface thread) calls everything.
class CPumpDrive {
  public:
    static constexpr uint8_t kPumpChannel = 11;
    static constexpr uint16_t kDriveValue2 = 1000;
    static constexpr int kMinMillivolts = 100, kMaxMillivolts = 32000;
    static constexpr double kMinStepVolts = 0.2;
    static constexpr double kCoarseStep = 0.1, kFineStep = 0.01, kRampStep = 0.01;
    static constexpr int kRampPeriodMs = 200;
    // Parameter id of the controller's maximum pump test voltage (V).
    static constexpr int kMaxTestVoltageParam = 60;
    static constexpr const char* kStartText = "0.5";

    explicit CPumpDrive(CDeviceECU* ecu = nullptr) : m_ecu(ecu) {}
    void SetECU(CDeviceECU* ecu) { m_ecu = ecu; }

    // The number a set-point text starts with (0 when it starts with none).
    static double ParseVolts(const std::string& text);
    // "%.2f".
    static std::string FormatVolts(double volts);
    // A step from the set point, held to [0.2, maximum] (the maximum first).
    static double StepVolts(double volts, double step, double maximum);
    // Millivolts sent for a set point: 0 = nothing is sent; else held to 100..32000.
    static int DriveMillivolts(double volts);

    bool IsRunning() const { return m_running; }
    bool IsAutoUp() const { return m_autoUp; }
    bool IsAutoDown() const { return m_autoDown; }
    // The controller's maximum pump test voltage (0 before the first parameter read).
    double MaximumVolts() const;

    // Sends the set point when the client is ready and the set point is not 0; the text then
    // shows the millivolts sent. True when a command went out.
    bool Apply(std::string& setPoint);
    // Running from now on; applies the set point.
    void Start(std::string& setPoint);
    // Not running, both ramps off; the stop command when the client is online. False when
    // there was nothing to stop.
    bool Stop();
    // A spin-button or ramp step; applied while running.
    void Step(std::string& setPoint, double step);
    // The ramp timer: one step up or down when a ramp runs.
    void RampTick(std::string& setPoint);
    // Only while running: a ramp starts (and locks out the other) or stops. False when nothing
    // changed.
    bool ToggleAutoUp();
    bool ToggleAutoDown();

  private:
    CDeviceECU* m_ecu;
    bool m_running = false;
    bool m_autoUp = false;
    bool m_autoDown = false;
};
