#pragma once
#include <cstdint>
#include <string>

// Pieces of the plain CSV that Jetvane's exports and live recordings share: one header row of
// `name_unit` columns, comma-separated values, LF line ends, UTF-8, text quoted only when it
// needs to be. Readers such as spreadsheets and data-frame libraries take it as is.
class CTidyCsv {
  public:
    // `raw` / 10^decimals with exactly `decimals` digits after the point ("-1.05" for -105, 2).
    static void AppendFixed(std::string& out, int64_t raw, int decimals);
    // A double rounded to `decimals` digits; NaN and infinities as an empty field.
    static void AppendReal(std::string& out, double value, int decimals);
    // A text field, quoted (with doubled quotes) when it holds a comma, quote or line break.
    static void AppendText(std::string& out, const std::string& text);
    // ISO 8601 UTC time with milliseconds: "2027-01-02T13:20:05.123Z".
    static std::string UtcText(int64_t unixMilliseconds);
};
