/*
 * Converts numbers to and from text without letting the process locale change the decimal point.
 * Format switches the calling thread to a shared "C" locale while it prints, and the parsers use
 * from_chars or plain digit arithmetic. Both parsers skip blanks and take the sign themselves,
 * then ignore whatever follows the number.
 */
#include "ecu/ECUText.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace {

// One "C" locale for the process, made on first use (thread-safe static init).
locale_t CLocale() {
    // Never freed, since any thread may be using it.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Skips leading blanks the way the C parsers do.
std::string_view TrimLeft(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i])))
        ++i;
    return t.substr(i);
}

} // namespace

std::string CECUText::Format(const char* format, ...) {
    char buf[128];
    // uselocale affects this thread only, and the old locale must be put back before returning.
    const locale_t old = uselocale(CLocale());
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::string out;
    // A result of 128 or more was cut short, as the terminator needs a byte too. The first pass
    // used up the argument list, so it is started again.
    if (n >= static_cast<int>(sizeof buf)) {
        out.resize(static_cast<size_t>(n) + 1);
        va_start(ap, format);
        std::vsnprintf(out.data(), out.size(), format, ap);
        va_end(ap);
        out.resize(static_cast<size_t>(n));
    } else if (n > 0) {
        out.assign(buf, static_cast<size_t>(n));
    }
    uselocale(old);
    return out;
}

double CECUText::ParseReal(std::string_view text) {
    std::string_view t = TrimLeft(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    double v = 0;
    // from_chars accepts neither blanks nor a plus sign, hence the trimming above. "1e999" is out
    // of range and gives 0.
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // Infinity and NaN would poison every clamp after this.
    if (r.ec != std::errc() || !std::isfinite(v))
        return 0;
    return negative ? -v : v;
}

long CECUText::ParseInt(std::string_view text) {
    std::string_view t = TrimLeft(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    long v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            break;
        const int d = c - '0';
        // Checked before multiplying, because signed overflow is undefined. With a 64-bit long,
        // 922337203685477580 may still take a 7, but an 8 saturates.
        if (v > (LONG_MAX - d) / 10)
            return negative ? LONG_MIN : LONG_MAX;
        v = v * 10 + d;
    }
    return negative ? -v : v;
}
