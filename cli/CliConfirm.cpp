/*
 * Asks for a yes on the terminal, naming the device from what the bus reports at that moment, with
 * the version formatted by a temporary CMDevice.
 */
#include "cli/CliConfirm.h"

#include <unistd.h>

#include <cstdio>

#include "bus/DeviceBase.h"
#include "bus/MDevice.h"
#include "cli/CliSession.h"

std::string CCliConfirm::VersionText(CDeviceBase& bus) {
    const auto v = bus.VersionBytes();
    CMDevice d(bus.DeviceType(), bus.HardwareCode());
    d.SetState(bus.LoaderMode(), v[0], v[1], v[2]);
    return d.VersionTextAscii();
}

bool CCliConfirm::Ask(CCliSession& s, const std::string& action, const std::string& consequence) {
    if (!::isatty(STDIN_FILENO))
        return true;
    CDeviceBase& bus = s.Bus();
    std::fprintf(stderr, "jetvane-cli: %s the %s (hardware code %d, %s, on %s)? %s [y/N] ", action.c_str(),
                 CMDevice::TypeName(bus.DeviceType()), bus.HardwareCode(), VersionText(bus).c_str(),
                 s.LinkName().c_str(), consequence.c_str());
    std::fflush(stderr);
    // Only the first character of the line decides, so "yes" passes while a bare Enter or a
    // leading space means no. At most 15 characters are read.
    char answer[16] = {};
    // An interrupt ends the read (the handler does not restart it) and counts as no.
    if (!std::fgets(answer, sizeof answer, stdin) || g_cliInterrupted)
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}
