#pragma once
#include <cstdint>
#include <span>

struct SECUStatus;
struct SECUThrust;

// One named value of a block, for printing and field-by-field comparison.
struct SECUStatusField {
    const char* name;
    double (*get)(const SECUStatus&);
    bool integral; // printed without decimals
};

struct SECUThrustField {
    const char* name;
    double (*get)(const SECUThrust&);
    bool integral;
};

// Live status block of the engine controller, in the units the views show.
// Default construction gives the reset values (everything 0, ecu_temp -60 = unknown).
// Plain data, not thread-safe: the owner publishes copies under its own lock.
struct SECUStatus {
    uint8_t cpu_usage = 0;
    int32_t ecu_temp = -60;
    uint8_t engine_state = 0;
    uint8_t error_code = 0;

    int learn_rc_run = 0;
    int learn_stick_up = 0;
    int learn_idle = 0;
    int ignition_stick_down = 0;
    int run_stick_down = 0;

    int low_voltage = 0;
    int high_voltage = 0;
    int overload = 0;
    int pump_limit = 0;

    int starter_fault = 0;
    int glowplug_fault = 0;
    int egt_sensor_fault = 0;
    int valve_fault = 0;
    int egt_low_fault = 0;
    int pump_fault = 0;

    int throttle_lock = 0;

    uint32_t engine_rpm = 0;
    uint32_t propeller_rpm = 0;
    int16_t temperature = 0;
    int16_t tcu_temp = 0;
    uint16_t pump_vol = 0;
    float pump_limit_vol = 0;
    float radio_vol = 0;
    float engine_vol = 0;
    float current = 0;
    uint16_t rc_input1 = 0;
    uint16_t rc_input2 = 0;
    uint8_t throttle = 0;
    uint32_t pressure = 0;
    int32_t altitude = 0;
    uint32_t record_space = 0;
    uint8_t log_format = 0;
    uint8_t log_rate_index = 0;

    int tcu_present = 0;
    int tcu_online = 0;
    uint8_t tcu_version[3] = {0, 0, 0}; // major, minor, patch
    uint16_t tcu_vol = 0;               // 10 mV units

    int starter_present = 0;
    int starter_ok = 0;
    uint8_t starter_state = 0;
    uint32_t starter_rpm = 0;
    int16_t starter_temp = 0;

    uint8_t ecu_pump_type = 0;
    uint8_t tcu_pump_type = 0;
    uint8_t pump_st = 0;
    uint32_t pump_rpm = 0;
    int16_t pump_temp = 0;

    uint8_t ignition_pump_state = 0;
    uint32_t ignition_pump_rpm = 0;
    int16_t ignition_pump_temp = 0;

    int16_t fuel_temp = 0;
    float fuel_press = 0;
    float combustion_press = 0;

    int alternator_on = 0;
    float alternator_vol = 0;

    int dcdc_present = 0;
    int dcdc_output_on = 0;
    int sync_rectifier = 0;
    int16_t dcdc_temp = 0;
    float ac_vol = 0;
    float dcdc_vol = 0;
    float dcdc_current = 0;

    int simulator_on = 0;
    uint16_t aux_value = 0;

    // Every field above by name (tcu_version as tcu_version_major/_minor/_patch).
    static std::span<const SECUStatusField> Fields();
};

// Optional thrust block (register 5).
struct SECUThrust {
    uint8_t thrust_flags = 0;
    float thrust_aux1 = 0; // carried, not presented
    float thrust_aux2 = 0; // carried, not presented
    float thrust = 0;      // kg

    static std::span<const SECUThrustField> Fields();
};

// What a status block tells the client beyond the status values themselves.
struct SECUStatusSignals {
    uint8_t param_change_counter = 0; // paged page 3: non-zero = parameters changed
    uint8_t param_dirty_bits = 0;     // flat image B byte 25 bits 6..7
    uint8_t rpm_control = 0;          // flat image B byte 11 bit 1: parameter 91

    // True when the parameter set must be read again.
    bool ParamsChanged() const { return param_change_counter != 0 || param_dirty_bits != 0; }
};
