// The flight-log reader hands out the file's lines in runs: every byte of every whole line once,
// in order; a line past the limit passed over (or handed out whole, when its window holds it)
// and a cut-off last line as steps of their own; and a run stays as it was while the next one is
// read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ecu/FlightLogReader.h"
#include "ecu/FlightLogRows.h"

namespace fs = std::filesystem;

namespace {

struct SRead {
    std::string lines; // every run, one after the other
    std::vector<CFlightLogReader::EStep> events; // lines past the limit and the other steps, in order
    bool runsKept = true;                        // each run unchanged after the next was read
};

SRead ReadAll(const fs::path& p, size_t window, size_t sizeHint) {
    SRead r;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    CFlightLogReader reader(fd, {}, window, sizeHint);
    const char* last = nullptr; // the run handed out last, and a copy of it
    std::string lastCopy;
    for (;;) {
        const char *begin = nullptr, *end = nullptr;
        const CFlightLogReader::EStep step = reader.Next(begin, end);
        // Reading on, up to and including the next run, leaves the last one as it was.
        if (last && std::string(last, lastCopy.size()) != lastCopy)
            r.runsKept = false;
        if (step == CFlightLogReader::kLines) {
            EXPECT_EQ(end[-1], '\n');
            // A whole line past the limit may come in a run, for the parser to pass over.
            for (const char* line = begin; line < end;) {
                const char* next = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line))) + 1;
                if (next - line > CFlightLogRows::kMaxLineBytes)
                    r.events.push_back(CFlightLogReader::kOverlong);
                else
                    r.lines.append(line, next);
                line = next;
            }
            last = begin;
            lastCopy.assign(begin, end);
            continue;
        }
        if (step == CFlightLogReader::kEnd || step == CFlightLogReader::kFailed)
            break;
        r.events.push_back(step);
    }
    ::close(fd);
    return r;
}

TEST(FlightLogReader, HandsOutEveryWholeLineOnceWhateverTheWindowAndBuffers) {
    const fs::path p = fs::temp_directory_path() / ("jv-reader-" + std::to_string(::getpid()) + ".csv");
    std::string whole; // the lines a reader must hand out
    {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 3000; ++i) {
            std::string line = std::to_string(i) + std::string(size_t(i % 97), ',') + (i % 3 ? "\r\n" : "\n");
            if (i == 1500) // as long as a line may be
                line = std::string(size_t(CFlightLogRows::kMaxLineBytes) - 1, '9') + "\n";
            f << line;
            whole += line;
        }
        f << std::string(size_t(CFlightLogRows::kMaxLineBytes) + 3, '8') << "\n"; // past the limit
        f << "1,2,3\r\n";
        whole += "1,2,3\r\n";
        f << "4,5"; // cut off
    }
    const std::vector<CFlightLogReader::EStep> events = {CFlightLogReader::kOverlong, CFlightLogReader::kCutOff};
    struct SCase {
        const char* name;
        size_t window;
        size_t sizeHint;
    } cases[] = {
        {"one large window", size_t(8) << 20, SIZE_MAX},
        {"small windows", 301, SIZE_MAX},
        {"buffers that must grow", 301, 0},
        {"windows of one read, buffers that must grow", CFlightLogReader::kReadBytes, 1000},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SRead r = ReadAll(p, c.window, c.sizeHint);
        EXPECT_TRUE(r.lines == whole) << r.lines.size() << " bytes against " << whole.size();
        EXPECT_EQ(r.events, events);
        EXPECT_TRUE(r.runsKept);
    }
    fs::remove(p);
}

} // namespace
