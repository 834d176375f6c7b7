#pragma once
#include <string>

// Numbers typed on the command line, read whole: no trailing text, no NaN or infinity, nothing
// beyond what a double holds ("1e400"), so that no value is silently taken as 0 or a limit.
class CCliNumbers {
public:
    // A finite number ("2.5", "+3", "-1e3"); false for "", "nan", "inf", "1e400", "2x".
    static bool Real(const std::string& text, double& value);
    // A whole number ("12", "+3") within lo..hi; false for "1.5", "1e3" and anything out of range.
    static bool Whole(const std::string& text, long long lo, long long hi, long long& value);
};
