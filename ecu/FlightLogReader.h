#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Reads a flight-log file descriptor and hands out runs of whole lines in place, a window of
// bytes at a time. It reads through two buffers in turn, so that a run handed out stays as it
// is while the next one is read: until the call after the one that hands out the next run. A line is whole only with its line feed. A line that
// holds no line feed within the line limit is passed over to its end without being kept; one
// that has its line feed is handed out whatever its length, for the caller to judge.
class CFlightLogReader {
  public:
    enum EStep { kLines, kOverlong, kCutOff, kEnd, kFailed, kInterrupted };
    // Asked before every read (each at most kReadBytes); true stops the reading.
    using FCancel = std::function<bool()>;
    static constexpr size_t kReadBytes = size_t(1) << 16;

    // windowBytes: how much a run holds at least, unless the file ends first; sizeHint: the
    // file's size when known (the buffers start no larger than it needs, and grow if it grows).
    CFlightLogReader(int fd, const FCancel& cancel, size_t windowBytes, size_t sizeHint = SIZE_MAX);

    // kLines with [begin, end) one or more whole lines; kOverlong for
    // a line past the limit that was passed over; kCutOff for a last line without a line feed;
    // then kEnd. kFailed (errno kept in Error()) and kInterrupted end the reading.
    EStep Next(const char*& begin, const char*& end);
    int Error() const { return m_error; }

  private:
    // Moves the unread rest to the front and makes one read behind it (at most `want` bytes);
    // false with the step that ends the reading.
    bool Fill(size_t want, EStep& stop);

    int m_fd;
    const FCancel m_cancel;
    size_t m_window;
    size_t m_maxCapacity; // of each buffer at most: a window or a longest line, and one read
    size_t m_capacity;    // of each buffer now
    // Moves the unread rest into the other buffer, leaving the run just handed out alone.
    void Turn();

    std::unique_ptr<char[]> m_buffer; // not cleared: only what was read is looked at
    std::unique_ptr<char[]> m_other;  // holds the run handed out last
    size_t m_otherCapacity = 0;
    bool m_handedOut = false; // the last call handed out a run
    size_t m_pos = 0;
    size_t m_len = 0;
    size_t m_searched = 0; // bytes from m_pos on known to hold no line feed
    bool m_skipping = false; // inside a line past the limit, looking for its end
    bool m_eof = false;
    int m_error = 0;
};
