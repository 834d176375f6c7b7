/*
 * Binds command-line options to the fields of an SSimECUOptions, so that parsing fills the struct
 * a virtual controller is then built from. Registration changes no field: CLI11 keeps references
 * and writes through them during the parse, so the struct must outlive the parse, and the
 * controller, which copies it, has to be constructed afterwards. An option not given leaves its
 * field as it was. Values outside a check make the parse throw; options are not checked against
 * one another.
 */
#include "sim/SimECUOptions.h"

#include <CLI/CLI.hpp>
#include <string>

namespace {
// A feature switch: --NAME turns it on, --no-NAME off. The help shows one line, with the default
// the option holds now and the way to turn it off.
void AddSwitch(CLI::App& app, const std::string& name, bool& value, const std::string& what, const char* group) {
    // Read at registration, so a default changed later would not show in the help. For "tcu"
    // holding true the tail is " (default on; --no-tcu turns it off)".
    const std::string tail = value ? " (default on; --no-" + name + " turns it off)" : " (default off)";
    // Capturing the reference parameter refers to the caller's field itself, so the callback stays
    // valid after this function returns.
    app.add_flag_callback("--" + name, [&value] { value = true; }, what + tail)->group(group);
    // CLI11 runs callbacks in the order the options were added, not as typed, so off wins when
    // both forms are given.
    app.add_flag_callback("--no-" + name, [&value] { value = false; }, "Turns --" + name + " off")
        ->group(""); // hidden: the line above names it
}
} // namespace

