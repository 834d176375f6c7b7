/*
 * Draws progress as a percentage bar or a running count, and picks the style once, in the
 * constructor, by asking whether the stream is a terminal. The last value shown is remembered, so
 * repeats print nothing and plain output can tell when a new step is reached; -1 means nothing has
 * been shown yet.
 */
#include "cli/ProgressReporter.h"

#include <unistd.h>

namespace {
constexpr int kBarWidth = 40;
constexpr int kLineStep = 10; // percent between plain progress lines
constexpr long long kCountStep = 1000;
} // namespace

CProgressReporter::CProgressReporter(std::string label, std::FILE* out)
    : m_label(std::move(label)), m_out(out), m_terminal(isatty(fileno(out)) == 1) {}

CProgressReporter::~CProgressReporter() { Finish(); }

void CProgressReporter::Update(int percent) {
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == m_lastPercent)
        return;
    if (m_terminal) {
        // At 37 percent this is 37 * 40 / 100 = 14 marks and 26 blanks; the carriage return
        // redraws the same line.
        const int filled = percent * kBarWidth / 100;
        std::fprintf(m_out, "\r%s [%s%s] %3d%%", m_label.c_str(), std::string(filled, '#').c_str(),
                     std::string(kBarWidth - filled, ' ').c_str(), percent);
    } else if (m_lastPercent < 0 || percent / kLineStep != m_lastPercent / kLineStep || percent == 100) {
        // After 19, a 20 is printed because 2 differs from 1, while a following 25 is not.
        std::fprintf(m_out, "%s: %d%%\n", m_label.c_str(), percent);
    }
    std::fflush(m_out);
    m_lastPercent = percent;
}

void CProgressReporter::Count(long long count) {
    if (count == m_lastCount)
        return;
    if (m_terminal)
        std::fprintf(m_out, "\r%s: %lld", m_label.c_str(), count);
    else if (m_lastCount < 0 || count / kCountStep != m_lastCount / kCountStep)
        std::fprintf(m_out, "%s: %lld\n", m_label.c_str(), count);
    std::fflush(m_out);
    m_lastCount = count;
}

// The flag lets an explicit call be followed by the destructor without a second newline.
void CProgressReporter::Finish() {
    if (m_finished)
        return;
    m_finished = true;
    if (m_terminal && (m_lastPercent >= 0 || m_lastCount >= 0)) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
}
