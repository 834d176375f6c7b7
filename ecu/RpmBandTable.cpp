/*
 * Sorts engine readings into bands of 1000 rpm, each holding only the last values seen, and writes
 * them as CSV text. SetRange sizes the table and must succeed in making one before Add keeps
 * anything. BandOf maps a speed to its band, and FileText leaves out the empty bands at both ends.
 */
#include "ecu/RpmBandTable.h"

#include <cstdio>

#include "runtime/AtomicFile.h"

namespace {
// "转速, 温度, 油泵, 推力" and CR LF in the Chinese ANSI code page, as readers of the file expect.
constexpr unsigned char kHeader[] = {0xD7, 0xAA, 0xCB, 0xD9, 0x2C, 0x20, 0xCE, 0xC2, 0xB6, 0xC8, 0x2C, 0x20,
                                     0xD3, 0xCD, 0xB1, 0xC3, 0x2C, 0x20, 0xCD, 0xC6, 0xC1, 0xA6, 0x0D, 0x0A};
} // namespace

CRpmBandTable::CRpmBandTable() {
    // Both ends still read 0 here, so this range counts as new and the bands are made.
    SetRange(kStartMinRpm, kStartMaxRpm);
}

bool CRpmBandTable::SetRange(int minRpm, int maxRpm) {
    if (minRpm == m_min && maxRpm == m_max)
        return false;
    m_bands.clear();
    if (int64_t(maxRpm) > int64_t(minRpm) + kBandRpm) {
        m_min = minRpm;
        m_max = maxRpm;
        // The extra band takes the maximum itself: 50000..160000 gives 110 + 1 = 111 bands, and
        // 160000 falls into band 110. The 64-bit sums keep extreme settings from overflowing.
        m_bands.assign(size_t((int64_t(maxRpm) - minRpm) / kBandRpm + 1), SRpmBand{});
    } else {
        m_min = m_max = 0;
    }
    m_bands.shrink_to_fit();
    return true;
}

int CRpmBandTable::BandOf(int64_t rpm) const {
    if (!HasTable() || rpm < m_min || rpm > m_max)
        return -1;
    const int64_t i = (rpm - m_min) / kBandRpm;
    return i < Count() ? int(i) : -1;
}

bool CRpmBandTable::Add(uint32_t rpm, int egt, int pumpVol, float thrust) {
    const int i = BandOf(rpm);
    if (i < 0)
        return false;
    SRpmBand& b = m_bands[size_t(i)];
    // Only an exact repeat counts as unchanged.
    if (b.egt == egt && b.pump_vol == pumpVol && b.thrust == thrust)
        return false;
    b = SRpmBand{egt, pumpVol, thrust};
    return true;
}

std::string CRpmBandTable::FileText() const {
    if (!HasTable())
        return std::string();
    std::string out;
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "MIN RPM,%d\r\n", m_min);
    out += line;
    std::snprintf(line, sizeof line, "MAX RPM,%d\r\n", m_max);
    out += line;
    // Appended by length, because the array has no terminating zero.
    out.append(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
    // Rows from the first band with a temperature to the last one; empty bands between them
    // are written with their zeros.
    int first = -1, last = -1;
    for (int i = 0; i < Count(); ++i)
        if (m_bands[size_t(i)].egt != 0) {
            if (first < 0)
                first = i;
            last = i;
        }
    // Without any temperature first stays -1 and no row is written, only the three heading lines.
    for (int i = first; first >= 0 && i <= last; ++i) {
        const SRpmBand& b = m_bands[size_t(i)];
        std::snprintf(line, sizeof line, "%d,%d,%d,%.02f\r\n", BandRpm(i), b.egt, b.pump_vol,
                      double(b.thrust));
        out += line;
    }
    return out;
}

std::string CRpmBandTable::Save(const std::string& path, int* error) const {
    if (error)
        *error = 0;
    if (!HasTable())
        return "no rpm range to save";
    return CAtomicFile::WriteWhole(path, FileText(), error);
}
