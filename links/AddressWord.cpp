/*
 * Packs a request's address, register, direction and length into two bytes and unpacks them again.
 * Both directions walk the same table of fields, so a change of order or width reaches them
 * together. The widths must keep adding up to 16 bits.
 */
#include "links/AddressWord.h"

#include "runtime/MBitStream.h"

namespace {
enum Field { kRegisterHigh, kWrite, kZero, kAddress, kLengthMinusOne, kRegisterLow };
struct SField {
    uint8_t width;
    Field field;
};
// Least significant bit first over the two bytes.
constexpr SField kLayout[] = {
    {1, kRegisterHigh}, {1, kWrite}, {1, kZero}, {5, kAddress}, {5, kLengthMinusOne}, {3, kRegisterLow},
};
} // namespace

// A read of 30 bytes from register 13 at address 31 becomes 0xF9 0xBD: 31 x 8 plus the register's
// high bit, then 5 x 32 plus 29.
void CAddressWord::Build(const SBusRequest& request, uint8_t* out) {
    out[0] = out[1] = 0;
    CMBitWriter w(out, kBytes);
    for (const SField& f : kLayout) {
        uint32_t v = 0;
        switch (f.field) {
        case kRegisterHigh:
            v = (request.reg >> 3) & 1u;
            break;
        case kWrite:
            v = request.write ? 1u : 0u;
            break;
        case kZero:
            v = 0;
            break;
        case kAddress:
            v = request.busAddress;
            break;
        case kLengthMinusOne:
            // Length must be 1..32, which fits the five bits as 0..31.
            v = static_cast<uint32_t>(request.length - 1);
            break;
        case kRegisterLow:
            v = request.reg & 7u;
            break;
        }
        w.WriteBits(f.width, v);
    }
}

void CAddressWord::Parse(const uint8_t* in, SBusRequest& request) {
    CMBitStream r(in, kBytes);
    uint8_t reg = 0;
    for (const SField& f : kLayout) {
        const uint32_t v = r.ReadBits(f.width);
        switch (f.field) {
        case kRegisterHigh:
            reg = static_cast<uint8_t>(reg | (v << 3));
            break;
        case kWrite:
            request.write = v != 0;
            break;
        case kZero:
            break;
        case kAddress:
            request.busAddress = static_cast<uint8_t>(v);
            break;
        case kLengthMinusOne:
            request.length = static_cast<uint8_t>(v + 1);
            break;
        case kRegisterLow:
            reg = static_cast<uint8_t>(reg | v);
            break;
        }
    }
    // The register's high bit comes first and its low bits last, so it is stored only once both
    // are in.
    request.reg = reg;
}
