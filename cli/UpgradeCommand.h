#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bus/FirmwareImage.h"

class CCliSession;
class CCliOutput;

// Firmware upgrade from the command line: reads the image, hands it to the bus, shows the
// progress events and reports the result; with repeat it writes the image again after each
// success until one fails (an endurance test).
//
// A starting or running engine is never flashed (the loader stops it mid-flight) unless
// --force says so. A failed run names its cause and, when the device stayed in its boot
// loader, says that the same upgrade run again finishes it.
class CUpgradeCommand {
public:
  static constexpr long long kMaxImageBytes = CFirmwareImage::kMaxBytes;
  // From this engine state on the engine is starting or running.
  static constexpr int kFirstRunningState = 2;

  struct SRequest {
      std::string imagePath;
      std::string eraseCode; // "XX,YY" in hex; empty = the bus's default
      bool repeat = false;
      bool yes = false;             // no question on a terminal
      bool force = false;           // write a text or tiny file, or to a running engine
      bool noSnapshot = false;      // upgrade without keeping the settings first
      bool restoreSettings = false; // put back the settings the new firmware changed
      std::vector<uint8_t> image;   // read and checked before any device is reached
    };

    static int Run(CCliSession& s, CCliOutput& out, const SRequest& request);

    // Reads the whole file; false with a reason for a path that is not a regular readable
    // file, an empty file, one larger than a boot loader takes, a flight-log file and, unless
    // forced, a text file or one shorter than a loader block.
    static bool ReadImage(const std::string& path, std::vector<uint8_t>& image, std::string& error,
                          bool force = false);
    // On a terminal without --yes: asks whether to write the image, naming the device, its
    // version and the file; true on yes. Without a terminal (scripts) it does not ask.
    static bool Confirm(CCliSession& s, const SRequest& r);
    // "45,BA" -> {0x45, 0xBA}; false for anything else.
    static bool ParseEraseCode(const std::string& text, uint8_t code[2]);
};
