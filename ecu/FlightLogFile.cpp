/*
 * Writes a list of records as a text file of comma-separated numbers and reads such a file back
 * into a list. The savers hold the tracker's lock during the whole write and share WriteRun, which
 * builds the rows and commits them as one file. Load checks the opened file and its first line,
 * then has a reader hand out windows of whole lines, which two alternating chunk runs parse while
 * the next window is read. The records gather in a local list, and the shared one is locked just
 * for the final swap. Outcomes are returned as a result with a code and a reason in two languages.
 */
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
#include <thread>
#include <vector>

#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogChunks.h"
#include "ecu/FlightLogReader.h"
#include "ecu/FlightLogRows.h"
#include "runtime/AtomicFile.h"

namespace {

// Supplies the word in brackets when Load refuses a file; FileKindZh must tell the same kinds
// apart.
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

// With e at 0 the reason is the plain text; otherwise the system's text follows a colon, as in
// "cannot open x: Permission denied". An error number without a Chinese text here gets the
// system's own text in reason_zh too.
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

// The caller must have 12 bytes free at p; the longest value, -2147483648, takes 11. No
// terminating zero is written, and the returned end is where the next character goes.
char* AppendInt(char* p, int32_t v) {
    return std::to_chars(p, p + 12, v).ptr;
}

// Rows from `from` towards newer records, stopping before `stop` (or after the newest).
// Rows between two looks at the cancel callback while writing.
constexpr int kRowsPerCancelCheck = 4096;

// The caller holds the tracker's lock, since the walk follows the records' own links to newer
// ones. A null `from` is allowed and gives a file with just the version and column-name lines.
SFlightLogResult WriteRun(const std::string& path, CDeviceECUTracker& tracker, const CDeviceECUTItem* from,
                          const CDeviceECUTItem* stop, const CFlightLogFile::FCancel& cancel = {}) {
    CAtomicFile file(path);
    int error = 0;
    if (!file.Open(error))
        return Failure(SFlightLogResult::kOpenFailed, "cannot create " + path, "无法创建 " + path, error);
    int rows = 0;
    file.Write(CFlightLogFile::VersionLine(tracker.record_rate));
    file.Write(CFlightLogFile::HeaderLine());
    // Each column needs at most 11 characters and a comma, and the 4 spare bytes take the line
    // ending. No terminating zero is needed because the length is passed to Write.
    char line[CFlightLogFile::kColumns * 12 + 4];
    for (const CDeviceECUTItem* r = from; r && r != stop; r = r->Newer()) {
        char* p = line;
        for (int i = 0; i < CFlightLogFile::kColumns; ++i) {
            if (i)
                *p++ = ',';
            p = AppendInt(p, r->*CFlightLogRows::ColumnField(i));
        }
        *p++ = '\r';
        *p++ = '\n';
        // A failed write just ends the loop; what the caller is told depends on Commit below.
        if (!file.Write(line, size_t(p - line)))
            break;
        // Given up before the rename, the target stays as it was (the writer drops its copy).
        if (++rows % kRowsPerCancelCheck == 0 && cancel && cancel())
            return Failure(SFlightLogResult::kInterrupted, "interrupted", "已中断", 0);
    }
    // Covers the rows since the last look, and short runs that never reached one. With 10000 rows
    // the callback is asked after 4096 and 8192, then once more here, before the target is
    // replaced.
    if (cancel && cancel())
        return Failure(SFlightLogResult::kInterrupted, "interrupted", "已中断", 0);
    if (!file.Commit(error))
        return Failure(SFlightLogResult::kWriteFailed, "cannot write " + path, "无法写入 " + path, error);
    SFlightLogResult r;
    r.records = rows;
    return r;
}

// Closes the descriptor on whichever return Load takes.
struct SFdCloser {
    int fd;
    ~SFdCloser() { ::close(fd); }
};

} // namespace

// The 4 is the version whose columns WriteRun and DataRow write, so it must change together with
// them. Rate 2 gives "version,4,2".
std::string CFlightLogFile::VersionLine(int rate) {
    return "version,4," + std::to_string(rate) + "\r\n";
}

