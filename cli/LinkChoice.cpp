/*
 * Turns the link text into the set of links the bus may use, by splitting at the first colon into
 * a kind and an optional rest. The result is built in a local copy and handed over only on
 * success, so a refused text leaves the caller's choice untouched.
 */
#include "cli/LinkChoice.h"

#include <charconv>

namespace {
// Accepts 1..65535 with nothing after the digits; "0", "80a" and "-1" fail.
bool ParsePort(const std::string& text, uint16_t& port) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}
} // namespace

bool CLinkChoice::Parse(const std::string& text, SLinkChoice& out, std::string& error) {
    SLinkChoice choice;
    const auto colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    choice.kindName = kind;
    if (kind == "auto" && colon == std::string::npos) {
        out = choice;
        return true;
    }
    // The defaults allow every link, so all are cleared before the named one is enabled.
    choice.useHid = choice.useUart = choice.useSocket = false;
    if (kind == "hid" && colon == std::string::npos) {
        choice.useHid = true;
    } else if (kind == "serial") {
        choice.useUart = true;
        choice.serialPath = rest;
        if (colon != std::string::npos && rest.empty()) {
            error = "serial: empty port path";
            return false;
        }
    } else if (kind == "tcp") {
        choice.useSocket = true;
        if (colon != std::string::npos) {
            // Splitting at the last colon lets the host contain colons: "tcp:::1:8987" gives host
            // "::1" and port 8987.
            const auto last = rest.rfind(':');
            if (last == std::string::npos || last == 0 || !ParsePort(rest.substr(last + 1), choice.port)) {
                error = "tcp: expected tcp:HOST:PORT, got '" + text + "'";
                return false;
            }
            choice.host = rest.substr(0, last);
        }
    } else {
        error = "unknown link '" + text + "' (expected auto, tcp[:HOST:PORT], serial[:PATH] or hid)";
        return false;
    }
    out = choice;
    return true;
}
