#pragma once
#include <cstdint>

// Parameter ids run 1..98; index 0 is unused.
constexpr int kECUParamIdMax = 98;
constexpr int kECUParamSlots = kECUParamIdMax + 1;
constexpr int kECUImageSize = 32;

// Engine parameter set as decoded from the controller. Values are held per parameter id in
// the unit that GetParameterText shows (rpm, V, s, 0.1 kPa ...); +1-wire parameters hold
// wire - 1. Group members also have an edit copy that the setters change.
// Default construction gives the start values. Plain data, not thread-safe.
struct SECUParams {
    SECUParams();

    double value[kECUParamSlots];    // current (controller) value by id
    double edit[kECUParamSlots];     // edit copies of group members (= value after each decode)
    uint8_t present[kECUParamSlots]; // presence bit of the +1-wire parameters (26, 49, 62, 68, 69),
                                     // and of 77 and 87

    // Presence of the optional groups of the paged format.
    uint8_t can_present = 0;    // parameter 10 wire value non-zero
    uint8_t high_alt_run = 0;   // 39, 40
    uint8_t high_alt_start = 0; // 35..38, 41, 42
    uint8_t pump_curve = 0;     // 63..66
    uint8_t oxygen_start = 0;   // 43..46
    uint8_t acdc = 0;           // 74..76
    uint8_t lubrication = 0;    // 83..86

    uint8_t grouped_rpm = 0;  // paged page 3 selector: 53, 54, 55, 73 travel in group 71
    uint8_t p34_extended = 0; // parameter 34 range 0..31 instead of 0..15
    uint8_t p89_wide = 0;     // parameter 89 sent as two bytes
    uint16_t curve_a = 0, curve_b = 120, curve_c = 200; // raw pump curve values behind 63..65

    uint8_t flat_version = 0; // 2..4, flat format only
    uint8_t paged = 0;        // paged-format flag
    uint8_t length_prefixed_frames = 0;
    uint8_t control_available = 0;
    uint8_t simulator_allowed = 0;
    uint8_t temp_unit_f = 0;
    int egt_offset = 0;
    uint8_t pump_double = 0;
    uint8_t telemetry_protocol = 0;
    uint8_t bus_option_bits = 0;
    uint8_t can_flag = 0;
    uint8_t can_variant = 0;
    uint8_t current_steps = 0;

    // Engine name (register 14): byte 0 kept apart, bytes 1..31 zero-terminated.
    uint8_t engine_name_first = 0;
    char engine_name[kECUImageSize] = {};

    // Device copies of the flat parameter images (registers 2 and 3): overwritten by each
    // read, patched by the setters, written back whole by a flat commit.
    uint8_t image1[kECUImageSize] = {};
    uint8_t image2[kECUImageSize] = {};
};
