#pragma once
#include <string>
#include <string_view>

// Number <-> text in the C notation whatever the process locale (a decimal point, never a
// comma). Safe to call from any thread.
class CECUText {
  public:
    // printf-style formatting under the "C" locale.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Like atof: leading blanks, optional sign, the longest number prefix; 0 when none.
    static double ParseReal(std::string_view text);
    // Like atoi: leading blanks, optional sign, decimal digits; 0 when none; saturates.
    static long ParseInt(std::string_view text);
};
