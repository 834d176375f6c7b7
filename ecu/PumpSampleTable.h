#pragma once
#include <cstdint>
#include <deque>
#include <string>

// One pump sample: speed and supply voltage in hundredths of a volt.
struct SPumpSample {
    int rpm = 0;
    int voltage = 0; // 0.01 V
};

// The pump tab's record of the brushless fuel pump: up to 20000 samples, oldest first, the two
// axis scales that grow with them, the sampling gate, and the file pump_rpm.csv.
//
// The gate: a sample of a running pump opens it for kHoldTicks ticks (ticks come only while the
// tab is shown), so samples go on being taken for a while after the pump stopped. Voltages are
// kept in hundredths of a volt (the status block's millivolts / 10), so that the file and the
// axis read in volts. Plain data: one thread uses it.
class CPumpSampleTable {
  public:
    static constexpr int kMaxSamples = 20000;
    static constexpr int kHoldTicks = 75;
    static constexpr int kStartRpmScale = 300, kStartVoltageScale = 100;
    static constexpr const char* kDefaultName = "pump_rpm.csv";

    // Hundredths of a volt from the status block's millivolts.
    static int VoltageOf(uint32_t pumpVolMv) { return int(pumpVolMv / 10); }

    // One status pass: true when the sample was taken.
    bool Offer(bool running, uint32_t rpm, int voltage);
    // One tick of the shown tab's timer.
    void Tick() {
        if (m_countdown > 0)
            --m_countdown;
    }
    // Showing the tab closes the gate until the pump is seen running again.
    void CloseGate() { m_countdown = 0; }
    int Countdown() const { return m_countdown; }
    void Clear();

    int Count() const { return int(m_samples.size()); }
    // Oldest first.
    const SPumpSample& At(int i) const { return m_samples[size_t(i)]; }
    int RpmScale() const { return m_rpmScale; }
    int VoltageScale() const { return m_voltageScale; }

    // One "rpm,volts" line per sample, CR LF; no header.
    std::string FileText() const;
    // Writes FileText atomically; empty on success, else the reason for the user.
    // error, when given, takes the system's error number of a failed write.
    std::string Save(const std::string& path, int* error = nullptr) const;

  private:
    std::deque<SPumpSample> m_samples;
    int m_rpmScale = kStartRpmScale;
    int m_voltageScale = kStartVoltageScale;
    int m_countdown = 0;
};
