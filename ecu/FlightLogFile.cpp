#include "ecu/FlightLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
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

// A decimal integer in [p, end) as scanf's %d reads it in the C locale: leading white space,
// an optional sign, at least one digit. Out-of-range numbers do not parse.
bool ParseInt(const char*& p, const char* end, int32_t& value) {
    const char* s = p;
    while (s < end && IsCSpace(*s))
        ++s;
    if (s < end && *s == '+') {
        ++s;
        if (s == end || *s < '0' || *s > '9')
            return false; // from_chars would take a second sign
    }
    const std::from_chars_result r = std::from_chars(s, end, value);
    if (r.ec != std::errc())
        return false;
    p = r.ptr;
    return true;
}

bool HoldsNumber(const char* begin, const char* end) {
    int32_t v;
    return ParseInt(begin, end, v);
}

bool ParseVersion(const char* line, const char* end, int& version, int& rate) {
    // name,version[,rate]: the name is not checked, but there must be one.
    version = 255;
    rate = 2;
    if (line == end || *line == ',' || *line == '\0')
        return false;
    const char* p = static_cast<const char*>(std::memchr(line, ',', size_t(end - line)));
    if (!p)
        return false;
    ++p;
    int32_t v = 0;
    if (!ParseInt(p, end, v))
        return false;
    version = v;
    int32_t r = 0;
    if (p < end && *p == ',' && (++p, ParseInt(p, end, r)))
        rate = r;
    if (!LayoutOf(version))
        return false;
    for (int accepted : kAcceptedRates)
        if (rate == accepted)
            return true;
    return false;
}

bool ParseRow(const SLayout& layout, int version, const char* p, const char* end, CDeviceECUTItem& out) {
    out.CopyFrom(CDeviceECUTItem{});
    int32_t values[CFlightLogFile::kColumns] = {};
    int n = 0;
    while (n < layout.columns && ParseInt(p, end, values[n])) {
        ++n;
        if (p == end || *p != ',')
            break;
        ++p;
    }
    if (n < layout.minimum)
        return false;
    for (int i = 0; i < n; ++i) {
        int32_t CDeviceECUTItem::*field = layout.fields ? layout.fields[i] : kColumnTable[i].field;
        if (field)
            out.*field = values[i];
    }
    if (version == 203)
        out.fuel_press /= 10; // that generation wrote it in tenths
    return true;
}

const char* FileKind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a plain file";
}

const char* FileKindZh(mode_t mode) {
    if (S_ISDIR(mode))
        return "目录";
    if (S_ISFIFO(mode))
        return "管道";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "设备";
    if (S_ISSOCK(mode))
        return "套接字";
    return "不是普通文件";
}

std::string ErrnoText(int e) {
    return std::generic_category().message(e);
}

// The system's texts of the errors a user meets with files, in Chinese; others stay in English.
const char* ErrnoTextZh(int e) {
    switch (e) {
    case ENOENT:
        return "文件或目录不存在";
    case EACCES:
    case EPERM:
        return "没有权限";
    case EISDIR:
        return "是一个目录";
    case ENOTDIR:
        return "路径中有一项不是目录";
    case ENOSPC:
        return "磁盘空间不足";
    case EROFS:
        return "只读文件系统";
    case EIO:
        return "输入/输出错误";
    case ENAMETOOLONG:
        return "文件名太长";
    default:
        return nullptr;
    }
}

SFlightLogResult Failure(SFlightLogResult::Code code, const std::string& what, const std::string& whatZh,
                         int e) {
    SFlightLogResult r;
    r.code = code;
    r.reason = e ? what + ": " + ErrnoText(e) : what;
    r.error = e;
    const char* zh = e ? ErrnoTextZh(e) : nullptr;
    r.reason_zh = e ? whatZh + ": " + (zh ? std::string(zh) : ErrnoText(e)) : whatZh;
    return r;
}

char* AppendInt(char* p, int32_t v) {
    return std::to_chars(p, p + 12, v).ptr;
}

// Rows from `from` towards newer records, stopping before `stop` (or after the newest).
// Rows between two looks at the cancel callback while writing.
constexpr int kRowsPerCancelCheck = 4096;

SFlightLogResult WriteRun(const std::string& path, CDeviceECUTracker& tracker, const CDeviceECUTItem* from,
                          const CDeviceECUTItem* stop, const CFlightLogFile::FCancel& cancel = {}) {
    CAtomicFile file(path);
    int error = 0;
    if (!file.Open(error))
        return Failure(SFlightLogResult::kOpenFailed, "cannot create " + path, "无法创建 " + path, error);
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
        // Given up before the rename, the target stays as it was (the writer drops its copy).
        if (++rows % kRowsPerCancelCheck == 0 && cancel && cancel())
            return Failure(SFlightLogResult::kInterrupted, "interrupted", "已中断", 0);
    }
    if (cancel && cancel())
        return Failure(SFlightLogResult::kInterrupted, "interrupted", "已中断", 0);
    if (!file.Commit(error))
        return Failure(SFlightLogResult::kWriteFailed, "cannot write " + path, "无法写入 " + path, error);
    SFlightLogResult r;
    r.records = rows;
    return r;
}

