#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// Everything that shapes the virtual controller: its protocol generation, the units and
// parameter groups it reports, its flight log and the faults it should show. Plain data; the
// controller copies it at construction.
struct SSimECUOptions {
    // Protocol generation: paged (default) or flat with its image version 2, 3 or 4.
    bool flat = false;
    int flat_version = 3;
    // Status pages the paged controller announces (1..7); pages 4..7 carry nothing.
    int status_pages = 3;

    // Flight log.
    int preload = 0;        // records stored before the first access
    int record_format = 2;  // 1 short, 2 or 3 long
    int log_rate_index = 1; // 0..3: 2, 4, 10, 20 records per second
    int record_capacity = 20000;
    // Off: the flight log cannot send a reply again (the resend request is ignored and a new
    // download carries on where the last one stopped).
    bool log_resend = true;
    // Units of 512 the storage figure of the status runs ahead of the stored records (a
    // controller that reports its storage rather than its record count); only while the log
    // holds records.
    int storage_ahead = 0;
    // Values that change with every read, each read's stamped into them: every parameter read
    // (from page 1, or flat image 1) takes the next stamp into parameters of each page (paged
    // 22, 33, 74; flat 22 and 90) and serves the rest of the set from that one snapshot; every
    // status request takes the next pass stamp into a value of each status page (cpu_usage,
    // pressure, dcdc_temp with the generator) and the thrust block. A client that joins two
    // reads shows two stamps.
    bool stamp_reads = false;

    // Injected faults: controller error code (0 none) and warning flags.
    int error = 0;
    bool low_voltage = false;
    bool high_voltage = false;
    bool overload = false;
    bool pump_limit = false;
    bool tcu_offline = false;
    bool starter_fault = false;

    // Optional units and parameter groups.
    bool tcu = true;
    bool starter = true;
    bool brushless_pump = true;
    bool ignition_pump = false;
    bool generator = false;
    bool alternator = false;
    bool can = false;
    bool high_altitude_run = false;
    bool high_altitude_start = false;
    bool oxygen_start = false;
    bool pump_curve = true;
    bool output_shaft = false;
    bool grouped_rpm = false;
    bool acdc = false;
    bool lubrication = false;
    bool length_prefixed = false;
    bool pump_double = false; // flat only: pump voltages reported doubled
    int bus_option_bits = 1;
    bool control_available = true;
    bool simulator_allowed = true;
    int receiver_type = 0; // 0 none, 2 or 3: the receiver the telemetry read-back reports

    // Model time runs time_scale times faster than the wall clock.
    double time_scale = 1.0;
    std::string engine_name = "JV-120 virtual";
    // Parameters the new firmware sets back to their start values when the application starts
    // after an upgrade, as a firmware that resets some settings does.
    std::vector<int> reset_on_upgrade;
};

// Adds every option above to a command line, each with its help text.
void AddSimECUOptions(CLI::App& app, SSimECUOptions& options);
