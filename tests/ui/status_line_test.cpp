// The status line's text from a snapshot of the bus: the link in use, or why none came up.
#include <gtest/gtest.h>

#include "bus/DeviceBase.h"
#include "ecu/LangText.h"
#include "ui/StatusLine.h"
#include "ui/UiText.h"

namespace {

// Every case starts with all three links disabled and enables at most one, so the options'
// defaults cannot bring a further link into the text.
CStatusLine::SState NoLink() {
    CStatusLine::SState s;
    s.options.hid.enabled = false;
    s.options.uart.enabled = false;
    s.options.socket.enabled = false;
    return s;
}

TEST(StatusLine, NamesTheLinkOrWhyNoneCameUp) {
    // The expected strings are English, so the language is set before the first Compose.
    CUiText::SetLanguage(CLangText::kEnglish);
    struct {
        const char* name;
        CStatusLine::SState state;
        // Null where the exact wording is left open: the loop then checks only that the text
        // starts with "No link: ".
        const char* expected;
    } cases[] = {
        {"TCP up with a controller",
         [] {
             auto s = NoLink();
             s.options.socket.enabled = true;
             s.options.socket.host = "127.0.0.1";
             s.options.socket.port = 8987;
             s.linkUp = true;
             s.linkKind = CDeviceBase::kLinkSocket;
             s.devicePresent = true;
             s.version = "APP:V3.01.00";
             return s;
         }(),
         "Link: TCP 127.0.0.1:8987    Controller: APP:V3.01.00"},
        {"a device left in its boot loader",
         [] {
             auto s = NoLink();
             s.options.socket.enabled = true;
             s.options.socket.host = "127.0.0.1";
             s.options.socket.port = 8987;
             s.linkUp = true;
             s.linkKind = CDeviceBase::kLinkSocket;
             s.devicePresent = true;
             // Adds a third part after the controller's; the version before it is still shown as
             // given.
             s.loaderMode = true;
             s.version = "BOOT:V1.05";
             return s;
         }(),
         "Link: TCP 127.0.0.1:8987    Controller: BOOT:V1.05    boot loader: waiting for an image"},
        {"the serial port refused with a reason, which wins over the searched links",
         [] {
             auto s = NoLink();
             s.options.uart.enabled = true;
             s.options.uart.portPath = "/dev/ttyACM0";
             // Expected word for word after "No link: ", with no list of searched links, although
             // the serial port is enabled.
             s.linkProblem = "permission denied on /dev/ttyACM0: install the udev rules";
             return s;
         }(),
         "No link: permission denied on /dev/ttyACM0: install the udev rules"},
        {"no reason known: the links that were searched",
         [] {
             auto s = NoLink();
             s.options.socket.enabled = true;
             s.options.socket.host = "127.0.0.1";
             s.options.socket.port = 9000;
             return s;
         }(),
         nullptr},
        {"no link enabled", NoLink(), nullptr},
    };
    for (const auto& c : cases) {
        const QString text = CStatusLine::Compose(c.state);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name
        // tells which case failed.
        if (c.expected)
            EXPECT_EQ(text.toStdString(), c.expected) << c.name;
        else
            EXPECT_TRUE(text.startsWith("No link: ")) << c.name << ": " << text.toStdString();
    }
    // The searched link is named when nothing else is known.
    EXPECT_NE(CStatusLine::Compose(cases[3].state).toStdString().find("TCP 127.0.0.1:9000"),
              std::string::npos);
    // Cases are picked by position, 3 with TCP enabled and 4 with nothing enabled, so a case
    // inserted before them shifts both indices. Both texts pass the prefix check, so only this
    // line tells them apart.
    EXPECT_NE(CStatusLine::Compose(cases[4].state), CStatusLine::Compose(cases[3].state));
}

} // namespace
