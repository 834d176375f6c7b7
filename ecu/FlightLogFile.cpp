#include "ecu/FlightLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "runtime/AtomicFile.h"

namespace {

using I = CDeviceECUTItem;

// Column names and fields of the version that is written (version 4).
struct SColumn {
    const char* name;
    int32_t CDeviceECUTItem::*field;
};

constexpr SColumn kColumnTable[CFlightLogFile::kColumns] = {
    {"counter", &I::counter},
    {"engine_state", &I::engine_state},
    {"temperature", &I::temperature},
    {"engine_rpm", &I::engine_rpm},
    {"pump_vol", &I::pump_vol},
    {"radio_vol", &I::radio_vol},
    {"engine_vol", &I::engine_vol},
    {"pressure", &I::pressure},
    {"rc_input1", &I::rc_input1},
    {"rc_input2", &I::rc_input2},
    {"speed", &I::speed},
    {"pump_st", &I::pump_st},
    {"pump_rpm", &I::pump_rpm},
    {"error_coe", &I::error_coe},
    {"current", &I::current},
    {"tcu_temp", &I::tcu_temp},
    {"ecu_temp", &I::ecu_temp},
    {"thrust", &I::thrust},
    {"fuel_temp", &I::fuel_temp},
    {"fuel_press", &I::fuel_press},
    {"combustion_press", &I::combustion_press},
    {"propeller_rpm", &I::propeller_rpm},
};

// The column layout of an older file generation.
constexpr int32_t CDeviceECUTItem::*kV203Columns[] = {
    &I::counter,     &I::engine_state, nullptr,       &I::engine_rpm, &I::temperature,
    &I::pump_vol,    &I::pump_rpm,     &I::radio_vol, &I::engine_vol, &I::current,
    &I::error_coe,   &I::fuel_press,   &I::fuel_temp, &I::thrust,     &I::starter_vol,
    &I::starter_rpm, nullptr,          nullptr,       nullptr,        &I::oxygen_press,
};

struct SLayout {
    int version;
    int columns;                             // numbers read from a row
    int minimum;                             // numbers a row needs to be taken
    int32_t CDeviceECUTItem::*const* fields; // null: the version-4 columns
};

constexpr SLayout kLayouts[] = {
    {2, 17, 17, nullptr},
    {3, 18, 18, nullptr},
    {4, 22, 21, nullptr},
    {203, 20, 13, kV203Columns},
};

const SLayout* LayoutOf(int version) {
    for (const SLayout& l : kLayouts)
        if (l.version == version)
            return &l;
    return nullptr;
}

// Rates a first line may name. 10 is what a download at the third rate setting writes.
constexpr int kAcceptedRates[] = {2, 4, 8, 10, 20, 50, 100};

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer as scanf's %d reads it in the C locale: leading white space, an optional
// sign, at least one digit. Out-of-range numbers do not parse.
bool ParseInt(const char*& p, int32_t& value) {
    const char* s = p;
    while (IsCSpace(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    if (*s < '0' || *s > '9')
        return false;
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        if (v > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    value = int32_t(v);
    p = s;
    return true;
}

bool HoldsNumber(const char* line) {
    int32_t v;
    return ParseInt(line, v);
}

std::string ErrnoText(int e) {
    return std::generic_category().message(e);
}

SFlightLogResult Failure(SFlightLogResult::Code code, const std::string& what, int e) {
    SFlightLogResult r;
    r.code = code;
    r.reason = e ? what + ": " + ErrnoText(e) : what;
    return r;
}

char* AppendInt(char* p, int32_t v) {
    return std::to_chars(p, p + 12, v).ptr;
}

// Rows from `from` towards newer records, stopping before `stop` (or after the newest).
SFlightLogResult WriteRun(const std::string& path, CDeviceECUTracker& tracker, const CDeviceECUTItem* from,
                          const CDeviceECUTItem* stop) {
    CAtomicFile file(path);
    int error = 0;
    if (!file.Open(error))
        return Failure(SFlightLogResult::kOpenFailed, "cannot create " + path, error);
    int rows = 0;
    file.Write(CFlightLogFile::VersionLine(tracker.record_rate));
    file.Write(CFlightLogFile::HeaderLine());
    char line[CFlightLogFile::kColumns * 12 + 4];
    for (const CDeviceECUTItem* r = from; r && r != stop; r = r->Newer()) {
        char* p = line;
        for (int i = 0; i < CFlightLogFile::kColumns; ++i) {
            if (i)
                *p++ = ',';
            p = AppendInt(p, r->*kColumnTable[i].field);
        }
        *p++ = '\r';
        *p++ = '\n';
        if (!file.Write(line, size_t(p - line)))
            break;
        ++rows;
    }
    if (!file.Commit(error))
        return Failure(SFlightLogResult::kWriteFailed, "cannot write " + path, error);
    SFlightLogResult r;
    r.records = rows;
    return r;
}

// Reads a file line by line; a line is complete only with its line feed.
class CLineReader {
  public:
    explicit CLineReader(FILE* f) : m_file(f), m_chunk(1 << 16) {}

    // Fills the first chunk; false when the very first read fails.
    bool Prime() {
        Fill();
        return !std::ferror(m_file);
    }

    // The next complete line (LF included, NUL-terminated); overlong is set when the line was
    // longer than the limit and only its start is kept. False at the end of the data.
    bool Next(std::string& line, bool& overlong) {
        line.clear();
        overlong = false;
        for (;;) {
            if (m_pos == m_len) {
                if (m_eof)
                    return false;
                Fill();
                if (m_len == 0)
                    return false; // a last line without a line feed is never parsed
            }
            const char* start = m_chunk.data() + m_pos;
            const size_t avail = m_len - m_pos;
            const void* lf = std::memchr(start, '\n', avail);
            const size_t take = lf ? size_t(static_cast<const char*>(lf) - start) + 1 : avail;
            const size_t room = size_t(CFlightLogFile::kMaxLineBytes) - line.size();
            if (take > room)
                overlong = true;
            line.append(start, take > room ? room : take);
            m_pos += take;
            if (lf)
                return true;
        }
    }

    bool Failed() const { return std::ferror(m_file) != 0; }

  private:
    void Fill() {
        m_pos = 0;
        m_len = std::fread(m_chunk.data(), 1, m_chunk.size(), m_file);
        if (m_len == 0)
            m_eof = true;
    }

    FILE* m_file;
    std::vector<char> m_chunk;
    size_t m_pos = 0;
    size_t m_len = 0;
    bool m_eof = false;
};

} // namespace

std::string CFlightLogFile::VersionLine(int rate) {
    return "version,4," + std::to_string(rate) + "\r\n";
}

std::string CFlightLogFile::HeaderLine() {
    std::string s;
    for (int i = 0; i < kColumns; ++i) {
        s += kColumnTable[i].name;
        s += i + 1 < kColumns ? ",\t\t\t\t\t\t\t" : "\r\n";
    }
    return s;
}

std::string CFlightLogFile::DataRow(const CDeviceECUTItem& r) {
    std::string s;
    for (int i = 0; i < kColumns; ++i) {
        if (i)
            s += ',';
        s += std::to_string(r.*kColumnTable[i].field);
    }
    return s + "\r\n";
}

bool CFlightLogFile::ParseVersionLine(const char* line, int& version, int& rate) {
    // name,version[,rate]: the name is not checked, but there must be one.
    version = 255;
    rate = 2;
    if (!line || *line == ',' || *line == '\0')
        return false;
    const char* p = std::strchr(line, ',');
    if (!p)
        return false;
    ++p;
    int32_t v = 0;
    if (!ParseInt(p, v))
        return false;
    version = v;
    int32_t r = 0;
    if (*p == ',' && (++p, ParseInt(p, r)))
        rate = r;
    if (!LayoutOf(version))
        return false;
    for (int accepted : kAcceptedRates)
        if (rate == accepted)
            return true;
    return false;
}

bool CFlightLogFile::ParseDataRow(int version, const char* line, CDeviceECUTItem& out) {
    const SLayout* layout = LayoutOf(version);
    out.CopyFrom(CDeviceECUTItem{});
    if (!layout || !line)
        return false;
    int32_t values[kColumns] = {};
    int n = 0;
    const char* p = line;
    while (n < layout->columns && ParseInt(p, values[n])) {
        ++n;
        if (*p != ',')
            break;
        ++p;
    }
    if (n < layout->minimum)
        return false;
    for (int i = 0; i < n; ++i) {
        int32_t CDeviceECUTItem::*field = layout->fields ? layout->fields[i] : kColumnTable[i].field;
        if (field)
            out.*field = values[i];
    }
    if (version == 203)
        out.fuel_press /= 10; // that generation wrote it in tenths
    return true;
}

SFlightLogResult CFlightLogFile::Save(const std::string& path, CDeviceECUTracker& tracker) {
    CMLockGuard lock(tracker.Mutex());
    if (tracker.Count() <= 0)
        return Failure(SFlightLogResult::kNoRecords, "no records", 0);
    return WriteRun(path, tracker, tracker.LastItem(), nullptr);
}

SFlightLogResult CFlightLogFile::SaveRange(const std::string& path, CDeviceECUTracker& tracker,
                                           int32_t firstEnd, int32_t secondEnd) {
    CMLockGuard lock(tracker.Mutex());
    CDeviceECUTItem* first = tracker.FindFromTail(firstEnd);
    CDeviceECUTItem* second = tracker.FindFromTail(secondEnd);
    if (!first || !second || first == second)
        return Failure(SFlightLogResult::kNoRecords, "no records", 0);
    return WriteRun(path, tracker, first, second);
}

SFlightLogResult CFlightLogFile::Load(const std::string& path, CDeviceECUTracker& tracker) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return Failure(SFlightLogResult::kOpenFailed, "cannot open " + path, errno);
    struct SCloser {
        FILE* f;
        ~SCloser() { std::fclose(f); }
    } closer{f};

    CLineReader reader(f);
    if (!reader.Prime())
        return Failure(SFlightLogResult::kReadFailed, "cannot read " + path, errno);

    SFlightLogResult result;
    CMLockGuard lock(tracker.Mutex());
    tracker.Clear();
    bool headerExpected = true;
    bool firstRow = true;
    std::string line;
    bool overlong = false;
    CDeviceECUTItem row;
    while (reader.Next(line, overlong)) {
        if (headerExpected) {
            headerExpected = false;
            int version = 0, rate = 0;
            if (overlong || !ParseVersionLine(line.c_str(), version, rate)) {
                result.code = SFlightLogResult::kBadHeader;
                result.version = version;
                result.reason = "not a flight log: unknown version or rate in the first line";
                return result;
            }
            result.version = version;
            tracker.record_rate = uint8_t(rate);
            continue;
        }
        const bool columnNames = firstRow;
        firstRow = false;
        if (overlong || !ParseDataRow(result.version, line.c_str(), row)) {
            // The column-name line parses like a row without numbers; it is no malformed row.
            if (overlong || !columnNames || HoldsNumber(line.c_str()))
                ++result.skippedRows;
            continue;
        }
        const int before = tracker.Count();
        tracker.AddRecordCopy(row, false);
        if (tracker.Count() > before)
            ++result.records;
        else
            ++result.duplicates;
    }
    if (reader.Failed())
        return Failure(SFlightLogResult::kReadFailed, "reading " + path + " failed part way", errno);
    if (headerExpected) {
        result.code = SFlightLogResult::kEmpty;
        result.reason = "the file holds no complete line";
    }
    return result;
}
