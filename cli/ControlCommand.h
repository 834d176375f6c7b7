#pragma once
#include <cstdint>
#include <string>

class CCliSession;
class CCliOutput;

// Engine start control from the command line, as the start dialog does it: take control in
// throttle or rpm mode, hold the command and set-point for a while, then release control and
// return only after the ten neutral frames have gone out.
//
// The end of --seconds does what `then` asks: stop or cool sends that command's frames for a
// few status passes before the release. An interrupt (Ctrl-C, SIGTERM) always stops first: an
// interrupted bench run must not leave an engine starting or running with nobody at the
// controls. Stop and cool is itself a stop, so a held cool command stays as it is.
class CControlCommand {
public:
    struct SRequest {
        std::string mode;     // "throttle" or "rpm"
        double setPoint = 0;  // percent (one decimal) or rpm
        std::string command;  // "run", "cool" or "stop"
        double seconds = -1;  // < 0: until interrupted
        std::string then = "release"; // at the end of seconds: "stop", "cool" or "release"
    };

    static int Run(CCliSession& s, CCliOutput& out, const SRequest& request);

    // The control value sent for a set-point: throttle 52.3 % -> 523 (0..1000), rpm 35000 -> 3500.
    // False when out of range.
    static bool ControlValue(const std::string& mode, double setPoint, uint16_t& value);
    // Checks a set-point typed on the command line before any device is reached; false with
    // the message naming the range.
    static bool CheckSetPoint(const std::string& mode, const std::string& text, double& setPoint,
                              std::string& message);
    // run -> 3, cool -> 2, stop -> 1; 0 for anything else.
    static uint8_t CommandCode(const std::string& command);
};
