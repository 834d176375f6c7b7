/*
 * Checks how a link text such as "tcp:localhost:9000" is turned into device options. Accepted
 * texts switch on the named transports and fill in only what the text gives; the rest keeps its
 * default. Refused texts return false with a message and leave the options as they were.
 */
#include <gtest/gtest.h>

#include "bus/LinkChoice.h"

// The port is what follows the last colon, so "tcp:::1:7000" splits into host "::1" and port 7000
// although the host has colons itself.
TEST(LinkChoice, AcceptedForms) {
    struct Case {
        const char* text;
        bool hid, uart, socket;
        const char* host;
        uint16_t port;
        const char* path;
    } cases[] = {
        {"auto", true, true, true, "127.0.0.1", 8987, ""},
        {"hid", true, false, false, "127.0.0.1", 8987, ""},
        {"tcp", false, false, true, "127.0.0.1", 8987, ""},
        {"tcp:localhost:9000", false, false, true, "localhost", 9000, ""},
        {"tcp:::1:7000", false, false, true, "::1", 7000, ""},
        {"serial", false, true, false, "127.0.0.1", 8987, ""},
        {"serial:/dev/pts/7", false, true, false, "127.0.0.1", 8987, "/dev/pts/7"},
    };
    for (const auto& c : cases) {
        // Fresh options for each text, since the host, port and path a text does not name are
        // compared with their defaults.
        SDeviceBaseOptions o;
        std::string err;
        ASSERT_TRUE(CLinkChoice::Parse(c.text, o, err)) << c.text << ": " << err;
        EXPECT_EQ(o.hid.enabled, c.hid) << c.text;
        EXPECT_EQ(o.uart.enabled, c.uart) << c.text;
        EXPECT_EQ(o.socket.enabled, c.socket) << c.text;
        EXPECT_EQ(o.socket.host, c.host) << c.text;
        EXPECT_EQ(o.socket.port, c.port) << c.text;
        EXPECT_EQ(o.uart.portPath, c.path) << c.text;
    }
}

TEST(LinkChoice, RefusedFormsLeaveTheOptionsAlone) {
    for (const char* text : {"", "usb", "tcp:", "tcp:host", "tcp:host:0", "tcp:host:70000", "tcp:host:12x",
                             "serial:", "hid:x", "auto:1"}) {
        SDeviceBaseOptions o;
        // 1234 differs from the default 8987, so both an overwritten port and one reset to its
        // default are noticed.
        o.socket.port = 1234;
        std::string err;
        EXPECT_FALSE(CLinkChoice::Parse(text, o, err)) << text;
        EXPECT_FALSE(err.empty()) << text;
        EXPECT_EQ(o.socket.port, 1234) << text;
        // Catches a half-applied text: "tcp:host:70000" names a known kind, yet its bad port must
        // not leave the other transports switched off.
        EXPECT_TRUE(o.hid.enabled && o.uart.enabled && o.socket.enabled) << text;
    }
}

TEST(LinkChoice, MessagesTellAMissingOrBadPortFromAnUnknownKind) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"tcp:host", "names no port"},
        {"tcp:", "names no port"},
        {"tcp:host:", "names no port"},
        {"tcp::8987", "names no host"},
        {"tcp:host:70000", "from 1 to 65535"},
        {"tcp:host:0", "from 1 to 65535"},
        {"tcp:host:12x", "from 1 to 65535"},
        {"serial:", "names no device"},
        {"usb", "unknown link 'usb'"},
        {"hid:x", "unknown link"},
    };
    for (const auto& c : cases) {
        SDeviceBaseOptions o;
        std::string err;
        EXPECT_FALSE(CLinkChoice::Parse(c.text, o, err)) << c.text;
        // Only a part of the message is compared, so its wording around that part may change.
        EXPECT_NE(err.find(c.says), std::string::npos) << c.text << ": " << err;
    }
}
