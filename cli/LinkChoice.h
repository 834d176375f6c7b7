#pragma once
#include <cstdint>
#include <string>

// Which links the command-line tool lets the bus use, parsed from
// "auto" | "tcp[:HOST:PORT]" | "serial[:PATH]" | "hid".
struct SLinkChoice {
    bool useHid = true;
    bool useUart = true;
    bool useSocket = true;
    std::string host = "127.0.0.1";
    uint16_t port = 8987;
    std::string serialPath; // empty: search for the adapter
    std::string kindName = "auto";
};

class CLinkChoice {
public:
    // False with a reason when the text is not one of the accepted forms.
    static bool Parse(const std::string& text, SLinkChoice& out, std::string& error);
};
