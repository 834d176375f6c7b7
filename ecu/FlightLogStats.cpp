/*
 * Turns the records of a counter span into the extremes and mean of each channel and the time in
 * each engine state, then renders such a result as text. Compute gathers raw integers in one pass
 * through ForEachInSpan and applies the divisors only afterwards, so a result already holds
 * engineering units. The Channels() table ties both halves together: results carry indexes into
 * it, and Value and Text use them to find decimals, title, unit and mask bit.
 */
#include "ecu/FlightLogStats.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUStateText.h"
#include "ecu/FlightLogTime.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"

namespace {
using I = CDeviceECUTItem;
} // namespace

// Built on the first call and constant from then on, so references into it stay valid. A channel's
// position is its identity in SChannelStats. The degree sign is a separate literal because a C
// straight after \xB0 would be read as another hex digit.
const std::vector<CFlightLogStats::SChannel>& CFlightLogStats::Channels() {
    // Units as the read-out shows them: voltages, current and thrust scaled from their
    // fixed-point fields, pressures in kPa and MPa.
    static const std::vector<SChannel> kChannels = {
        {"engine_rpm", &I::engine_rpm, 0x1, 287, 1, 0, "rpm"},
        {"propeller_rpm", &I::propeller_rpm, 0x1, 288, 1, 0, "rpm"},
        {"temperature", &I::temperature, 0x2, 289, 1, 0, "\xC2\xB0" "C"},
        {"ecu_temp", &I::ecu_temp, 0x4, 290, 1, 0, "\xC2\xB0" "C"},
        {"tcu_temp", &I::tcu_temp, 0x8, 291, 1, 0, "\xC2\xB0" "C"},
        {"pump_vol", &I::pump_vol, 0x10, 272, 1000, 3, "V"},
        {"radio_vol", &I::radio_vol, 0x20, 294, 100, 2, "V"},
        {"engine_vol", &I::engine_vol, 0x40, 295, 100, 2, "V"},
        {"rc_input1", &I::rc_input1, 0x80, 296, 1, 0, "us"},
        {"rc_input2", &I::rc_input2, 0x100, 297, 1, 0, "us"},
        {"pressure", &I::pressure, 0x200, 299, 1000, 3, "kPa"},
        {"current", &I::current, 0x400, 300, 10, 1, "A"},
        {"thrust", &I::thrust, 0x800, 301, 100, 2, "kg"},
        {"pump_rpm", &I::pump_rpm, 0x1000, 273, 1, 0, "rpm"},
        {"fuel_temp", &I::fuel_temp, 0x2000, 274, 1, 0, "\xC2\xB0" "C"},
        {"fuel_press", &I::fuel_press, 0x4000, 275, 1000, 3, "MPa"},
        {"combustion_press", &I::combustion_press, 0x8000, 276, 1000, 3, "MPa"},
        {"starter_vol", &I::starter_vol, 0x10000, 277, 10, 1, "V"},
        {"starter_rpm", &I::starter_rpm, 0x20000, 278, 1, 0, "rpm"},
        {"oxygen_press", &I::oxygen_press, 0x40000, 279, 10, 1, ""},
    };
    return kChannels;
}

