#pragma once
#include <cstdint>

#include "runtime/MRunFlag.h"

// Waits at least ms milliseconds on the steady clock, sleeping the time that remains (at least
// one short sleep, so DelayMs(0) still yields). Returns the milliseconds actually elapsed;
// never less than ms.
uint64_t DelayMs(uint32_t ms);

// Milliseconds of the steady clock since an arbitrary start; for time stamps and budgets.
uint64_t TickMs();

// Waits like DelayMs, but returns early (false) as soon as `running` reads false; true when
// the whole wait passed with the flag set. Loops use it so that stopping never waits out a delay.
// A CMRunFlag is waited on; any other flag is looked at every few milliseconds.
inline bool DelayMsWhile(uint32_t ms, const CMRunFlag& running) {
    return running.WaitMs(ms);
}

template <typename Flag>
bool DelayMsWhile(uint32_t ms, const Flag& running) {
    constexpr uint32_t kSliceMs = 5;
    const uint64_t start = TickMs();
    do {
        if (!running)
            return false;
        const uint64_t passed = TickMs() - start;
        const uint64_t left = passed < ms ? ms - passed : 0;
        DelayMs(uint32_t(left < kSliceMs ? left : kSliceMs));
    } while (TickMs() - start < ms);
    return static_cast<bool>(running);
}
