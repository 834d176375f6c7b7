// Writes the fuzz targets' seed corpora: what the virtual ECU answers on its registers (status,
// parameters, thrust and log reads of each controller generation), framed as each link carries
// it, and flight-log files as a download saves them.
//
//   jetvane-fuzz-seeds OUTDIR [CSV_FILE ...]   (the CSV files are copied in as further seeds)
#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "ecu/ParamSnapshot.h"
#include "links/DongleReport.h"
#include "links/SocketFrame.h"
#include "links/UartFrame.h"
#include "sim/VirtualECU.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Bit 7 is clear, so CFuzzInput::Request() takes a head that starts with this byte as a read.
constexpr uint8_t kAddress = 31;
constexpr int kReadsPerRegister = 12;
// Registers and the lengths the client reads them with.
constexpr struct {
    uint8_t reg;
    uint8_t length;
} kReads[] = {{1, 32}, {2, 32}, {3, 32}, {4, 32}, {5, 6}, {13, 30}, {14, 32}};

// Gives each target its own directory under the root and numbers the files in it from seed-0. One
// writer has to serve the whole run: the counts live in it, and a second writer on the same root
// would start at 0 again and overwrite earlier seeds.
class CSeedWriter {
  public:
    explicit CSeedWriter(fs::path root) : m_root(std::move(root)) {}
    void Add(const std::string& target, const Bytes& bytes) {
        const fs::path dir = m_root / target;
        fs::create_directories(dir);
        std::ofstream f(dir / ("seed-" + std::to_string(m_count[target]++)), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

  private:
    fs::path m_root;
    std::map<std::string, int> m_count;
};

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The request bytes the link targets take first: flags and address, register and length.
Bytes RequestHead(uint8_t reg, uint8_t length) {
    // The length goes in less one because Request() adds one back: 32 is stored as 31, the most
    // that five bits hold.
    return {kAddress, uint8_t((reg & 15) | ((length - 1) << 3))};
}

// Collects the replies first, then frames each one for the three links, and last reshapes the raw
// replies into status and parameter seeds. `flat` must match the generation that `ecu` was started
// with, since it decides how registers 1 to 4 and 14 are put together.
void AddTraffic(CSeedWriter& seeds, CVirtualECU& ecu, bool flat) {
    std::map<uint8_t, std::vector<Bytes>> replies;
    for (int i = 0; i < kReadsPerRegister; ++i)
        for (const auto& r : kReads) {
            // Parentheses make a zeroed block of that length; braces would make a single byte
            // holding the length.
            Bytes b(r.length);
            if (ecu.Device().Read(kAddress, r.reg, b.data(), r.length))
                replies[r.reg].push_back(b);
        }
    for (const auto& [reg, list] : replies)
        for (size_t i = 0; i < list.size(); ++i) {
            const Bytes& b = list[i];
            const uint8_t length = uint8_t(b.size());
            const Bytes uartAnswer = CUartFrame::BuildReadAnswer(uint8_t(i), b.data(), length);
            // The index goes both in front of the frame and into the answer, so the two sequence
            // bytes agree.
            seeds.Add("uart", Cat(Cat(RequestHead(reg, length), {uint8_t(i)}),
                                  CUartFrame::Stuff(uartAnswer.data(), uartAnswer.size())));
            seeds.Add("socket", Cat(RequestHead(reg, length), CSocketFrame::BuildReadAnswer(b.data(), length)));
            Bytes answer(CDongleReport::kAnswerBytes);
            CDongleReport::BuildAnswer(CDongleReport::kStatusDone, b.data(), length, answer.data(), answer.size());
            SBusRequest request;
            request.busAddress = kAddress;
            request.reg = reg;
            request.length = length;
            Bytes payload(CDongleReport::kRequestBytes);
            CDongleReport::BuildRequest(request, payload.data());
            // Laid out in the order dongle_fuzz reads: 0 for an empty descriptor, the request
            // payload, a shape byte whose clear bit 0 selects the dongle's own report lengths, a
            // byte that accepts the output report because it is not 0xFF, then the answer.
            seeds.Add("dongle", Cat(Cat(Cat({0}, payload), {0, 0}), answer));
        }
    // Status: paged pages of reg 1, or flat images A (1) and B (4); thrust from reg 5.
    if (!flat) {
        // Bits 3 to 5 of the header are the page number, so 0x10 gives page 2. The number replaces
        // the header byte here, while the parameter run below keeps each header for the target to
        // read. A register that never answered yields an empty list and no status seed.
        for (const Bytes& page : replies[1])
            seeds.Add("status", Cat({0, uint8_t((page[0] >> 3) & 7)}, Bytes(page.begin() + 1, page.end())));
        // Bit 7 of the mode byte sends params_fuzz down its paged branch.
        Bytes pages{0x80};
        for (const Bytes& page : replies[2])
            pages = Cat(pages, page);
        seeds.Add("params", pages);
    } else {
        // Images A and B are paired by read index, up to the end of the shorter list.
        for (size_t i = 0; i < replies[1].size() && i < replies[4].size(); ++i)
            seeds.Add("status", Cat(Cat({1, 0}, replies[1][i]), replies[4][i]));
        // All three blocks are required because the target cuts them by position: a missing one
        // would shift those after it. The leading 0 selects the flat branch.
        if (!replies[2].empty() && !replies[3].empty() && !replies[14].empty())
            seeds.Add("params", Cat(Cat(Cat({0}, replies[2][0]), replies[3][0]), replies[14][0]));
    }
    for (const Bytes& t : replies[5])
        seeds.Add("status", Cat({2}, t));
}

void AddRecords(CSeedWriter& seeds, const fs::path& root) {
    for (int format = 1; format <= 3; ++format) {
        CDeviceECUTracker tracker;
        // The mode byte of records_fuzz: the format sits in the low two bits, and with bit 7 clear
        // the rest is read as a run of records.
        Bytes run{uint8_t(format)};
        for (int32_t c = 0; c < 24; ++c) {
            CDeviceECUTItem r;
            r.counter = c;
            // Cycles through subtypes 0 to 3, so 24 records hold each one six times.
            r.subtype = uint8_t(c % 4);
            r.engine_rpm = 1000 * c;
            r.temperature = 20 + 30 * c;
            r.thrust = c;
            Bytes b(CDeviceECURecordCodec::RecordBytes(format));
            CDeviceECURecordCodec::Encode(format, r, {}, b.data(), int(b.size()));
            run = Cat(run, b);
            // Held for one pass of the loop only, so no lock is left when Save gets the tracker.
            CMLockGuard lock(tracker.Mutex());
            tracker.DecodeRecord(format, b.data(), int(b.size()));
        }
        seeds.Add("records", run);
        // Setting bit 7 asks for a single decode, so format 1 becomes 0x81. The 15 bytes after it
        // start past the run's own mode byte.
        seeds.Add("records", Cat({uint8_t(0x80 | format)}, Bytes(run.begin() + 1, run.begin() + 16)));
        // The same records as a download saves them.
        const fs::path csv = root / ("download-" + std::to_string(format) + ".csv");
        CFlightLogFile::Save(csv.string(), tracker);
        std::ifstream f(csv, std::ios::binary);
        seeds.Add("csv", Bytes(std::istreambuf_iterator<char>(f), {}));
        // The file was written beside the target directories, so it goes once its bytes are a
        // seed.
        fs::remove(csv);
    }
}

// Parameter snapshots of both generations, as a save writes them.
void AddSnapshots(CSeedWriter& seeds) {
    for (bool paged : {true, false}) {
        SParamSnapshot s;
        s.saved_utc = "2026-12-22T08:30:00Z";
        s.device_type = 2;
        s.version_text = "APP:V2.03.14";
        s.paged = paged;
        s.flat_version = paged ? 0 : 3;
        s.parameters = {{4, "a", "s", "1.0", 0}, {19, "b", "V", "7.4", 0}, {49, "c", "", "1", 1}, {22, "d", "rpm", "100000", 100000}};
        s.engine_name = "E";
        s.telemetry_protocol = 2;
        const std::string text = CParamSnapshot::ToJson(s);
        seeds.Add("snapshot", Bytes(text.begin(), text.end()));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR [CSV_FILE ...]\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    // Clears seeds of an earlier run, which could otherwise remain among the new ones. CSV files
    // given as arguments must lie outside OUTDIR, as they are read only at the end.
    fs::remove_all(root);
    CSeedWriter seeds(root);
    // 0 stands for the paged generation; the others are flat versions.
    for (int version : {0, 2, 3, 4}) {
        SVirtualECUOptions o;
        o.tcp = false;
        o.ecuOptions.flat = version != 0;
        if (version)
            o.ecuOptions.flat_version = version;
        o.ecuOptions.preload = 40;
        o.ecuClock = CSimECU::EClock::Manual;
        CVirtualECU ecu(o);
        std::string error;
        if (!ecu.Start(&error)) {
            std::fprintf(stderr, "jetvane-fuzz-seeds: %s\n", error.c_str());
            // Seeds written for earlier versions stay on disk, so the exit code is what tells a
            // partial corpus from a full one.
            return 1;
        }
        AddTraffic(seeds, ecu, version != 0);
    }
    AddRecords(seeds, root);
    AddSnapshots(seeds);
    for (int i = 2; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        // Numbering goes on after the three saved downloads, so the first file given becomes
        // seed-3.
        seeds.Add("csv", Bytes(std::istreambuf_iterator<char>(f), {}));
    }
    return 0;
}
