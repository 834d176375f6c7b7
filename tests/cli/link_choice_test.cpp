#include <gtest/gtest.h>

#include "cli/LinkChoice.h"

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
        {"serial", false, true, false, "127.0.0.1", 8987, ""},
        {"serial:/dev/pts/7", false, true, false, "127.0.0.1", 8987, "/dev/pts/7"},
    };
    for (const auto& c : cases) {
        SLinkChoice s;
        std::string err;
        ASSERT_TRUE(CLinkChoice::Parse(c.text, s, err)) << c.text << ": " << err;
        EXPECT_EQ(s.useHid, c.hid) << c.text;
        EXPECT_EQ(s.useUart, c.uart) << c.text;
        EXPECT_EQ(s.useSocket, c.socket) << c.text;
        EXPECT_EQ(s.host, c.host) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
        EXPECT_EQ(s.serialPath, c.path) << c.text;
    }
}

TEST(LinkChoice, RefusedForms) {
    // A colon promises a value, so "tcp:" and "serial:" fail although the bare words pass. Ports 0
    // and 70000 lie outside the usable range; a uint16_t ends at 65535.
    for (const char* text : {"", "usb", "tcp:", "tcp:host", "tcp:host:0", "tcp:host:70000", "tcp:host:12x",
                             "serial:", "hid:x", "auto:1"}) {
        SLinkChoice s;
        std::string err;
        EXPECT_FALSE(CLinkChoice::Parse(text, s, err)) << text;
        EXPECT_FALSE(err.empty()) << text;
    }
}
