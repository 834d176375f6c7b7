// The flight-log loader over any file content, and its row parsers over any line.
#include "FuzzInput.h"
#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// Inputs up to this size are also loaded in chunks on threads (each load starts threads, which
// costs the run more than the parse).
constexpr size_t kChunkedUpTo = 4096;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader reads regular files only; a memory file is one.
    static const int fd = ::memfd_create("jv-csv-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    SFlightLogLoadTuning oneThread;
    oneThread.parallelFromBytes = SIZE_MAX;
    CDeviceECUTracker tracker;
    const SFlightLogResult r = CFlightLogFile::Load(path, tracker, {}, oneThread);
    {
        CMLockGuard lock(tracker.Mutex());
        JV_FUZZ_CHECK(r.records == tracker.Count());
        JV_FUZZ_CHECK(r.records + r.skippedRows + r.duplicates <= int(size));
    }
    // The same bytes read in two windows and parsed in chunks on two threads load the same.
    if (size <= kChunkedUpTo) {
        SFlightLogLoadTuning chunked;
        chunked.windowBytes = size / 2 + 1; // two windows, each cut in two: few threads to start
        chunked.parallelFromBytes = 0;
        chunked.minChunkBytes = 1;
        chunked.threads = 2;
        CDeviceECUTracker again;
        const SFlightLogResult c = CFlightLogFile::Load(path, again, {}, chunked);
        JV_FUZZ_CHECK(c.code == r.code && c.records == r.records && c.skippedRows == r.skippedRows &&
                      c.cutOffRows == r.cutOffRows && c.overlongRows == r.overlongRows &&
                      c.nonNumericRows == r.nonNumericRows && c.duplicates == r.duplicates);
        CMLockGuard lock(tracker.Mutex());
        CMLockGuard lockAgain(again.Mutex());
        JV_FUZZ_CHECK(again.Count() == tracker.Count());
        for (int i = 0; i < tracker.Count() && i < again.Count(); ++i)
            JV_FUZZ_CHECK(again.At(i)->SameValues(*tracker.At(i)));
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
