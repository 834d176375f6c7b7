#pragma once
#include <cstdint>
#include <string>

// Flight-log time: a record's counter at the log's rate (records per second). Times are kept
// in hundredths of a second so that every rate the controller uses (2..100) gives whole
// numbers; the chart, the events list, the statistics and the command-line tool share these.
class CFlightLogTime {
  public:
    // Hundredths of a second of a counter at a rate (a rate of 0 counts as 1).
    static int64_t Centis(int64_t counter, int rate);
    // The first counter at or after a time in hundredths (the inverse of Centis).
    static int64_t CounterAt(int64_t centis, int rate);
    // "mm:ss", or "h:mm:ss" from an hour on, with `decimals` (0..2) digits of the second
    // after a point; a negative time gets a leading '-'.
    static std::string Clock(int64_t centis, int decimals = 0);
    // A time typed by the user: seconds ("75", "75.5"), "m:ss" or "h:mm:ss" (each with an
    // optional fraction of the second); false for anything else, a negative time included.
    static bool Parse(const std::string& text, int64_t* centis);
};
