#include "ecu/ECUStatusCodec.h"

#include <cstring>

bool CECUStatusCodec::DecodePage(uint8_t, const uint8_t*, SECUStatus&, SECUStatusSignals&) { return false; }
void CECUStatusCodec::EncodePage(uint8_t, uint8_t, const SECUStatus&, const SECUStatusSignals&, uint8_t* page) {
    std::memset(page, 0, kPageSize);
}
void CECUStatusCodec::DecodeFlat(const uint8_t*, const uint8_t*, bool, SECUStatus&, SECUStatusSignals&) {}
void CECUStatusCodec::EncodeFlat(const SECUStatus&, const SECUStatusSignals&, bool, uint8_t* a, uint8_t* b) {
    std::memset(a, 0, kFlatSize);
    std::memset(b, 0, kFlatSize);
}
bool CECUStatusCodec::DecodeThrust(const uint8_t*, SECUThrust&) { return false; }
void CECUStatusCodec::EncodeThrust(const SECUThrust&, uint8_t* block) { std::memset(block, 0, kThrustSize); }
