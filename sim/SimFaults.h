#pragma once
#include <cstdint>
#include <mutex>
#include <random>

// Faults the virtual ECU injects into its answers. Rates are percentages of exchanges (0..100).
struct SSimFaultOptions {
    uint32_t seed = 1;
    double dropPercent = 0;    // no answer at all
    double corruptPercent = 0; // the answer's check byte (or, where it has none, a sync byte) is wrong
    double splitPercent = 0;   // the answer goes out in two pieces
    double busyPercent = 0;    // dongle: answers busy `busyAnswers` times before the real answer
    int busyAnswers = 3;
    double resendPercent = 0;    // dongle: asks for the request once more
    double blockLossPercent = 0; // paged loader: a block packet is acknowledged but lost
    // The link drops after this many exchanges / this many ms after Arm (0 = never); once.
    uint32_t disconnectAfterExchanges = 0;
    uint32_t disconnectAfterMs = 0;
    // How long the link stays away after a disconnect before it can be used again.
    uint32_t downTimeMs = 500;
};

// What to do with one exchange's answer.
struct SSimFaultDecision {
    bool drop = false;
    bool corrupt = false;
    bool split = false;
    int busy = 0; // busy answers before the real one
    bool resend = false;
};

// Seeded, reproducible fault source. Every exchange draws the same number of random values
// whatever the rates are, so with one seed the n-th exchange always gets the same decision.
//
// Threading: every operation is thread-safe (one lock).
class CSimFaults {
  public:
    CSimFaults() { SetOptions(SSimFaultOptions{}); }

    // Replaces the settings, reseeds and re-arms the disconnect.
    void SetOptions(const SSimFaultOptions& options);
    SSimFaultOptions Options() const;
    // Restarts the disconnect clock and exchange count (the virtual ECU calls it on Start).
    void Arm();

    // The decision for the next exchange of a transport; counts the exchange.
    SSimFaultDecision NextExchange();
    // Whether a block packet the paged loader receives is lost (separate stream from the above).
    bool LoseBlock();
    // True once when the disconnect is due; the caller drops its link.
    bool TakeDisconnect();
    // Whether a disconnect by time is still to come (its caller looks for it often).
    bool TimedDisconnectDue() const;
    // Exchanges counted since Arm.
    uint64_t Exchanges() const;

  private:
    bool Chance(std::mt19937& rng, double percent);

    mutable std::mutex m_lock;
    SSimFaultOptions m_options;
    std::mt19937 m_rng;
    std::mt19937 m_blockRng;
    uint64_t m_exchanges = 0;
    uint64_t m_armedAtMs = 0;
    bool m_disconnectTaken = false;
};
