/*
 * Builds single CSV fields and timestamps as text, keeping no state between calls. The appending
 * functions add to the caller's string and write no commas or line ends, which stay with the
 * caller. Real numbers are rounded to a scaled integer and then take the fixed-point path, so both
 * kinds share one digit layout.
 */
#include "ecu/TidyCsv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
constexpr int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
// The last index of kPowersOfTen: both number functions clamp to it before they index the table.
constexpr int kMaxDecimals = 6;
} // namespace

void CTidyCsv::AppendFixed(std::string& out, int64_t raw, int decimals) {
    if (decimals < 0)
        decimals = 0;
    if (decimals > kMaxDecimals)
        decimals = kMaxDecimals;
    const int64_t unit = kPowersOfTen[decimals];
    // Magnitude first, so that -5 at two decimals prints "-0.05" and not "0.-5".
    const bool negative = raw < 0;
    // Unsigned subtraction also gives the magnitude of INT64_MIN, where negating raw would
    // overflow.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    char buf[32];
    char* p = buf;
    if (negative)
        *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, magnitude / uint64_t(unit)).ptr;
    if (decimals > 0) {
        *p++ = '.';
        uint64_t frac = magnitude % uint64_t(unit);
        // Filled from the last digit backwards so that inner zeros stay: 105 at two decimals
        // leaves 5, written as "05".
        for (int i = decimals - 1; i >= 0; --i) {
            p[i] = char('0' + frac % 10);
            frac /= 10;
        }
        p += decimals;
    }
    out.append(buf, p);
}

void CTidyCsv::AppendReal(std::string& out, double value, int decimals) {
    if (!std::isfinite(value))
        return;
    if (decimals < 0)
        decimals = 0;
    if (decimals > kMaxDecimals)
        decimals = kMaxDecimals;
    const double scaled = std::round(value * double(kPowersOfTen[decimals]));
    // An int64_t ends near 9.22e18, so the cast below stays in range; larger values leave the
    // field empty.
    if (std::fabs(scaled) > 9e18)
        return;
    AppendFixed(out, static_cast<int64_t>(scaled), decimals);
}

void CTidyCsv::AppendText(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string CTidyCsv::UtcText(int64_t unixMilliseconds) {
    const std::time_t seconds = static_cast<std::time_t>(unixMilliseconds / 1000);
    int ms = static_cast<int>(unixMilliseconds % 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    if (ms < 0)
        ms += 1000;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}
