#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CCliSession;
class CCliOutput;

// Firmware upgrade from the command line: reads the image, hands it to the bus, shows the
// progress events and reports the result; with repeat it writes the image again after each
// success until one fails (an endurance test).
class CUpgradeCommand {
public:
    struct SRequest {
        std::string imagePath;
        std::string eraseCode; // "XX,YY" in hex; empty = the bus's default
        bool repeat = false;
    };

    static int Run(CCliSession& s, CCliOutput& out, const SRequest& request);

    // Reads the whole file; false with a reason for an unreadable or empty file.
    static bool ReadImage(const std::string& path, std::vector<uint8_t>& image, std::string& error);
    // "45,BA" -> {0x45, 0xBA}; false for anything else.
    static bool ParseEraseCode(const std::string& text, uint8_t code[2]);
};
