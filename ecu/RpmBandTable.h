#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One 1000-rpm band of the engine's characteristic: the values last seen in its range.
struct SRpmBand {
    int egt = 0;      // exhaust temperature, degC; 0 = no data
    int pump_vol = 0; // mV
    float thrust = 0; // kg
};

// The RPM-vs-data characteristic: for every 1000 rpm between the controller's minimum and
// maximum rpm settings the exhaust temperature, pump voltage and thrust last seen at that speed,
// and the file rmp_vs_data.csv written from it.
//
// A range only makes a table when it spans more than one band (max > min + 1000); otherwise
// both ends read 0 and nothing is gathered. Plain data: one thread uses it.
class CRpmBandTable {
  public:
    static constexpr int kBandRpm = 1000;
    static constexpr int kStartMinRpm = 50000, kStartMaxRpm = 160000;
    static constexpr const char* kDefaultName = "rmp_vs_data.csv";
    // The line buffer of the file: no row is longer.
    static constexpr int kLineBytes = 128;

    // Starts with the range 50000..160000 (111 bands) until the first parameter read.
    CRpmBandTable();

    // A new range discards every band. False when it is the current one (nothing changes).
    bool SetRange(int minRpm, int maxRpm);
    // Overwrites the band of rpm with the values; true when that band changed. Rpm outside
    // the table changes nothing.
    bool Add(uint32_t rpm, int egt, int pumpVol, float thrust);

    bool HasTable() const { return !m_bands.empty(); }
    int Count() const { return int(m_bands.size()); }
    int MinRpm() const { return m_min; }
    int MaxRpm() const { return m_max; }
    // Band index of an rpm, -1 outside [min, max] or without a table.
    int BandOf(int64_t rpm) const;
    // Lower rpm of band i.
    int BandRpm(int i) const { return m_min + i * kBandRpm; }
    const SRpmBand& Band(int i) const { return m_bands[size_t(i)]; }

    // The file's bytes: the two range lines, the header (GBK) and one row per band from the
    // first band with an exhaust temperature to the last one. Empty without a table.
    std::string FileText() const;
    // Writes FileText atomically; empty on success, else the reason for the user (also when
    // there is no table: nothing is written then).
    // error, when given, takes the system's error number of a failed write.
    std::string Save(const std::string& path, int* error = nullptr) const;

  private:
    int m_min = 0;
    int m_max = 0;
    std::vector<SRpmBand> m_bands;
};