CFlightLogStats::SResult CFlightLogStats::Compute(const CDeviceECUTracker& t, int64_t fromCounter,
                                                  int64_t toCounter) {
    if (fromCounter > toCounter)
        std::swap(fromCounter, toCounter);
    const std::vector<SChannel>& channels = Channels();
    const size_t n = channels.size();
    SResult out;
    out.rate = t.record_rate > 0 ? t.record_rate : 1;
    // Each extreme starts at the far limit, so the first record replaces both. The sums are 64-bit
    // because 32-bit fields added over a long log could overflow.
    std::vector<int64_t> lo(n, std::numeric_limits<int64_t>::max()), hi(n, std::numeric_limits<int64_t>::min()),
        sum(n, 0);
    // Oldest to newest, so that the states come in the order they first appear.
    ForEachInSpan(t, fromCounter, toCounter, [&](const CDeviceECUTItem& record) {
        const CDeviceECUTItem* r = &record;
        if (out.records == 0)
            out.firstCounter = r->counter;
        out.lastCounter = r->counter;
        ++out.records;
        for (size_t c = 0; c < n; ++c) {
            const int64_t v = r->*(channels[c].field);
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
            sum[c] += v;
        }
        auto it = std::find_if(out.states.begin(), out.states.end(),
                               [&](const SStateTime& s) { return s.state == r->engine_state; });
        // A state entered again later finds its old entry and adds to it. The iterator is taken
        // anew from insert, which may move the vector's storage.
        if (it == out.states.end())
            it = out.states.insert(out.states.end(), SStateTime{r->engine_state, 0, 0});
        ++it->records;
    });
    // Leaves before the untouched limits could be reported as extremes and before the mean divides
    // by zero; only the rate is set.
    if (out.records == 0)
        return out;
    // The span counts the steps between records, a state counts its records. At rate 10, counters
    // 0 to 10 span 100 hundredths, yet their 11 records give the states 110 in total.
    out.centis = CFlightLogTime::Centis(int64_t(out.lastCounter) - out.firstCounter, out.rate);
    for (SStateTime& s : out.states)
        s.centis = CFlightLogTime::Centis(s.records, out.rate);
    for (size_t c = 0; c < n; ++c) {
        // A double divisor keeps the fraction: thrust values 1234 and 1236 sum to 2470, and 2470 /
        // 2 / 100 gives a mean of 12.35.
        const double d = channels[c].divisor;
        out.channels.push_back({int(c), double(lo[c]) / d, double(hi[c]) / d, double(sum[c]) / out.records / d});
    }
    return out;
}

// Counters are 32-bit, so the 64-bit limits shut none of them out.
CFlightLogStats::SResult CFlightLogStats::Whole(const CDeviceECUTracker& t) {
    return Compute(t, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

// Expects a value already divided to its unit; an index outside the table prints without decimals.
std::string CFlightLogStats::Value(int channel, double v) {
    const std::vector<SChannel>& channels = Channels();
    const int decimals = channel >= 0 && size_t(channel) < channels.size() ? channels[size_t(channel)].decimals : 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

// Channel indexes are used unchecked, so the result must come from Compute or keep to the table's
// range.
std::string CFlightLogStats::Text(const SResult& r, uint32_t mask, int language) {
    char line[512];
    std::string out;
    // The translated text is itself the format string, and its conversion must suit an int.
    std::snprintf(line, sizeof line, CLangText::GetText(kTextStatsRecords, language), r.records);
    out += line;
    out += "\n";
    if (r.records == 0)
        return out;
    std::snprintf(line, sizeof line, "%s\t%s\t%s\t%s\n", CLangText::GetText(kTextStatsChannel, language),
                  CLangText::GetText(kTextStatsMin, language), CLangText::GetText(kTextStatsMax, language),
                  CLangText::GetText(kTextStatsMean, language));
    out += line;
    const std::vector<SChannel>& channels = Channels();
    for (const SChannelStats& s : r.channels) {
        const SChannel& c = channels[size_t(s.channel)];
        if (!(mask & c.bit))
            continue;
        std::snprintf(line, sizeof line, "%s\t%s\t%s\t%s\t%s\n", CLangText::GetText(c.titleId, language),
                      Value(s.channel, s.min).c_str(), Value(s.channel, s.max).c_str(),
                      Value(s.channel, s.mean).c_str(), c.unit);
        out += line;
    }
    out += CLangText::GetText(kTextStatsStates, language);
    out += "\n";
    for (const SStateTime& s : r.states) {
        // A negative id means the state has no name, and its number is shown instead.
        const int id = CECUStateText::StateNameTextId(s.state);
        const std::string name = id >= 0 ? CLangText::GetText(id, language) : std::to_string(s.state);
        std::snprintf(line, sizeof line, "%s\t%s\n", name.c_str(), CFlightLogTime::Clock(s.centis, 2).c_str());
        out += line;
    }
    return out;
}
