#pragma once
#include <string>

class CCliSession;
class CCliOutput;

// Engine start control from the command line, as the start dialog does it: take control in
// throttle or rpm mode, hold the command and set-point for a while, then release control and
// return only after the ten neutral frames have gone out.
class CControlCommand {
public:
    struct SRequest {
        std::string mode;     // "throttle" or "rpm"
        double setPoint = 0;  // percent (one decimal) or rpm
        std::string command;  // "run", "cool" or "stop"
        double seconds = -1;  // < 0: until interrupted
    };

    static int Run(CCliSession& s, CCliOutput& out, const SRequest& request);

    // The control value sent for a set-point: throttle 52.3 % -> 523 (0..1000), rpm 35000 -> 3500.
    // False when out of range.
    static bool ControlValue(const std::string& mode, double setPoint, uint16_t& value);
    // run -> 3, cool -> 2, stop -> 1; 0 for anything else.
    static uint8_t CommandCode(const std::string& command);
};
