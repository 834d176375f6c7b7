/*
 * Builds two constant tables that turn the status and thrust blocks into lists of named numbers,
 * so a caller can print or compare a block without knowing its members. Each row joins a name, a
 * captureless lambda that reads one member as double, and a flag for printing without decimals.
 * The two Fields() functions hand out views of these tables and hold no state; the caller walks
 * the view and passes its own block to each getter.
 */
#include "ecu/ECUStatus.h"

namespace {

// The name is the member's own spelling, made by the # operator, so renaming a struct member also
// changes the name that callers see. Double holds every uint32_t, int32_t and float value exactly,
// so the conversion loses nothing that a comparison could miss.
#define JV_FIELD(f, integral)                                                                                \
    {                                                                                                        \
#f, [](const SECUStatus& s) -> double { return s.f; }, integral                                      \
    }
#define JV_THRUST(f, integral)                                                                               \
    {                                                                                                        \
#f, [](const SECUThrust& s) -> double { return s.f; }, integral                                      \
    }

// Rows are kept by hand in the order of the struct's members, and the compiler does not notice a
// missing one: a member added to SECUStatus needs a row here. The flag is false for the float
// members. The version bytes are written out because the macro would name them "tcu_version[0]"
// and so on.
const SECUStatusField kStatusFields[] = {
    JV_FIELD(cpu_usage, true),
    JV_FIELD(ecu_temp, true),
    JV_FIELD(engine_state, true),
    JV_FIELD(error_code, true),
    JV_FIELD(learn_rc_run, true),
    JV_FIELD(learn_stick_up, true),
    JV_FIELD(learn_idle, true),
    JV_FIELD(ignition_stick_down, true),
    JV_FIELD(run_stick_down, true),
    JV_FIELD(low_voltage, true),
    JV_FIELD(high_voltage, true),
    JV_FIELD(overload, true),
    JV_FIELD(pump_limit, true),
    JV_FIELD(starter_fault, true),
    JV_FIELD(glowplug_fault, true),
    JV_FIELD(egt_sensor_fault, true),
    JV_FIELD(valve_fault, true),
    JV_FIELD(egt_low_fault, true),
    JV_FIELD(pump_fault, true),
    JV_FIELD(throttle_lock, true),
    JV_FIELD(engine_rpm, true),
    JV_FIELD(propeller_rpm, true),
    JV_FIELD(temperature, true),
    JV_FIELD(tcu_temp, true),
    JV_FIELD(pump_vol, true),
    JV_FIELD(pump_limit_vol, false),
    JV_FIELD(radio_vol, false),
    JV_FIELD(engine_vol, false),
    JV_FIELD(current, false),
    JV_FIELD(rc_input1, true),
    JV_FIELD(rc_input2, true),
    JV_FIELD(throttle, true),
    JV_FIELD(pressure, true),
    JV_FIELD(altitude, true),
    JV_FIELD(record_space, true),
    JV_FIELD(log_format, true),
    JV_FIELD(log_rate_index, true),
    JV_FIELD(tcu_present, true),
    JV_FIELD(tcu_online, true),
    {"tcu_version_major", [](const SECUStatus& s) -> double { return s.tcu_version[0]; }, true},
    {"tcu_version_minor", [](const SECUStatus& s) -> double { return s.tcu_version[1]; }, true},
    {"tcu_version_patch", [](const SECUStatus& s) -> double { return s.tcu_version[2]; }, true},
    JV_FIELD(tcu_vol, true),
    JV_FIELD(starter_present, true),
    JV_FIELD(starter_ok, true),
    JV_FIELD(starter_state, true),
    JV_FIELD(starter_rpm, true),
    JV_FIELD(starter_temp, true),
    JV_FIELD(ecu_pump_type, true),
    JV_FIELD(tcu_pump_type, true),
    JV_FIELD(pump_st, true),
    JV_FIELD(pump_rpm, true),
    JV_FIELD(pump_temp, true),
    JV_FIELD(ignition_pump_state, true),
    JV_FIELD(ignition_pump_rpm, true),
    JV_FIELD(ignition_pump_temp, true),
    JV_FIELD(fuel_temp, true),
    JV_FIELD(fuel_press, false),
    JV_FIELD(combustion_press, false),
    JV_FIELD(alternator_on, true),
    JV_FIELD(alternator_vol, false),
    JV_FIELD(dcdc_present, true),
    JV_FIELD(dcdc_output_on, true),
    JV_FIELD(sync_rectifier, true),
    JV_FIELD(dcdc_temp, true),
    JV_FIELD(ac_vol, false),
    JV_FIELD(dcdc_vol, false),
    JV_FIELD(dcdc_current, false),
    JV_FIELD(simulator_on, true),
    JV_FIELD(aux_value, true),
};

// A separate table is needed because these getters take a SECUThrust.
const SECUThrustField kThrustFields[] = {
    JV_THRUST(thrust_flags, true),
    JV_THRUST(thrust_aux1, false),
    JV_THRUST(thrust_aux2, false),
    JV_THRUST(thrust, false),
};

#undef JV_FIELD
#undef JV_THRUST

} // namespace

// The span points into an array with static storage, so it stays valid for the whole run and
// nobody frees it.
std::span<const SECUStatusField> SECUStatus::Fields() {
    return kStatusFields;
}

std::span<const SECUThrustField> SECUThrust::Fields() {
    return kThrustFields;
}
