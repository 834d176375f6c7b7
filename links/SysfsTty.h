#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Finds serial ports by the USB ids of the adapter behind them, through sysfs.
class CSysfsTty {
  public:
    // Device nodes ("/dev/ttyACM0") of the tty devices under `sysRoot` ("/sys/class/tty") whose
    // nearest USB ancestor carries idVendor / idProduct equal to the given ids, sorted by name.
    static std::vector<std::string> FindPorts(uint16_t vendorId, uint16_t productId,
                                              const std::string& sysRoot = "/sys/class/tty",
                                              const std::string& devRoot = "/dev");
};
