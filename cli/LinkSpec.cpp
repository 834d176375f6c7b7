/*
 * Parses a link text into an SLinkSpec in the same way as CLinkChoice::Parse does for SLinkChoice,
 * so a change to the accepted forms has to be made in both. The output is assigned only once the
 * whole text has been accepted.
 */
#include "cli/LinkSpec.h"

#include <charconv>

namespace {
bool ParsePort(const std::string& text, uint16_t& port) {
    // Read as unsigned and wider than the port, so 70000 is seen as too large instead of wrapping
    // to 4464.
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}
} // namespace

bool CLinkSpec::Parse(const std::string& text, SLinkSpec& out, std::string& error) {
    SLinkSpec spec;
    const auto colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    spec.kindName = kind;
    // "auto" takes no argument: "auto:" fails here and ends in the unknown-link error.
    if (kind == "auto" && colon == std::string::npos) {
        out = spec;
        return true;
    }
    spec.useHid = spec.useUart = spec.useSocket = false;
    if (kind == "hid" && colon == std::string::npos) {
        spec.useHid = true;
    } else if (kind == "serial") {
        spec.useUart = true;
        spec.serialPath = rest;
        // "serial" alone is accepted with an empty path, but "serial:" announces a path and must
        // give one.
        if (colon != std::string::npos && rest.empty()) {
            error = "serial: empty port path";
            return false;
        }
    } else if (kind == "tcp") {
        spec.useSocket = true;
        // Plain "tcp" keeps the host and port that SLinkSpec starts with.
        if (colon != std::string::npos) {
            const auto last = rest.rfind(':');
            if (last == std::string::npos || last == 0 || !ParsePort(rest.substr(last + 1), spec.port)) {
                error = "tcp: expected tcp:HOST:PORT, got '" + text + "'";
                return false;
            }
            spec.host = rest.substr(0, last);
        }
    } else {
        error = "unknown link '" + text + "' (expected auto, tcp[:HOST:PORT], serial[:PATH] or hid)";
        return false;
    }
    out = spec;
    return true;
}