// The tabs after each comma belong to the names line alone; data rows have bare commas.
std::string CFlightLogFile::HeaderLine() {
    std::string s;
    for (int i = 0; i < kColumns; ++i) {
        s += CFlightLogRows::ColumnName(i);
        s += i + 1 < kColumns ? ",\t\t\t\t\t\t\t" : "\r\n";
    }
    return s;
}

// Must give the same bytes as the row loop in WriteRun, which builds its rows in a fixed buffer
// instead of a string.
std::string CFlightLogFile::DataRow(const CDeviceECUTItem& r) {
    std::string s;
    for (int i = 0; i < kColumns; ++i) {
        if (i)
            s += ',';
        s += std::to_string(r.*CFlightLogRows::ColumnField(i));
    }
    return s + "\r\n";
}

// Starts from a fresh record and copies through the same column table the writer uses, so a column
// added there is carried over here as well.
CDeviceECUTItem CFlightLogFile::AsSaved(const CDeviceECUTItem& r) {
    CDeviceECUTItem saved;
    for (int i = 0; i < kColumns; ++i)
        saved.*CFlightLogRows::ColumnField(i) = r.*CFlightLogRows::ColumnField(i);
    return saved;
}

bool CFlightLogFile::ParseVersionLine(const char* line, int& version, int& rate) {
    // Both outputs are set even without a line, so a caller may read them after a false.
    if (!line) {
        version = 255;
        rate = 2;
        return false;
    }
    return CFlightLogRows::ParseVersion(line, line + std::strlen(line), version, rate);
}

int CFlightLogFile::VersionOfFirstLine(const std::string& line) {
    int version = 0, rate = 0;
    return CFlightLogRows::ParseVersion(line.data(), line.data() + line.size(), version, rate) ? version : -1;
}

bool CFlightLogFile::ParseDataRow(int version, const char* line, CDeviceECUTItem& out) {
    if (!line) {
        // Clears the record, so that a caller who ignores the false does not see fields of an
        // earlier row.
        out.CopyFrom(CDeviceECUTItem{});
        return false;
    }
    return CFlightLogRows::ParseRow(version, line, line + std::strlen(line), out);
}

SFlightLogResult CFlightLogFile::Save(const std::string& path, CDeviceECUTracker& tracker) {
    // Held until the count is compared below: no record can arrive between the write and MarkSaved
    // and be marked as saved without being in the file.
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
    // Order matters: the walk runs from the first record towards newer ones. If the second is
    // older than the first, it is never met and the run goes on to the newest record.
    CDeviceECUTItem* first = tracker.FindFromTail(firstEnd);
    CDeviceECUTItem* second = tracker.FindFromTail(secondEnd);
    if (!first || !second || first == second)
        return Failure(SFlightLogResult::kNoRecords, "no records", "没有数据", 0);
    return WriteRun(path, tracker, first, second);
}

namespace {

constexpr int kMaxParseThreads = 4;

} // namespace

