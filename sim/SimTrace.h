#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Which transport carried an exchange.
enum class ESimLink : uint8_t { Direct = 0, Tcp = 1, Pty = 2, Hid = 3 };

const char* SimLinkName(ESimLink link);

// What the fault injector did to an exchange's answer.
enum class ESimAnswerFault : uint8_t { None = 0, Dropped, Corrupted, Split, Busy, Resend };

const char* SimAnswerFaultName(ESimAnswerFault fault);

// One register exchange as the bus device saw it.
struct SSimTraceEntry {
    uint64_t index = 0;  // 0, 1, 2, ... since the trace was cleared
    uint64_t timeMs = 0; // TickMs() when it was handled
    ESimLink link = ESimLink::Direct;
    uint8_t address = 0;
    uint8_t reg = 0;
    bool write = false;
    std::vector<uint8_t> bytes; // write: the data received; read: the data answered
    bool answered = false;      // the device accepted the write / had data for the read
    ESimAnswerFault fault = ESimAnswerFault::None;
};

// Record of every exchange, kept in memory (bounded) and optionally written to a text file,
// one line per exchange.
//
// Threading: every operation is thread-safe; Snapshot returns a copy.
class CSimTrace {
  public:
    static constexpr size_t kDefaultCapacity = 100000;

    CSimTrace() = default;
    ~CSimTrace();
    CSimTrace(const CSimTrace&) = delete;
    CSimTrace& operator=(const CSimTrace&) = delete;

    // Starts writing to `path` (appending lines from now on); empty closes the file. False
    // with a reason when the file cannot be opened.
    bool OpenFile(const std::string& path, std::string* error = nullptr);
    void CloseFile();
    // Oldest entries are dropped beyond the capacity.
    void SetCapacity(size_t entries);

    void Record(SSimTraceEntry entry);
    // Marks the fault applied to the answer of the latest exchange of `link`.
    void MarkFault(ESimLink link, ESimAnswerFault fault);

    std::vector<SSimTraceEntry> Snapshot() const;
    // Entries from index `first` on (for tests that look at what happened after a point).
    std::vector<SSimTraceEntry> Since(uint64_t first) const;
    // Index the next entry will get.
    uint64_t NextIndex() const;
    void Clear();

    // "tcp W a31 r0 [2] 04 FB ok" style line of one entry.
    static std::string FormatLine(const SSimTraceEntry& entry);

  private:
    void WriteLine(const SSimTraceEntry& entry);

    mutable std::mutex m_lock;
    std::deque<SSimTraceEntry> m_entries;
    size_t m_capacity = kDefaultCapacity;
    uint64_t m_nextIndex = 0;
    std::FILE* m_file = nullptr;
};
