/*
 * Undoes the byte stuffing as a state machine that keeps its state between calls: a pending escape
 * is settled first, then delimiters, then plain bytes.
 */
#include "links/UartUnframer.h"

#include "links/UartFrame.h"

bool CUartUnframer::Feed(uint8_t byte) {
    if (m_escape) {
        m_escape = false;
        if (byte == CUartFrame::kEscapedDelimiter)
            m_buffer[m_count++] = CUartFrame::kDelimiter;
        else if (byte == CUartFrame::kEscapedEscape)
            m_buffer[m_count++] = CUartFrame::kEscape;
        else
            m_inFrame = false;
        return false;
    }
    if (byte == CUartFrame::kDelimiter) {
        const bool complete = m_count >= kMinFrameBytes && m_buffer[0] == m_startByte;
        // Saved because m_count is reset below, while the bytes stay in m_buffer for Frame().
        if (complete)
            m_frameLength = m_count;
        // In 7E 7E 38 the second 7E finds a zero count, so 38 is collected.
        m_inFrame = m_count == 0;
        m_count = 0;
        return complete;
    }
    if (byte == CUartFrame::kEscape) {
        m_escape = true;
        return false;
    }
    if (m_inFrame)
        m_buffer[m_count++] = byte;
    return false;
}
