#include "runtime/DelayMs.h"

#include <chrono>
#include <thread>

uint64_t DelayMs(uint32_t ms) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto until = start + std::chrono::milliseconds(ms);
    int64_t elapsed = 0;
    do {
        // One sleep for the whole remainder; the loop only covers a sleep that ended early.
        const auto now = clock::now();
        if (now < until)
            std::this_thread::sleep_until(until);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // DelayMs(0): one short sleep
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    } while (static_cast<uint32_t>(elapsed) < ms);
    return static_cast<uint64_t>(elapsed);
}

uint64_t TickMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
