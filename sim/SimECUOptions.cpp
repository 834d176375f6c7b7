#include "sim/SimECUOptions.h"

#include <CLI/CLI.hpp>

void AddSimECUOptions(CLI::App& app, SSimECUOptions& o) {
    const char* g = "Virtual ECU";
    app.add_flag("--flat", o.flat, "Speak the flat protocol generation instead of the paged one")->group(g);
    app.add_option("--flat-version", o.flat_version, "Flat parameter image version (2, 3 or 4)")
        ->check(CLI::Range(2, 4))
        ->group(g);
    app.add_option("--status-pages", o.status_pages, "Status pages the paged controller announces (1..7)")
        ->check(CLI::Range(1, 7))
        ->group(g);
    app.add_option("--preload", o.preload, "Flight-log records stored before the first access")
        ->check(CLI::Range(0, 1000000))
        ->group(g);
    app.add_option("--record-format", o.record_format, "Flight-log record format: 1 short, 2 or 3 long")
        ->check(CLI::Range(1, 3))
        ->group(g);
    app.add_option("--log-rate", o.log_rate_index, "Flight-log rate index: 0..3 = 2, 4, 10, 20 records/s")
        ->check(CLI::Range(0, 3))
        ->group(g);
    app.add_option("--record-capacity", o.record_capacity, "Flight-log records the controller can hold")
        ->check(CLI::Range(1, 1000000))
        ->group(g);
    app.add_flag("--log-resend,!--no-log-resend", o.log_resend,
                 "Flight log answers the resend request (default on); off: each record is handed out "
                 "once, as by a controller that cannot send again")
        ->group(g);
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
    app.add_flag("--low-voltage", o.low_voltage, "Report the battery low warning")->group(g);
    app.add_flag("--high-voltage", o.high_voltage, "Report the battery high warning")->group(g);
    app.add_flag("--overload", o.overload, "Report the power overload warning")->group(g);
    app.add_flag("--pump-limit", o.pump_limit, "Report the pump voltage at its limit")->group(g);
    app.add_flag("--tcu-offline", o.tcu_offline, "Report the TCU configured but not answering")->group(g);
    app.add_flag("--starter-fault", o.starter_fault, "Report the starter configured but not answering")
        ->group(g);
    app.add_flag("--tcu,!--no-tcu", o.tcu, "TCU present (default on)")->group(g);
    app.add_flag("--starter,!--no-starter", o.starter, "Starter controller present (default on)")->group(g);
    app.add_flag("--brushless-pump,!--no-brushless-pump", o.brushless_pump,
                 "Brushless pump driven by the controller (default on)")
        ->group(g);
    app.add_flag("--ignition-pump,!--no-ignition-pump", o.ignition_pump, "Separate ignition pump present")
        ->group(g);
    app.add_flag("--generator,!--no-generator", o.generator, "Generator (DC/DC) unit present")->group(g);
    app.add_flag("--alternator,!--no-alternator", o.alternator, "Alternator output reported")->group(g);
    app.add_flag("--can,!--no-can", o.can, "CAN interface and its parameters present")->group(g);
    app.add_flag("--high-altitude-run,!--no-high-altitude-run", o.high_altitude_run,
                 "High-altitude run parameter group present")
        ->group(g);
    app.add_flag("--high-altitude-start,!--no-high-altitude-start", o.high_altitude_start,
                 "High-altitude start parameter group present")
        ->group(g);
    app.add_flag("--oxygen-start,!--no-oxygen-start", o.oxygen_start, "Oxygen start parameter group present")
        ->group(g);
    app.add_flag("--pump-curve,!--no-pump-curve", o.pump_curve,
                 "Pump curve parameter group present (default on)")
        ->group(g);
    app.add_flag("--output-shaft,!--no-output-shaft", o.output_shaft, "Output shaft (propeller) present")
        ->group(g);
    app.add_flag("--grouped-rpm,!--no-grouped-rpm", o.grouped_rpm, "Run rpm limits travel as one group")
        ->group(g);
    app.add_flag("--acdc,!--no-acdc", o.acdc, "AC/DC parameter group present")->group(g);
    app.add_flag("--lubrication,!--no-lubrication", o.lubrication, "Lubrication-while-cooling group present")
        ->group(g);
    app.add_flag("--length-prefixed,!--no-length-prefixed", o.length_prefixed,
                 "Accept command frames with a length byte before each command")
        ->group(g);
    app.add_flag("--pump-double,!--no-pump-double", o.pump_double, "Flat: report pump voltages doubled")
        ->group(g);
    app.add_option("--bus-option-bits", o.bus_option_bits, "Receiver-bus capability bits (0..255)")
        ->check(CLI::Range(0, 255))
        ->group(g);
    app.add_flag("--control,!--no-control", o.control_available, "Accept engine start control (default on)")
        ->group(g);
    app.add_flag("--simulator,!--no-simulator", o.simulator_allowed,
                 "Offer the receiver simulator (default on)")
        ->group(g);
    app.add_option("--receiver-type", o.receiver_type, "Receiver type of the telemetry read-back: 0, 2 or 3")
        ->check(CLI::IsMember({0, 2, 3}))
        ->group(g);
    app.add_option("--time-scale", o.time_scale, "Engine model runs this many times faster than real time")
        ->check(CLI::Range(0.01, 1000.0))
        ->group(g);
    app.add_option("--engine-name", o.engine_name,
                   "Engine name reported on register 14 (up to 30 characters)")
        ->group(g);
}
