/*
 * Turns bus requests into socket frames and back, keeping no state between calls. A client holds
 * on to its request after sending, since ParseAnswer takes the answer's expected size and kind
 * from it. A device sizes a frame with RequestLength, then passes exactly that many bytes to
 * ParseRequest before building an answer.
 */
#include "links/SocketFrame.h"

#include "links/AddressWord.h"
#include "links/UartFrame.h"

#include <cstring>

std::vector<uint8_t> CSocketFrame::BuildRequest(const SBusRequest& request) {
    const uint8_t n = request.write ? request.length : 0;
    std::vector<uint8_t> f(kSyncBytes + CAddressWord::kBytes + n + 1);
    std::memcpy(f.data(), kSync, kSyncBytes);
    CAddressWord::Build(request, &f[kSyncBytes]);
    if (n)
        std::memcpy(&f[kSyncBytes + CAddressWord::kBytes], request.data, n);
    // The check leaves out the sync bytes; for a read it covers the address word alone.
    f.back() = CUartFrame::Check(&f[kSyncBytes], CAddressWord::kBytes + n);
    return f;
}

size_t CSocketFrame::AnswerLength(const SBusRequest& request) {
    return kSyncBytes + (request.write ? 1u : request.length);
}

bool CSocketFrame::ParseAnswer(const uint8_t* chunk, size_t length, const SBusRequest& request,
                               uint8_t* destination) {
    // The length test comes first, so memcmp never reads past a short chunk.
    if (length != AnswerLength(request) || std::memcmp(chunk, kSync, kSyncBytes) != 0)
        return false;
    if (request.write)
        return chunk[kSyncBytes] == kWriteAck;
    // A null destination still validates a read's answer but drops its data.
    if (destination)
        std::memcpy(destination, chunk + kSyncBytes, request.length);
    return true;
}

size_t CSocketFrame::RequestLength(const uint8_t* bytes, size_t length) {
    if (length < kSyncBytes + CAddressWord::kBytes || std::memcmp(bytes, kSync, kSyncBytes) != 0)
        return 0;
    SBusRequest r;
    CAddressWord::Parse(bytes + kSyncBytes, r);
    // A 4-byte write gives 3 + 2 + 4 + 1 = 10.
    return kSyncBytes + CAddressWord::kBytes + (r.write ? r.length : 0) + 1;
}

bool CSocketFrame::ParseRequest(const uint8_t* frame, size_t length, SBusRequest& request) {
    const size_t want = RequestLength(frame, length);
    if (want == 0 || length != want)
        return false;
    // Decoded into a local, so a failed check leaves the caller's request untouched.
    SBusRequest r;
    CAddressWord::Parse(frame + kSyncBytes, r);
    const size_t n = r.write ? r.length : 0;
    if (frame[length - 1] != CUartFrame::Check(frame + kSyncBytes, CAddressWord::kBytes + n))
        return false;
    if (n)
        std::memcpy(r.data, frame + kSyncBytes + CAddressWord::kBytes, n);
    request = r;
    return true;
}

std::vector<uint8_t> CSocketFrame::BuildReadAnswer(const uint8_t* data, uint8_t length) {
    // Sized once and filled, which also keeps GCC 12's bounds analysis of insert quiet.
    std::vector<uint8_t> f(kSyncBytes + length);
    std::memcpy(f.data(), kSync, kSyncBytes);
    if (length)
        std::memcpy(f.data() + kSyncBytes, data, length);
    return f;
}

std::vector<uint8_t> CSocketFrame::BuildWriteAnswer() {
    return {0xFF, 0xFE, 0xFD, kWriteAck};
}
