#pragma once
#include <cstdint>

// Waits at least ms milliseconds on the steady clock, sleeping 1 ms at a time (at least once).
// Returns the milliseconds actually elapsed; never less than ms.
uint64_t DelayMs(uint32_t ms);

// Milliseconds of the steady clock since an arbitrary start; for time stamps and budgets.
uint64_t TickMs();

// Waits like DelayMs, but returns early (false) as soon as `running` reads false; true when
// the whole wait passed with the flag set. Loops use it so that stopping never waits out a delay.
template <typename Flag>
bool DelayMsWhile(uint32_t ms, const Flag& running) {
    const uint64_t start = TickMs();
    do {
        if (!running)
            return false;
        DelayMs(ms < 5 ? ms : 5);
    } while (TickMs() - start < ms);
    return static_cast<bool>(running);
}
