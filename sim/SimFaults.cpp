/*
 * Decides, from seeded random streams, which simulated answers are spoiled and when a link drops.
 * A transport asks for one decision per answer and asks separately whether the disconnect is due,
 * by exchange count or by elapsed time. Every public method takes the same lock, which cannot be
 * taken twice by one thread; Chance takes none and relies on its caller holding it.
 */
#include "sim/SimFaults.h"

#include "runtime/DelayMs.h"

void CSimFaults::SetOptions(const SSimFaultOptions& options) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_options = options;
    m_rng.seed(options.seed);
    // A stream of its own, so that loader block losses do not shift the exchange decisions.
    m_blockRng.seed(options.seed ^ 0x9E3779B9u);
    m_exchanges = 0;
    m_armedAtMs = TickMs();
    m_disconnectTaken = false;
}

SSimFaultOptions CSimFaults::Options() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_options;
}

// Leaves both random streams where they are: only SetOptions makes the decisions repeat from the
// start.
void CSimFaults::Arm() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_exchanges = 0;
    m_armedAtMs = TickMs();
    m_disconnectTaken = false;
}

bool CSimFaults::Chance(std::mt19937& rng, double percent) {
    // Always draw, so the stream position depends only on how many decisions were taken.
    const double roll = static_cast<double>(rng()) * (100.0 / 4294967296.0);
    // The roll lies in [0, 100), so 0 never hits and 100 always does. A draw of 2147483648 gives
    // 50.0: a miss at 50 percent, a hit at 51.
    return roll < percent;
}

SSimFaultDecision CSimFaults::NextExchange() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_exchanges;
    SSimFaultDecision d;
    d.drop = Chance(m_rng, m_options.dropPercent);
    d.corrupt = Chance(m_rng, m_options.corruptPercent);
    d.split = Chance(m_rng, m_options.splitPercent);
    // Busy stays out of the exclusion below, so it can accompany any of the other faults.
    d.busy = Chance(m_rng, m_options.busyPercent) ? m_options.busyAnswers : 0;
    d.resend = Chance(m_rng, m_options.resendPercent);
    // One fault per answer: the first that applies wins.
    if (d.drop)
        d.corrupt = d.split = d.resend = false;
    else if (d.corrupt)
        d.split = d.resend = false;
    else if (d.split)
        d.resend = false;
    return d;
}

bool CSimFaults::LoseBlock() {
    std::lock_guard<std::mutex> guard(m_lock);
    return Chance(m_blockRng, m_options.blockLossPercent);
}

bool CSimFaults::TakeDisconnect() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_disconnectTaken)
        return false;
    const bool byCount =
        m_options.disconnectAfterExchanges > 0 && m_exchanges >= m_options.disconnectAfterExchanges;
    const bool byTime =
        m_options.disconnectAfterMs > 0 && TickMs() - m_armedAtMs >= m_options.disconnectAfterMs;
    if (!byCount && !byTime)
        return false;
    // Stays set until Arm or SetOptions, so of several callers only the first sees true.
    m_disconnectTaken = true;
    return true;
}

bool CSimFaults::TimedDisconnectDue() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_options.disconnectAfterMs > 0 && !m_disconnectTaken;
}

uint64_t CSimFaults::Exchanges() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_exchanges;
}