// Reads a file descriptor line by line through one buffer; lines are handed out in place.
// A line is complete only with its line feed, and at most kMaxLineBytes long (line feed
// included); a longer one is passed over to its end without being kept.
class CLineReader {
  public:
    enum EStep { kLine, kOverlong, kCutOff, kEnd, kFailed, kInterrupted };

    CLineReader(int fd, const CFlightLogFile::FCancel& cancel)
        : m_fd(fd), m_cancel(cancel), m_buffer(new char[kReadBytes]), m_capacity(kReadBytes) {}

    // kLine with [begin, end) the line, LF included; kOverlong for a line past the limit;
    // kCutOff for a last line without a line feed; then kEnd. kFailed (errno kept in Error())
    // and kInterrupted end the reading.
    EStep Next(const char*& begin, const char*& end) {
        bool overlong = false;
        for (;;) {
            const char* start = m_buffer.get() + m_pos;
            const size_t avail = m_len - m_pos;
            const char* lf = static_cast<const char*>(std::memchr(start + m_searched, '\n', avail - m_searched));
            if (lf) {
                m_searched = 0;
                m_pos += size_t(lf - start) + 1;
                if (overlong || size_t(lf - start) + 1 > size_t(CFlightLogFile::kMaxLineBytes))
                    return kOverlong;
                begin = start;
                end = lf + 1;
                return kLine;
            }
            m_searched = avail; // no line feed there: the next search starts behind it
            if (avail >= size_t(CFlightLogFile::kMaxLineBytes)) {
                overlong = true; // drop what is held and look for the line's end
                m_pos = m_len;
                m_searched = 0;
            }
            if (m_eof) {
                if (m_pos == m_len)
                    return overlong ? kOverlong : kEnd;
                m_pos = m_len;
                m_searched = 0;
                return overlong ? kOverlong : kCutOff;
            }
            const EStep filled = Fill();
            if (filled != kLine)
                return filled;
        }
    }

    int Error() const { return m_error; }

  private:
    // One read at most; the buffer starts this large and grows only for a line that needs it.
    static constexpr size_t kReadBytes = size_t(1) << 16;
    static constexpr size_t kMaxBufferBytes = size_t(CFlightLogFile::kMaxLineBytes) + kReadBytes;

    // Moves the unread rest to the front and reads behind it; kLine when the caller may go on.
    EStep Fill() {
        if (m_pos > 0) {
            std::memmove(m_buffer.get(), m_buffer.get() + m_pos, m_len - m_pos);
            m_len -= m_pos;
            m_pos = 0;
        }
        if (m_len == m_capacity) { // a long line so far: room for it, up to the limit and a read
            const size_t grown = std::min(m_capacity * 2, kMaxBufferBytes);
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), m_buffer.get(), m_len);
            m_buffer = std::move(bigger);
            m_capacity = grown;
        }
        for (;;) {
            if (m_cancel && m_cancel())
                return kInterrupted;
            const ssize_t n = ::read(m_fd, m_buffer.get() + m_len, std::min(kReadBytes, m_capacity - m_len));
            if (n < 0 && errno == EINTR)
                continue; // the cancel callback decides whether a signal ends the load
            if (n < 0) {
                m_error = errno;
                return kFailed;
            }
            if (n == 0)
                m_eof = true;
            m_len += size_t(n);
            return kLine;
        }
    }

    int m_fd;
    const CFlightLogFile::FCancel& m_cancel;
    std::unique_ptr<char[]> m_buffer; // not cleared: only what was read is looked at
    size_t m_capacity;
    size_t m_searched = 0; // bytes from m_pos on already known to hold no line feed
    size_t m_pos = 0;
    size_t m_len = 0;
    int m_error = 0;
    bool m_eof = false;
};

