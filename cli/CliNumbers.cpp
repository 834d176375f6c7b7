/*
 * Parses with std::from_chars, which ignores the locale and skips no leading spaces, and writes
 * the caller's value only after the checks pass.
 */
#include "cli/CliNumbers.h"

#include <charconv>
#include <cmath>

namespace {
// from_chars takes no '+'; a user may well type one.
const char* SkipPlus(const std::string& text) {
    const char* p = text.data();
    return !text.empty() && *p == '+' ? p + 1 : p;
}
} // namespace

bool CCliNumbers::Real(const std::string& text, double& value) {
    const char* begin = SkipPlus(text);
    const char* end = text.data() + text.size();
    double v = 0;
    auto [stop, ec] = std::from_chars(begin, end, v);
    if (begin == end || ec != std::errc() || stop != end || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool CCliNumbers::Whole(const std::string& text, long long lo, long long hi, long long& value) {
    const char* begin = SkipPlus(text);
    const char* end = text.data() + text.size();
    long long v = 0;
    auto [stop, ec] = std::from_chars(begin, end, v);
    // "1.5" parses as 1 but stops at the dot, short of end, and fails. Digits too many for a long
    // long set ec, so they never reach the range test.
    if (begin == end || ec != std::errc() || stop != end || v < lo || v > hi)
        return false;
    value = v;
    return true;
}