SFlightLogResult CFlightLogFile::Load(const std::string& path, CDeviceECUTracker& tracker, const FCancel& cancel,
                                      const SFlightLogLoadTuning& tuning) {
    // Non-blocking so that opening a FIFO does not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Failure(SFlightLogResult::kOpenFailed, "cannot open " + path, "无法打开 " + path, errno);
    SFdCloser closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file judged is the one that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        return Failure(SFlightLogResult::kOpenFailed, "cannot open " + path, "无法打开 " + path, errno);
    if (!S_ISREG(st.st_mode))
        return Failure(SFlightLogResult::kOpenFailed,
                       "cannot open " + path + ": not a regular file (" + FileKind(st.st_mode) + ")",
                       "无法打开 " + path + ": 不是普通文件 (" + FileKindZh(st.st_mode) + ")", 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int threads = 1;
    // Smaller files stay on one thread. hardware_concurrency may return 0 when the number is
    // unknown, which the clamp turns into 1.
    if (uint64_t(st.st_size) >= tuning.parallelFromBytes)
        threads = tuning.threads > 0 ? tuning.threads
                                     : std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxParseThreads);

    CFlightLogReader reader(fd, cancel, tuning.windowBytes, size_t(st.st_size));
    const char* begin = nullptr;
    const char* end = nullptr;
    CFlightLogReader::EStep step = reader.Next(begin, end);
    if (step == CFlightLogReader::kFailed)
        return Failure(SFlightLogResult::kReadFailed, "cannot read " + path, "无法读取 " + path, reader.Error());
    if (step == CFlightLogReader::kInterrupted)
        return Failure(SFlightLogResult::kInterrupted, "interrupted", "已中断", 0);

    SFlightLogResult result;
    // Either the file is empty or its text has no line feed at all, so there is no first line to
    // judge.
    if (step == CFlightLogReader::kEnd || step == CFlightLogReader::kCutOff) {
        result.code = SFlightLogResult::kEmpty;
        result.reason = "the file holds no complete line";
        result.reason_zh = "文件中没有完整的一行";
        return result;
    }
    int version = 0, rate = 0;
    // A window of whole lines ends in a line feed, so memchr finds one. An overlong first line
    // arrives as another step, leaves this null and is refused as a bad header.
    const char* firstEnd =
        step == CFlightLogReader::kLines
            ? static_cast<const char*>(std::memchr(begin, '\n', size_t(end - begin))) + 1
            : nullptr;
    // The reader hands on windows without measuring the lines inside them, so the first line's
    // length is checked here.
    if (!firstEnd || firstEnd - begin > kMaxLineBytes ||
        !CFlightLogRows::ParseVersion(begin, firstEnd, version, rate)) {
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

    // Two runs in flight: while the threads parse one, this thread reads the next and takes
    // the one before into the list.
    CFlightLogChunks runs[2] = {{parsed, version}, {parsed, version}};
    // The run started last, whose text may still be in use; null until the first rows are handed
    // over.
    CFlightLogChunks* running = nullptr;
    bool firstRow = true; // the next line is the one after the version line
    auto startRun = [&](const char* from, const char* to) {
        // Picks the run that is not in use; its rows were merged when the other one started. The
        // caller must have joined `running`, because its rows are merged below. Starting the new
        // run first lets its threads work during that merge, and merging one run per start keeps
        // the file's order.
        CFlightLogChunks* next = running == &runs[0] ? &runs[1] : &runs[0];
        next->Start(from, to, firstRow, threads, tuning.minChunkBytes);
        firstRow = false;
        if (running)
            running->Merge(result);
        running = next;
    };
    // The first window may hold the version line alone; then there is nothing to parse yet.
    if (firstEnd < end)
        startRun(firstEnd, end);
    for (;;) {
        begin = end = nullptr;
        step = reader.Next(begin, end);
        // On these returns `runs` is destroyed before `parsed` and the reader, which are declared
        // earlier and hold the list and the text the runs work with.
        if (step == CFlightLogReader::kFailed || step == CFlightLogReader::kInterrupted) {
            // A part of a log is not the log: the list on screen stays.
            if (step == CFlightLogReader::kInterrupted)
                return Failure(SFlightLogResult::kInterrupted, "interrupted", "已中断", 0);
            return Failure(SFlightLogResult::kReadFailed, "reading " + path + " failed part way",
                           "读取 " + path + " 中途失败", reader.Error());
        }
        if (step == CFlightLogReader::kLines) {
            // The join has to come before the reader is asked again, since that call may reuse the
            // buffer this run parses. With windows A, B, C: A is parsed while B is read, then A is
            // joined, B started and A merged, and only then is C read.
            if (running)
                running->Join();
            startRun(begin, end);
            continue;
        }
        if (step == CFlightLogReader::kEnd)
            break;
        // The dropped line used up the place after the version line, so a later run must not treat
        // its first line as that one.
        firstRow = false;
        ++result.skippedRows;
        ++(step == CFlightLogReader::kCutOff ? result.cutOffRows : result.overlongRows);
    }
    // The last run has no successor whose start would merge it.
    if (running) {
        running->Join();
        running->Merge(result);
    }
    // Taken while the local list's lock is still held, so the swap runs with both lists locked.
    // Before this point nothing has touched the caller's list.
    CMLockGuard lock(tracker.Mutex());
    tracker.Swap(parsed);
    // The records just loaded are in their file; only what comes in after them is unsaved.
    tracker.MarkSaved();
    return result;
}