void AddSimECUOptions(CLI::App& app, SSimECUOptions& o) {
    const char* g = "Virtual ECU";
    app.add_flag("--flat", o.flat, "Speak the flat protocol generation instead of the paged one")->group(g);
    // The delimiter splits "3,7,12" into three ids, and the range is then checked on each one.
    app.add_option("--reset-on-upgrade", o.reset_on_upgrade,
                   "Parameter ids the firmware sets back to their start values after an upgrade")
        ->delimiter(',')
        ->check(CLI::Range(1, 98))
        ->group(g);
    // Does not select the flat generation by itself; without --flat the controller stays paged.
    app.add_option("--flat-version", o.flat_version, "Flat parameter image version (2, 3 or 4)")
        ->check(CLI::Range(2, 4))
        ->group(g);
    app.add_option("--status-pages", o.status_pages, "Status pages the paged controller announces (1..7)")
        ->check(CLI::Range(1, 7))
        ->group(g);
    app.add_option("--preload", o.preload, "Flight-log records stored before the first access")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000000))
        ->group(g);
    app.add_option("--record-format", o.record_format, "Flight-log record format: 1 short, 2 or 3 long")
        ->check(CLI::Range(1, 3))
        ->group(g);
    // An index, not a rate: 2 means 10 records per second, one every 100 ms.
    app.add_option("--log-rate", o.log_rate_index, "Flight-log rate index: 0..3 = 2, 4, 10, 20 records/s")
        ->check(CLI::Range(0, 3))
        ->group(g);
    // The default of 20000 is below the largest --preload, and the parser accepts a preload above
    // the capacity.
    app.add_option("--record-capacity", o.record_capacity, "Flight-log records the controller can hold")
        ->check(CLI::Range(1, 1000000))
        ->group(g);
    AddSwitch(app, "log-resend", o.log_resend,
              "Flight log answers the resend request; off: each record is handed out once, as by a "
              "controller that cannot send again",
              g);
    // With 3, the figure runs 3 * 512 = 1536 ahead, but only while the log holds records.
    app.add_option("--storage-ahead", o.storage_ahead,
                   "Units of 512 the storage figure runs ahead of the stored records (0: the figure "
                   "is the record count rounded up)")
        ->check(CLI::Range(0, 255))
        ->group(g);
    app.add_flag("--stamp-reads", o.stamp_reads,
                 "Change the values with every read: each parameter read and each status pass "
                 "carries a stamp of its own in a value of every page")
        ->group(g);
    app.add_option("--error", o.error, "Controller error code to report (0 none, e.g. 13 lost signal)")
        ->check(CLI::Range(0, 31))
        ->group(g);
    // The warnings start off, so they are plain flags without a --no- form.
    app.add_flag("--low-voltage", o.low_voltage, "Report the battery low warning")->group(g);
    app.add_flag("--high-voltage", o.high_voltage, "Report the battery high warning")->group(g);
    app.add_flag("--overload", o.overload, "Report the power overload warning")->group(g);
    app.add_flag("--pump-limit", o.pump_limit, "Report the pump voltage at its limit")->group(g);
    // Separate from --no-tcu, which removes the unit instead of silencing it.
    app.add_flag("--tcu-offline", o.tcu_offline, "Report the TCU configured but not answering")->group(g);
    app.add_flag("--starter-fault", o.starter_fault, "Report the starter configured but not answering")
        ->group(g);
    // Several units start on, so a switch pair is needed to remove them. The quoted name is the
    // command-line spelling and may differ from the field, as with "control" and
    // control_available.
    AddSwitch(app, "tcu", o.tcu, "TCU present", g);
    AddSwitch(app, "starter", o.starter, "Starter controller present", g);
    AddSwitch(app, "brushless-pump", o.brushless_pump, "Brushless pump driven by the controller", g);
    AddSwitch(app, "ignition-pump", o.ignition_pump, "Separate ignition pump present", g);
    AddSwitch(app, "generator", o.generator, "Generator (DC/DC) unit present", g);
    AddSwitch(app, "alternator", o.alternator, "Alternator output reported", g);
    AddSwitch(app, "can", o.can, "CAN interface and its parameters present", g);
    AddSwitch(app, "high-altitude-run", o.high_altitude_run, "High-altitude run parameter group present", g);
    AddSwitch(app, "high-altitude-start", o.high_altitude_start, "High-altitude start parameter group present",
              g);
    AddSwitch(app, "oxygen-start", o.oxygen_start, "Oxygen start parameter group present", g);
    AddSwitch(app, "pump-curve", o.pump_curve, "Pump curve parameter group present", g);
    AddSwitch(app, "output-shaft", o.output_shaft, "Output shaft (propeller) present", g);
    AddSwitch(app, "grouped-rpm", o.grouped_rpm, "Run rpm limits travel as one group", g);
    AddSwitch(app, "acdc", o.acdc, "AC/DC parameter group present", g);
    AddSwitch(app, "lubrication", o.lubrication, "Lubrication-while-cooling group present", g);
    AddSwitch(app, "length-prefixed", o.length_prefixed,
              "Accept command frames with a length byte before each command", g);
    AddSwitch(app, "pump-double", o.pump_double, "Flat: report pump voltages doubled", g);
    // A bit mask limited to one byte; bits 0 and 2 together are given as 5.
    app.add_option("--bus-option-bits", o.bus_option_bits, "Receiver-bus capability bits (0..255)")
        ->check(CLI::Range(0, 255))
        ->group(g);
    AddSwitch(app, "control", o.control_available, "Accept engine start control", g);
    AddSwitch(app, "simulator", o.simulator_allowed, "Offer the receiver simulator", g);
    // A set rather than a range, because 1 lies between the accepted values and must be refused.
    app.add_option("--receiver-type", o.receiver_type, "Receiver type of the telemetry read-back: 0, 2 or 3")
        ->check(CLI::IsMember({0, 2, 3}))
        ->group(g);
    // The lower bound keeps model time moving forward. At 10, 200 ms of wall time become 2000 ms
    // in the model.
    app.add_option("--time-scale", o.time_scale, "Engine model runs this many times faster than real time")
        ->check(CLI::Range(0.01, 1000.0))
        ->group(g);
    app.add_option("--engine-name", o.engine_name,
                   "Engine name reported on register 14 (up to 30 characters)")
        ->group(g);
}
