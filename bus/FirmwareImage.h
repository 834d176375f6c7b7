#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bus/DeviceUpgrade.h"

// The checks every front end runs on a file before it is handed to the upgrade: it must be a
// regular, readable, non-empty file a boot loader can take, and not a file of another kind
// picked by mistake (a flight log, a snapshot, a README). Plain data and POSIX calls, so the
// command-line tool and the window give the same answer for the same file.
//
// Which problems an explicit override may pass: only the guesses (text, shorter than one
// block); a file that cannot be read whole, is empty, too large or a flight log never goes out.
class CFirmwareImage {
  public:
    enum EProblem {
        kOk = 0,
        kCannotOpen, // osError tells why
        kCannotRead, // osError tells why (0: the file got shorter while it was read)
        kDirectory,
        kNotRegular, // a device node, a pipe, a socket
        kEmpty,
        kTooLarge,  // size above kMaxBytes
        kFlightLog, // logVersion tells which
        kText,      // valid UTF-8 text throughout (JSON, Markdown, CSV)
        kTooShort,  // fewer bytes than one loader block
    };
    struct SCheck {
        EProblem problem = kOk;
        int osError = 0;
        long long size = 0;
        int logVersion = 0;
        bool Ok() const { return problem == kOk; }
    };
    // A flight log's version from the first line of a file; -1 when the line is no version
    // line. The ECU client knows the format; the bus only asks.
    using LogVersionOf = int (*)(const std::string& firstLine);

    // The largest image a boot loader takes: the plain loader numbers its 32-byte blocks in
    // 16 bits.
    static constexpr long long kMaxBytes = 65536LL * CDeviceUpgrade::kPlainBlockBytes;
    // No image is shorter than the one block every loader writes.
    static constexpr long long kMinBytes = CDeviceUpgrade::kPlainBlockBytes;
    // How much of the start of a file is looked at for a flight log's version line.
    static constexpr size_t kFirstLineBytes = 256;

    // Reads the whole file into image (emptied on any problem). With force, the guesses
    // (kText, kTooShort) are not made.
    static SCheck Read(const std::string& path, std::vector<uint8_t>& image, bool force,
                       LogVersionOf logVersionOf);
    // The check on bytes already read: flight log, text, too short.
    static SCheck CheckContent(const std::vector<uint8_t>& image, bool force, LogVersionOf logVersionOf);
    // True when the bytes are valid UTF-8 with no control character but tab, line feed,
    // carriage return and form feed.
    static bool IsText(const uint8_t* bytes, size_t length);
    // "PATH is empty" and the like, in English, for the command-line tool.
    static std::string Reason(const std::string& path, const SCheck& check);
    // Whether an explicit override passes this problem.
    static bool Overridable(EProblem problem) { return problem == kText || problem == kTooShort; }
};
