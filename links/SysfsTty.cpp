/*
 * Maps a USB vendor and product id to device node paths by walking sysfs. FindPorts goes through
 * the tty entries and resolves each to its real device directory; UsbIds climbs from there to the
 * id files, which ReadHex parses. An entry that fails a step is left out, so an empty result can
 * mean no match or an unreadable sysRoot.
 */
#include "links/SysfsTty.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
bool ReadHex(const fs::path& file, uint16_t& value) {
    std::ifstream f(file);
    std::string s;
    if (!(f >> s))
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (end == s.c_str() || v > 0xFFFF)
        return false;
    value = static_cast<uint16_t>(v);
    return true;
}

// The ids of the nearest ancestor of `dir` that is a USB device.
bool UsbIds(fs::path dir, uint16_t& vendor, uint16_t& product) {
    std::error_code ec;
    while (!dir.empty() && dir != dir.root_path()) {
        if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec))
            return ReadHex(dir / "idVendor", vendor) && ReadHex(dir / "idProduct", product);
        dir = dir.parent_path();
    }
    return false;
}
} // namespace

std::vector<std::string> CSysfsTty::FindPorts(uint16_t vendorId, uint16_t productId,
                                              const std::string& sysRoot, const std::string& devRoot) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(sysRoot, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code keeps one entry's failure from ending the loop, which stops on ec.
        std::error_code entryError;
        // canonical resolves the symlinks, so that parent_path later climbs the real device tree.
        const fs::path device = fs::canonical(it->path() / "device", entryError);
        if (entryError)
            continue; // virtual terminals have no device behind them
        uint16_t v = 0, p = 0;
        if (!UsbIds(device, v, p) || v != vendorId || p != productId)
            continue;
        const std::string node = it->path().filename().string();
        if (fs::exists(fs::path(devRoot) / node, entryError))
            names.push_back(node);
    }
    // Directory order is unspecified. This is a text sort, so ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());
    std::vector<std::string> ports;
    for (const auto& n : names)
        ports.push_back((fs::path(devRoot) / n).string());
    return ports;
}
