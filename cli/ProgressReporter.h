#pragma once
#include <cstdio>
#include <string>

// Progress of long work on standard error: a redrawn bar on a terminal, plain lines otherwise
// (one per whole step of ten percent, so logs stay short).
class CProgressReporter {
public:
    CProgressReporter(std::string label, std::FILE* out = stderr);
    ~CProgressReporter();

    // percent is clamped to 0..100.
    void Update(int percent);
    // A free-running count (records so far) where no total is known.
    void Count(long long count);
    void Finish();

private:
    std::string m_label;
    std::FILE* m_out;
    bool m_terminal;
    int m_lastPercent = -1;
    long long m_lastCount = -1;
    bool m_finished = false;
};
