/*
 * Turns a link text into bus options by splitting it at the first colon into a kind and an
 * argument. Changes go to a copy that replaces the caller's options at the very end, so a refused
 * text leaves them as they were.
 */
#include "bus/LinkChoice.h"

#include <charconv>

namespace {
// The whole text must be consumed, which refuses "80x", signs and spaces; `port` is written on
// success alone.
bool ParsePort(const std::string& text, uint16_t& port) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}
} // namespace

bool CLinkChoice::Parse(const std::string& text, SDeviceBaseOptions& options, std::string& error) {
    const auto colon = text.find(':');
    const bool hasArgument = colon != std::string::npos;
    const std::string kind = text.substr(0, colon);
    const std::string rest = hasArgument ? text.substr(colon + 1) : std::string();
    SDeviceBaseOptions o = options;
    bool ok = true;
    if (kind == "auto" && !hasArgument) {
        o.hid.enabled = o.uart.enabled = o.socket.enabled = true;
    } else if (kind == "hid" && !hasArgument) {
        o.hid.enabled = true;
        o.uart.enabled = o.socket.enabled = false;
    } else if (kind == "serial" && !(hasArgument && rest.empty())) {
        o.uart.enabled = true;
        o.hid.enabled = o.socket.enabled = false;
        // Plain "serial" stores an empty path, while "serial:" fails this branch's test and
        // reaches the error further down.
        o.uart.portPath = rest;
    } else if (kind == "tcp") {
        o.socket.enabled = true;
        o.hid.enabled = o.uart.enabled = false;
        // Plain "tcp" keeps the host and port already in the options.
        if (hasArgument) {
            // HOST:PORT with the port last, so that the host may itself hold colons (::1).
            const auto last = rest.rfind(':');
            if (last == std::string::npos || last + 1 == rest.size()) {
                error = "'" + text + "' names no port: give tcp:HOST:PORT, e.g. tcp:127.0.0.1:8987";
                return false;
            }
            if (last == 0) {
                error = "'" + text + "' names no host: give tcp:HOST:PORT, e.g. tcp:127.0.0.1:8987";
                return false;
            }
            if (!ParsePort(rest.substr(last + 1), o.socket.port)) {
                error = "the port of '" + text + "' must be a number from 1 to 65535";
                return false;
            }
            // "tcp:::1:8987" leaves "::1:8987" as the argument; its last colon is at 3, giving
            // host "::1" and port 8987.
            o.socket.host = rest.substr(0, last);
        }
    } else if (kind == "serial") {
        error = "'" + text + "' names no device: give serial:PATH, or serial alone to search for the adapter";
        return false;
    } else {
        ok = false;
    }
    if (!ok) {
        error = "unknown link '" + text + "' (expected auto, tcp[:HOST:PORT], serial[:PATH] or hid)";
        return false;
    }
    options = o;
    return true;
}
