/*
 * Gathers pump samples while a countdown gate is open and turns them into CSV text. A running pump
 * refills the gate in Offer, which drops the oldest sample once the table is full and grows the
 * axis scales. Clear resets samples and scales but leaves the gate as it is.
 */
#include "ecu/PumpSampleTable.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "runtime/AtomicFile.h"

namespace {
// A scale is 110 % of the largest value seen.
int Margin(int v) {
    // The product is formed in 64 bits, so it cannot overflow before the cap: 300 gives 330.
    return int(std::min<int64_t>(int64_t(v) * 11 / 10, INT_MAX));
}
} // namespace

bool CPumpSampleTable::Offer(bool running, uint32_t rpm, int voltage) {
    if (running)
        m_countdown = kHoldTicks;
    if (m_countdown == 0)
        return false;
    if (int(m_samples.size()) >= kMaxSamples)
        m_samples.pop_front();
    const SPumpSample s{int(std::min<uint32_t>(rpm, INT_MAX)), voltage};
    m_rpmScale = std::max(m_rpmScale, Margin(s.rpm));
    m_voltageScale = std::max(m_voltageScale, Margin(s.voltage));
    m_samples.push_back(s);
    return true;
}

void CPumpSampleTable::Clear() {
    m_samples.clear();
    m_rpmScale = kStartRpmScale;
    m_voltageScale = kStartVoltageScale;
}

std::string CPumpSampleTable::FileText() const {
    std::string out;
    out.reserve(m_samples.size() * 16);
    char line[64];
    for (const SPumpSample& s : m_samples) {
        // 1205 is written as 12.05; the padding keeps the zero.
        std::snprintf(line, sizeof line, "%d,%d.%02d\r\n", s.rpm, s.voltage / 100, s.voltage % 100);
        out += line;
    }
    return out;
}

std::string CPumpSampleTable::Save(const std::string& path, int* error) const {
    return CAtomicFile::WriteWhole(path, FileText(), error);
}