struct SFdCloser {
    int fd;
    ~SFdCloser() { ::close(fd); }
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

CDeviceECUTItem CFlightLogFile::AsSaved(const CDeviceECUTItem& r) {
    CDeviceECUTItem saved;
    for (const SColumn& c : kColumnTable)
        saved.*c.field = r.*c.field;
    return saved;
}

bool CFlightLogFile::ParseVersionLine(const char* line, int& version, int& rate) {
    if (!line) {
        version = 255;
        rate = 2;
        return false;
    }
    return ParseVersion(line, line + std::strlen(line), version, rate);
}

int CFlightLogFile::VersionOfFirstLine(const std::string& line) {
    int version = 0, rate = 0;
    return ParseVersion(line.data(), line.data() + line.size(), version, rate) ? version : -1;
}

bool CFlightLogFile::ParseDataRow(int version, const char* line, CDeviceECUTItem& out) {
    const SLayout* layout = LayoutOf(version);
    if (!layout || !line) {
        out.CopyFrom(CDeviceECUTItem{});
        return false;
    }
    return ParseRow(*layout, version, line, line + std::strlen(line), out);
}

SFlightLogResult CFlightLogFile::Save(const std::string& path, CDeviceECUTracker& tracker) {
    CMLockGuard lock(tracker.Mutex());
    if (tracker.Count() <= 0)
        return Failure(SFlightLogResult::kNoRecords, "no records", "没有数据", 0);
    SFlightLogResult r = WriteRun(path, tracker, tracker.LastItem(), nullptr);
    // Every listed record is in the file now; records that come in later are unsaved again.
    if (r.Ok() && r.records == tracker.Count())
        tracker.MarkSaved();
    return r;
}

SFlightLogResult CFlightLogFile::SaveAll(const std::string& path, CDeviceECUTracker& tracker,
                                         const FCancel& cancel) {
    CMLockGuard lock(tracker.Mutex());
    return WriteRun(path, tracker, tracker.Count() > 0 ? tracker.LastItem() : nullptr, nullptr, cancel);
}

SFlightLogResult CFlightLogFile::SaveRange(const std::string& path, CDeviceECUTracker& tracker,
                                           int32_t firstEnd, int32_t secondEnd) {
    CMLockGuard lock(tracker.Mutex());
    CDeviceECUTItem* first = tracker.FindFromTail(firstEnd);
    CDeviceECUTItem* second = tracker.FindFromTail(secondEnd);
    if (!first || !second || first == second)
        return Failure(SFlightLogResult::kNoRecords, "no records", "没有数据", 0);
    return WriteRun(path, tracker, first, second);
}

SFlightLogResult CFlightLogFile::Load(const std::string& path, CDeviceECUTracker& tracker,
                                      const FCancel& cancel) {
    // Non-blocking so that opening a FIFO does not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Failure(SFlightLogResult::kOpenFailed, "cannot open " + path, "无法打开 " + path, errno);
    SFdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Failure(SFlightLogResult::kOpenFailed, "cannot open " + path, "无法打开 " + path, errno);
    if (!S_ISREG(st.st_mode))
        return Failure(SFlightLogResult::kOpenFailed,
                       "cannot open " + path + ": not a regular file (" + FileKind(st.st_mode) + ")",
                       "无法打开 " + path + ": 不是普通文件 (" + FileKindZh(st.st_mode) + ")", 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    CLineReader reader(fd, cancel);
    const char* begin = nullptr;
    const char* end = nullptr;
    CLineReader::EStep step = reader.Next(begin, end);
    if (step == CLineReader::kFailed)
        return Failure(SFlightLogResult::kReadFailed, "cannot read " + path, "无法读取 " + path, reader.Error());
    if (step == CLineReader::kInterrupted)
        return Failure(SFlightLogResult::kInterrupted, "interrupted", "已中断", 0);

    SFlightLogResult result;
    if (step == CLineReader::kEnd || step == CLineReader::kCutOff) {
        result.code = SFlightLogResult::kEmpty;
        result.reason = "the file holds no complete line";
        result.reason_zh = "文件中没有完整的一行";
        return result;
    }
    int version = 0, rate = 0;
    if (step == CLineReader::kOverlong || !ParseVersion(begin, end, version, rate)) {
        result.code = SFlightLogResult::kBadHeader;
        result.version = version;
        result.reason = "not a flight log: unknown version or rate in the first line";
        result.reason_zh = "不是飞行记录文件: 第一行的版本或记录速率未知";
        return result;
    }
    result.version = version;
    // Parsed aside, without the shared list's lock: the download goes on meanwhile, and a load
    // that fails part way has nothing to undo.
    CDeviceECUTracker parsed;
    CMLockGuard parsedLock(parsed.Mutex());
    parsed.record_rate = uint8_t(rate);
    const SLayout& layout = *LayoutOf(version);

    bool firstRow = true;
    CDeviceECUTItem row;
    for (;;) {
        step = reader.Next(begin, end);
        if (step == CLineReader::kEnd)
            break;
        if (step == CLineReader::kFailed || step == CLineReader::kInterrupted) {
            // A part of a log is not the log: the list on screen stays.
            if (step == CLineReader::kInterrupted)
                return Failure(SFlightLogResult::kInterrupted, "interrupted", "已中断", 0);
            return Failure(SFlightLogResult::kReadFailed, "reading " + path + " failed part way",
                           "读取 " + path + " 中途失败", reader.Error());
        }
        const bool columnNames = firstRow;
        firstRow = false;
        if (step != CLineReader::kLine) {
            ++result.skippedRows;
            ++(step == CLineReader::kCutOff ? result.cutOffRows : result.overlongRows);
            continue;
        }
        if (!ParseRow(layout, version, begin, end, row)) {
            // The column-name line parses like a row without numbers; it is no malformed row.
            if (!columnNames || HoldsNumber(begin, end)) {
                ++result.skippedRows;
                ++result.nonNumericRows;
            }
            continue;
        }
        const int before = parsed.Count();
        parsed.AddRecordCopy(row, false);
        if (parsed.Count() > before)
            ++result.records;
        else
            ++result.duplicates;
    }
    CMLockGuard lock(tracker.Mutex());
    tracker.Swap(parsed);
    // The records just loaded are in their file; only what comes in after them is unsaved.
    tracker.MarkSaved();
    return result;
}
