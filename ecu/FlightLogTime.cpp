/*
 * Converts between record counters and hundredths of a second, and between hundredths and clock
 * text. Centis rounds down and CounterAt rounds up, so at rates up to 100 a counter survives the
 * trip there and back; at higher rates several counters can share one hundredth.
 */
#include "ecu/FlightLogTime.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr int64_t kCentisPerSecond = 100;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kMaxParsedSeconds = int64_t(1) << 40; // far beyond any log, far below overflow

int64_t RateOf(int rate) {
    return rate > 0 ? rate : 1;
}
} // namespace

int64_t CFlightLogTime::Centis(int64_t counter, int rate) {
    const int64_t r = RateOf(rate);
    // Floor division, so that a time never runs backwards across zero.
    const int64_t scaled = counter * kCentisPerSecond;
    // Division truncates toward zero, so negatives are rounded up in magnitude: counter -1 at rate
    // 8 gives -(107 / 8) = -13, while counter 1 gives 12.
    return scaled >= 0 ? scaled / r : -((-scaled + r - 1) / r);
}

int64_t CFlightLogTime::CounterAt(int64_t centis, int rate) {
    const int64_t r = RateOf(rate);
    const int64_t scaled = centis * r;
    // Ceiling division: the first record not before the time.
    return scaled >= 0 ? (scaled + kCentisPerSecond - 1) / kCentisPerSecond : -(-scaled / kCentisPerSecond);
}

std::string CFlightLogTime::Clock(int64_t centis, int decimals) {
    const bool negative = centis < 0;
    // Adding 1 before negating keeps the lowest int64_t from overflowing. Later digits are cut,
    // not rounded: 1999 without decimals prints 00:19.
    const uint64_t c = negative ? uint64_t(-(centis + 1)) + 1 : uint64_t(centis);
    const uint64_t s = c / kCentisPerSecond;
    char buffer[64];
    if (s >= uint64_t(kSecondsPerHour))
        std::snprintf(buffer, sizeof buffer, "%s%llu:%02u:%02u", negative ? "-" : "",
                      static_cast<unsigned long long>(s / kSecondsPerHour), unsigned((s / 60) % 60), unsigned(s % 60));
    else
        std::snprintf(buffer, sizeof buffer, "%s%02u:%02u", negative ? "-" : "", unsigned(s / 60), unsigned(s % 60));
    std::string out = buffer;
    if (decimals >= 2)
        std::snprintf(buffer, sizeof buffer, ".%02u", unsigned(c % kCentisPerSecond));
    else if (decimals == 1)
        std::snprintf(buffer, sizeof buffer, ".%01u", unsigned((c % kCentisPerSecond) / 10));
    if (decimals >= 1)
        out += buffer;
    return out;
}

// Writes *centis only on success.
bool CFlightLogTime::Parse(const std::string& text, int64_t* centis) {
    // Up to three whole fields separated by ':', the last with an optional fraction.
    std::vector<int64_t> fields;
    int64_t fraction = 0;
    size_t i = 0;
    const size_t n = text.size();
    if (n == 0)
        return false;
    for (;;) {
        // Each field must open with a digit, which rejects signs, blanks, "1::2" and a trailing
        // ':'.
        if (i >= n || !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        int64_t v = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
            v = v * 10 + (text[i++] - '0');
            if (v > kMaxParsedSeconds)
                return false;
        }
        fields.push_back(v);
        if (i < n && text[i] == ':') {
            ++i;
            if (fields.size() == 3)
                return false;
            continue;
        }
        if (i < n && text[i] == '.') {
            ++i;
            // Scale runs 10, 1, 0, so digits past the second are accepted but add nothing: ".5"
            // gives 50, ".239" gives 23.
            int64_t scale = 10;
            bool any = false;
            while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
                fraction += (text[i++] - '0') * scale;
                scale /= 10;
                any = true;
            }
            if (!any)
                return false;
        }
        break;
    }
    // Catches leftovers such as "1.5:30", since a fraction ends the loop.
    if (i != n)
        return false;
    // Minutes and seconds after a ':' stay below 60.
    for (size_t k = 1; k < fields.size(); ++k)
        if (fields[k] >= 60)
            return false;
    int64_t seconds = 0;
    for (int64_t f : fields)
        seconds = seconds * 60 + f;
    // The first field may exceed 59 ("90:00" is 5400 seconds), so the limit is tested again once
    // hours or minutes are multiplied out.
    if (seconds > kMaxParsedSeconds)
        return false;
    *centis = seconds * kCentisPerSecond + fraction;
    return true;
}
