/*
 * Keeps the latest register exchanges in a bounded deque and, while a file is open, writes each
 * one there as a text line too. Record numbers an entry, prints it through WriteLine and
 * FormatLine, then stores it. MarkFault can later go back to a stored entry to set what was done
 * to its answer, and adds a marker line to the file. Readers get copies, picked by index if they
 * wish. One mutex guards the deque, the counter and the file.
 */
#include "sim/SimTrace.h"

#include "runtime/DelayMs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const char* SimLinkName(ESimLink link) {
    switch (link) {
    case ESimLink::Direct:
        return "direct";
    case ESimLink::Tcp:
        return "tcp";
    case ESimLink::Pty:
        return "pty";
    case ESimLink::Hid:
        return "hid";
    }
    return "?";
}

const char* SimAnswerFaultName(ESimAnswerFault fault) {
    switch (fault) {
    case ESimAnswerFault::None:
        return "";
    case ESimAnswerFault::Dropped:
        return "dropped";
    case ESimAnswerFault::Corrupted:
        return "corrupted";
    case ESimAnswerFault::Split:
        return "split";
    case ESimAnswerFault::Busy:
        return "busy";
    case ESimAnswerFault::Resend:
        return "resend";
    }
    return "?";
}

CSimTrace::~CSimTrace() {
    CloseFile();
}

bool CSimTrace::OpenFile(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The old file is closed first, so after a refused path the trace goes on in memory only.
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (path.empty())
        return true;
    // Owner only: the trace carries every byte of the exchanges, the loader's erase code too.
    // A link in its place is refused rather than followed (it could point anywhere), and a
    // file that exists is made private as well before anything is appended to it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // O_NONBLOCK makes the open fail on a FIFO nobody reads, where it would otherwise hang with
    // m_lock held; the flag is taken off again once the file is accepted.
    if (fd < 0) {
        if (error)
            *error = errno == ELOOP ? "the trace file " + path + " is a symbolic link; give the file itself"
                                    : "cannot open trace file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    const char* refused = nullptr;
    // Both checks use the descriptor, not the path, so they judge the very file that was opened
    // even if the name changes meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        refused = "is not a regular file";
    else if (::fchmod(fd, 0600) != 0)
        refused = "cannot be made private (mode 0600)";
    // fdopen hands the descriptor to m_file, whose fclose then closes it; when it fails or is not
    // tried, the descriptor must be closed by hand.
    m_file = refused ? nullptr : ::fdopen(fd, "a");
    if (!m_file) {
        if (error)
            *error = "the trace file " + path + " " + (refused ? refused : std::strerror(errno));
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

void CSimTrace::CloseFile() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CSimTrace::SetCapacity(size_t entries) {
    std::lock_guard<std::mutex> guard(m_lock);
    // At least one entry is kept: with a capacity of 0, Record would call pop_front on an empty
    // deque.
    m_capacity = entries == 0 ? 1 : entries;
    if (m_entries.size() > m_capacity)
        m_entries.erase(m_entries.begin(), m_entries.end() - static_cast<std::ptrdiff_t>(m_capacity));
}

void CSimTrace::Record(SSimTraceEntry entry) {
    std::lock_guard<std::mutex> guard(m_lock);
    entry.index = m_nextIndex++;
    if (entry.timeMs == 0)
        entry.timeMs = TickMs();
    // Written before the entry is moved into the deque, because the move takes its bytes away.
    if (m_file)
        WriteLine(entry);
    if (m_entries.size() >= m_capacity)
        m_entries.pop_front();
    m_entries.push_back(std::move(entry));
}

void CSimTrace::MarkFault(ESimLink link, ESimAnswerFault fault) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Searches from the newest entry back, as other links may have recorded since. With no entry
    // of this link left, nothing is marked or written.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->link == link) {
            it->fault = fault;
            if (m_file) {
                const std::string line = "  ^ " + std::string(SimAnswerFaultName(fault)) + "\n";
                std::fputs(line.c_str(), m_file);
                std::fflush(m_file);
            }
            return;
        }
    }
}

std::vector<SSimTraceEntry> CSimTrace::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::vector<SSimTraceEntry>(m_entries.begin(), m_entries.end());
}

std::vector<SSimTraceEntry> CSimTrace::Since(uint64_t first) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Indices are consecutive, so the first wanted entry sits at a known offset.
    if (m_entries.empty() || first > m_entries.back().index)
        return {};
    // With entries 100 to 149 held, first = 103 skips 3, while first = 50 skips none and returns
    // all 50.
    const uint64_t front = m_entries.front().index;
    const size_t skip = first > front ? static_cast<size_t>(first - front) : 0;
    return std::vector<SSimTraceEntry>(m_entries.begin() + static_cast<std::ptrdiff_t>(skip),
                                       m_entries.end());
}

uint64_t CSimTrace::NextIndex() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nextIndex;
}

void CSimTrace::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    // m_nextIndex keeps counting, so an index taken from NextIndex before the clear still works
    // with Since.
    m_entries.clear();
}

std::string CSimTrace::FormatLine(const SSimTraceEntry& entry) {
    char head[96];
    std::snprintf(head, sizeof head, "%llu %llu %s %c a%u r%u [%zu]",
                  static_cast<unsigned long long>(entry.index), static_cast<unsigned long long>(entry.timeMs),
                  SimLinkName(entry.link), entry.write ? 'W' : 'R', entry.address, entry.reg,
                  entry.bytes.size());
    std::string line = head;
    for (uint8_t b : entry.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    line += entry.answered ? " ok" : " no-answer";
    if (entry.fault != ESimAnswerFault::None) {
        line += " ";
        line += SimAnswerFaultName(entry.fault);
    }
    return line;
}

// Needs m_lock held and m_file open. The flush hands each line to the system at once, so it
// outlives a crash of the process.
void CSimTrace::WriteLine(const SSimTraceEntry& entry) {
    const std::string line = FormatLine(entry) + "\n";
    std::fputs(line.c_str(), m_file);
    std::fflush(m_file);
}
