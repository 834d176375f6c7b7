#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bus/DeviceUpgrade.h"

class CCliSession;
class CCliOutput;

// Firmware upgrade from the command line: reads the image, hands it to the bus, shows the
// progress events and reports the result; with repeat it writes the image again after each
// success until one fails (an endurance test).
class CUpgradeCommand {
public:
    // The largest image a boot loader takes: the plain loader numbers its 32-byte blocks in
    // 16 bits.
    static constexpr long long kMaxImageBytes = 65536LL * CDeviceUpgrade::kPlainBlockBytes;
    // How much of the start of a file is looked at for a flight log's version line.
    static constexpr size_t kFirstLineBytes = 256;

    struct SRequest {
        std::string imagePath;
        std::string eraseCode; // "XX,YY" in hex; empty = the bus's default
        bool repeat = false;
        bool yes = false;           // no question on a terminal
        bool noSnapshot = false;      // upgrade without keeping the settings first
        bool restoreSettings = false; // put back the settings the new firmware changed
        std::vector<uint8_t> image; // read and checked before any device is reached
    };

    static int Run(CCliSession& s, CCliOutput& out, const SRequest& request);

    // Reads the whole file; false with a reason for a path that is not a regular readable
    // file, an empty file, one larger than a boot loader takes, and a flight-log file.
    static bool ReadImage(const std::string& path, std::vector<uint8_t>& image, std::string& error);
    // On a terminal without --yes: asks whether to write the image, naming the device, its
    // version and the file; true on yes. Without a terminal (scripts) it does not ask.
    static bool Confirm(CCliSession& s, const SRequest& r);
    // "45,BA" -> {0x45, 0xBA}; false for anything else.
    static bool ParseEraseCode(const std::string& text, uint8_t code[2]);
};
