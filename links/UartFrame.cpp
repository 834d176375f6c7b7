/*
 * Builds and checks the serial link's requests and answers as plain byte sequences. Stuff turns a
 * frame into its wire form, while the Build and Parse functions work on unstuffed bytes. The
 * sequence number ties an answer to its request: ParseRequest hands it to the device side, the
 * answer builders put it back in byte 1, and ParseAnswer refuses a different one.
 */
#include "links/UartFrame.h"

#include "links/AddressWord.h"

#include <cstring>

// An empty range gives 0xFF. The cast drops the high bits that ~ sets after promotion to int.
uint8_t CUartFrame::Check(const uint8_t* bytes, size_t length) {
    uint8_t x = 0;
    for (size_t i = 0; i < length; ++i)
        x ^= bytes[i];
    return static_cast<uint8_t>(~x);
}

std::vector<uint8_t> CUartFrame::Stuff(const uint8_t* frame, size_t length) {
    std::vector<uint8_t> out;
    // Worst case: each byte needs an escape, plus the two delimiters.
    out.reserve(length * 2 + 2);
    out.push_back(kDelimiter);
    for (size_t i = 0; i < length; ++i) {
        if (frame[i] == kDelimiter) {
            out.push_back(kEscape);
            out.push_back(kEscapedDelimiter);
        } else if (frame[i] == kEscape) {
            out.push_back(kEscape);
            out.push_back(kEscapedEscape);
        } else {
            out.push_back(frame[i]);
        }
    }
    out.push_back(kDelimiter);
    return out;
}

std::vector<uint8_t> CUartFrame::BuildRequest(const SBusRequest& request, uint8_t sequence) {
    // A read sends no data, only the count it wants back.
    const uint8_t n = request.write ? request.length : 0;
    std::vector<uint8_t> f(kRequestHeaderBytes + CAddressWord::kBytes + n + 1);
    f[0] = kRequestStart;
    f[1] = sequence;
    f[2] = 0;
    // A 4-byte write is 12 bytes in all, so this holds 7; a read is 8 bytes and holds 3.
    f[3] = static_cast<uint8_t>(f.size() - kRequestHeaderBytes); // length = byte 3 + 5
    f[4] = request.write ? 1 : static_cast<uint8_t>(request.length + 1);
    CAddressWord::Build(request, &f[5]);
    if (n)
        std::memcpy(&f[7], request.data, n);
    f.back() = Check(&f[5], CAddressWord::kBytes + n);
    return f;
}

bool CUartFrame::ParseAnswer(const uint8_t* answer, size_t length, const SBusRequest& request,
                             uint8_t sequence, uint8_t* destination) {
    // Five bytes is the shortest answer, a write acknowledgement; the test also makes bytes 3 and
    // 4 readable below.
    if (length < 5 || answer[0] != kAnswerStart || answer[1] != sequence)
        return false;
    if (request.write)
        return answer[3] == 1 && answer[4] == kWriteAck;
    // Data, then its check byte: a frame cut short is no answer.
    if (answer[3] != request.length + 1 || length < 4u + request.length + 1u)
        return false;
    // Compared before the copy, so a refused answer leaves destination untouched.
    if (answer[4 + request.length] != Check(&answer[4], request.length))
        return false;
    if (destination)
        std::memcpy(destination, &answer[4], request.length);
    return true;
}

bool CUartFrame::ParseRequest(const uint8_t* frame, size_t length, SBusRequest& request, uint8_t& sequence) {
    // The minimum of 8 bytes is a whole read request, so the header and address word can be read
    // before the kind is known.
    if (length < kRequestHeaderBytes + CAddressWord::kBytes + 1 || frame[0] != kRequestStart)
        return false;
    if (length != static_cast<size_t>(frame[3]) + kRequestHeaderBytes)
        return false;
    // Decoded into a local, so request and sequence change only once the checks have passed.
    SBusRequest r;
    CAddressWord::Parse(&frame[5], r);
    const size_t n = r.write ? r.length : 0;
    // Byte 3 has only confirmed the total; the length in the address word must agree with it too.
    if (length != kRequestHeaderBytes + CAddressWord::kBytes + n + 1)
        return false;
    if (frame[4] != (r.write ? 1 : r.length + 1))
        return false;
    if (frame[length - 1] != Check(&frame[5], CAddressWord::kBytes + n))
        return false;
    if (n)
        std::memcpy(r.data, &frame[7], n);
    sequence = frame[1];
    request = r;
    return true;
}

std::vector<uint8_t> CUartFrame::BuildReadAnswer(uint8_t sequence, const uint8_t* data, uint8_t length) {
    std::vector<uint8_t> f(4 + length + 1);
    f[0] = kAnswerStart;
    f[1] = sequence;
    f[2] = 0;
    f[3] = static_cast<uint8_t>(length + 1);
    if (length)
        std::memcpy(&f[4], data, length);
    f.back() = Check(&f[4], length);
    return f;
}

std::vector<uint8_t> CUartFrame::BuildWriteAnswer(uint8_t sequence) {
    return {kAnswerStart, sequence, 0, 1, kWriteAck};
}
