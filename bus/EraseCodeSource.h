#pragma once
#include <cstdint>
#include <string>

// Where a command line takes a boot loader's two-byte erase code from when it is not the
// default. An option's value is visible to every local user in the process list, so a file
// that only its owner reads, or the environment (visible to the same user and root only), is
// the better place for a code that is meant to stay private.
//
// The text is the same in all three places: two bytes in hex, separated by a comma or white
// space, each with or without "0x" ("45,BA", "45 BA", "0x45 0xba").
class CEraseCodeSource {
  public:
    static constexpr const char* kEnvironmentVariable = "JETVANE_ERASE_CODE";
    // A code file is a line or two; anything larger was named by mistake.
    static constexpr long kMaxFileBytes = 256;

    // False for anything but two hex bytes (surrounding white space is allowed).
    static bool Parse(const std::string& text, uint8_t code[2]);
    // The code a regular file holds; false with the reason. `note` tells, when not empty, that
    // the file can be read by others too.
    static bool FromFile(const std::string& path, uint8_t code[2], std::string& error, std::string& note);
    // Whether the environment sets a code: false when unset or empty. A value that does not
    // parse sets `error` (and returns true: a code was meant).
    static bool FromEnvironment(uint8_t code[2], std::string& error);
};
