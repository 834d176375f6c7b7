/*
 * Reads a descriptor in blocks and hands out windows that end at a line feed, so a parser never
 * sees half a line. Next is called repeatedly: it fills the buffer, looks for the last line feed
 * and carries the unfinished rest over to the next window. Two buffers take turns, which keeps the
 * window just handed out intact while the following one is read. Lines too long to hold and a last
 * line without a line feed are reported as steps of their own, without text.
 */
#include "ecu/FlightLogReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ecu/FlightLogRows.h"

// The largest capacity leaves one read of room beyond a full window or the longest line. A smaller
// file gets at least its size plus one byte, so the read that finds its end needs no larger
// buffer. Each of these members is computed from the one before, so they must be declared in this
// order.
CFlightLogReader::CFlightLogReader(int fd, const FCancel& cancel, size_t windowBytes, size_t sizeHint)
    : m_fd(fd), m_cancel(cancel), m_window(std::max<size_t>(windowBytes, 1)),
      m_maxCapacity(std::max(m_window, size_t(CFlightLogRows::kMaxLineBytes)) + kReadBytes),
      m_capacity(sizeHint >= m_maxCapacity ? m_maxCapacity : std::max(sizeHint + 1, kReadBytes)) {}

bool CFlightLogReader::Fill(size_t want, EStep& stop) {
    // Moves the unread rest to the front to make room. m_searched counts from m_pos, so it stays
    // right after the move.
    if (m_pos > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_pos, m_len - m_pos);
        m_len -= m_pos;
        m_pos = 0;
    }
    if (!m_buffer)
        m_buffer.reset(new char[m_capacity]);
    // A full buffer would make the read below ask for 0 bytes, and the 0 it returns would pass for
    // the end of the file.
    if (m_len == m_capacity && m_capacity < m_maxCapacity) { // the file grew, or a long line
        const size_t grown = std::min(std::max(m_capacity * 2, kReadBytes), m_maxCapacity);
        std::unique_ptr<char[]> bigger(new char[grown]);
        std::memcpy(bigger.get(), m_buffer.get(), m_len);
        m_buffer = std::move(bigger);
        m_capacity = grown;
    }
    for (;;) {
        if (m_cancel && m_cancel()) {
            stop = kInterrupted;
            return false;
        }
        // Small reads let the cancel callback be asked often, even when a whole window is wanted.
        const size_t room = std::min({kReadBytes, m_capacity - m_len, std::max<size_t>(want, 1)});
        const ssize_t n = ::read(m_fd, m_buffer.get() + m_len, room);
        if (n < 0 && errno == EINTR)
            continue; // the cancel callback decides whether a signal ends the load
        if (n < 0) {
            m_error = errno;
            stop = kFailed;
            return false;
        }
        if (n == 0)
            m_eof = true;
        m_len += size_t(n);
        return true;
    }
}

// Leaves the window handed out last where it is, now in m_other, and copies just the unfinished
// rest into the free buffer. That text therefore lasts until the first call of Next after another
// window has been handed out.
void CFlightLogReader::Turn() {
    std::swap(m_buffer, m_other);
    std::swap(m_capacity, m_otherCapacity);
    const size_t rest = m_len - m_pos;
    if (!m_buffer || m_capacity < m_otherCapacity) { // as large as the one that holds the rest
        m_capacity = m_otherCapacity;
        m_buffer.reset(new char[m_capacity]);
    }
    if (rest)
        std::memcpy(m_buffer.get(), m_other.get() + m_pos, rest);
    m_pos = 0;
    m_len = rest;
}

CFlightLogReader::EStep CFlightLogReader::Next(const char*& begin, const char*& end) {
    EStep stop = kEnd;
    if (m_handedOut) {
        m_handedOut = false;
        Turn();
    }
    for (;;) {
        char* start = m_buffer.get() + m_pos;
        const size_t avail = m_len - m_pos;
        if (m_skipping) {
            const char* lf = avail ? static_cast<const char*>(std::memchr(start, '\n', avail)) : nullptr;
            // An overlong line is reported once, when its line feed or the end of the file is
            // reached, however many reads it spans.
            if (lf || m_eof) {
                m_pos = lf ? m_pos + size_t(lf - start) + 1 : m_len;
                m_skipping = false;
                return kOverlong;
            }
            m_pos = m_len; // drop what is held and look on for the line's end
            if (!Fill(kReadBytes, stop))
                return stop;
            continue;
        }
        // Gathers a full window before searching, unless the file ends first.
        if (avail < m_window && !m_eof) {
            if (!Fill(m_window - avail, stop))
                return stop;
            continue;
        }
        // Searching backwards finds the last line feed, so one window takes as many whole lines as
        // are held: from "ab\ncd\nef" it hands out 6 bytes and keeps "ef".
        const char* lf = avail > m_searched
                             ? static_cast<const char*>(memrchr(start + m_searched, '\n', avail - m_searched))
                             : nullptr;
        if (lf) {
            begin = start;
            end = lf + 1;
            m_pos += size_t(end - begin);
            m_searched = 0;
            m_handedOut = true;
            return kLines;
        }
        m_searched = avail; // no line feed there: the next search starts behind it
        // This much text without a line feed cannot become an acceptable line, so it is dropped
        // and the rest skipped; the buffer thus never has to grow past its limit.
        if (avail >= size_t(CFlightLogRows::kMaxLineBytes)) {
            m_skipping = true;
            m_pos = m_len;
            m_searched = 0;
            continue;
        }
        if (m_eof) {
            if (avail == 0)
                return kEnd;
            // Using up the rest makes the following call return kEnd.
            m_pos = m_len;
            m_searched = 0;
            return kCutOff;
        }
        // Reached when the window is full but shorter than the line in it; more is read until a
        // line feed or the length limit turns up.
        if (!Fill(kReadBytes, stop))
            return stop;
    }
}
