#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/SimECU.h"

// Register exchanges against a CSimECU the way the client makes them.
inline bool Write(CSimECU& ecu, uint8_t reg, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> v(bytes);
    return ecu.OnWrite(reg, v.data(), static_cast<int>(v.size()));
}

inline bool Write(CSimECU& ecu, uint8_t reg, const std::vector<uint8_t>& v) {
    return ecu.OnWrite(reg, v.data(), static_cast<int>(v.size()));
}

inline std::vector<uint8_t> Read(CSimECU& ecu, uint8_t reg, int len = 32, bool* ok = nullptr) {
    std::vector<uint8_t> v(len);
    const bool r = ecu.OnRead(reg, v.data(), len);
    if (ok)
        *ok = r;
    return r ? v : std::vector<uint8_t>{};
}

// Engine control frame: mode 3 throttle (0.1 %) or 4 rpm (/10).
inline bool Control(CSimECU& ecu, uint8_t mode, uint8_t command, uint16_t value) {
    return Write(ecu, 1,
                 {mode, command, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)});
}

// Steps the model in small slices until pred holds or the model-time budget is spent.
template <typename Pred>
bool AdvanceUntil(CSimECU& ecu, Pred pred, uint32_t budgetMs, uint32_t sliceMs = 50) {
    for (uint32_t t = 0; t < budgetMs; t += sliceMs) {
        if (pred(ecu.Snapshot()))
            return true;
        ecu.Advance(sliceMs);
    }
    return pred(ecu.Snapshot());
}
