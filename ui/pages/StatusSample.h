#pragma once
#include <cstdint>

// One record per status pass for the state page's chart (40 bytes).
struct SStatusSample {
    uint8_t state = 0;     // raw engine state (not drawn)
    uint32_t rpm = 0;      // engine rpm
    uint32_t rpm2 = 0;     // propeller rpm
    int16_t egt = 0;       // exhaust temperature as displayed, degC
    uint16_t pump_vol = 0; // as received (mV)
    uint16_t aux = 0;      // carried, not drawn
    float radio_vol = 0;   // not drawn
    float engine_vol = 0;  // not drawn
    float current = 0;     // not drawn
    float thrust = 0;      // kg
    int32_t rpm2_present = 0;
};
static_assert(sizeof(SStatusSample) == 40, "the status sample is a 40-byte record");
