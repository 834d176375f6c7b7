// The flight-log loader over any file content, and its row parsers over any line.
#include "FuzzInput.h"
#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader reads regular files only; a memory file is one.
    static const int fd = ::memfd_create("jv-csv-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    CDeviceECUTracker tracker;
    const SFlightLogResult r = CFlightLogFile::Load("/proc/self/fd/" + std::to_string(fd), tracker);
    {
        CMLockGuard lock(tracker.Mutex());
        JV_FUZZ_CHECK(r.records == tracker.Count());
        JV_FUZZ_CHECK(r.records + r.skippedRows + r.duplicates <= int(size));
    }

    // The same bytes as one line for each version's row rule.
    const std::string line(reinterpret_cast<const char*>(data), size);
    int version = 0, rate = 0;
    CFlightLogFile::ParseVersionLine(line.c_str(), version, rate);
    CDeviceECUTItem row;
    for (int v : {2, 3, 4, 203})
        CFlightLogFile::ParseDataRow(v, line.c_str(), row);
    return 0;
}
