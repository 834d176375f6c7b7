#pragma once
#include <string>
#include <vector>

class CDeviceECU;

// One parameter as a snapshot keeps it: exactly what SetParameterFromText takes back (the text
// and the selector), with its name and unit for the reader.
struct SParamSnapshotEntry {
    int id = 0;
    std::string name;
    std::string unit;
    std::string text;
    int selector = 0;
};

// A controller's whole parameter set in a file (JSON), with the identity of the controller it
// came from. Layout, version 1:
//   { "format": "jetvane-parameters", "version": 1, "saved_utc": "2026-12-22T08:30:00Z",
//     "controller": { "device_type": 2, "version": "APP:V2.03.14", "generation": "paged" | "flat",
//                     "flat_version": 0..4 },
//     "parameters": [ { "id": 4, "name": "...", "unit": "s", "text": "1.0", "selector": 0 }, ... ],
//     "engine_name": "...", "telemetry_protocol": 0..7, "can_flag": 0, "can_variant": 0 }
// Readers take the versions up to their own and refuse a later one; names and units are
// informative only.
struct SParamSnapshot {
    static constexpr int kVersion = 1;
    static constexpr const char* kFormat = "jetvane-parameters";

    int version = kVersion;
    std::string saved_utc;
    int device_type = 0;
    std::string version_text;
    bool paged = false;
    int flat_version = 0;
    std::vector<SParamSnapshotEntry> parameters; // the parameters the controller has, by id
    std::string engine_name;
    int telemetry_protocol = 0;
    int can_flag = 0;
    int can_variant = 0;

    const SParamSnapshotEntry* Find(int id) const;
};

// A parameter whose file value differs from the controller's.
struct SParamDifference {
    int id = 0;
    std::string name;
    SParamSnapshotEntry file;
    SParamSnapshotEntry controller;
    bool available = true; // the controller has this parameter
};

// Making, writing, reading and comparing snapshots. Plain functions over the ECU client's
// public calls; the caller makes sure a whole parameter set has been read.
class CParamSnapshot {
  public:
    static constexpr int kTelemetryId = 0; // the telemetry protocol in differences (no parameter id)

    // The controller's current set, with the identity of the bus the client is attached to.
    static SParamSnapshot Capture(const CDeviceECU& ecu);
    // The same with a given identity. versionText as the bus identity shows it.
    static SParamSnapshot Capture(const CDeviceECU& ecu, int deviceType, const std::string& versionText);

    static std::string ToJson(const SParamSnapshot& s);
    // False with a reason for text that is not a snapshot this program can read.
    static bool FromJson(const std::string& text, SParamSnapshot& out, std::string& error);
    // Atomic save; empty on success, else the reason.
    static std::string Save(const std::string& path, const SParamSnapshot& s);
    static bool Load(const std::string& path, SParamSnapshot& out, std::string& error);

    // Same generation (paged, or flat of the same version) and device type; otherwise a reason.
    static bool SameKind(const SParamSnapshot& file, const SParamSnapshot& controller, std::string& why);
    // Every parameter of the file whose value differs from the controller's (also the ones the
    // controller does not have, marked), then the telemetry protocol under id 0.
    static std::vector<SParamDifference> Diff(const SParamSnapshot& file, const SParamSnapshot& controller);
    // A file value the controller can take as it stands: a finite number within the range the
    // controller clamps to (or a selector within its range). Otherwise false with a reason.
    static bool CheckValue(const CDeviceECU& ecu, const SParamSnapshotEntry& e, std::string& why);
    // Stages one file value (a parameter, or the telemetry protocol for id 0).
    static bool Stage(CDeviceECU& ecu, const SParamDifference& d);
    // The value as a person reads it: the text, or "selector N" for selector-only parameters.
    static std::string Shown(const SParamSnapshotEntry& e);
};
