#include "ecu/ECUParamCodec.h"

#include <cstring>

bool CECUParamCodec::IsPagedHeader(uint8_t header) {
    const uint8_t n = header & 7, t = (header >> 3) & 7;
    return t >= 1 && t <= n && n >= 2;
}
bool CECUParamCodec::DecodePage(uint8_t, const uint8_t*, SECUParams&) { return false; }
void CECUParamCodec::EncodePage(uint8_t, uint8_t, const SECUParams&, uint8_t* page) { std::memset(page, 0, kPageSize); }
void CECUParamCodec::DecodeFlatImage1(const uint8_t*, SECUParams&) {}
void CECUParamCodec::DecodeFlatImage2(const uint8_t*, SECUParams&) {}
void CECUParamCodec::EncodeFlatImage1(const SECUParams&, uint8_t* image) { std::memset(image, 0, kPageSize); }
void CECUParamCodec::EncodeFlatImage2(const SECUParams&, uint8_t* image) { std::memset(image, 0, kPageSize); }
void CECUParamCodec::DecodeEngineName(const uint8_t*, SECUParams&) {}
void CECUParamCodec::EncodeEngineName(const SECUParams&, uint8_t* block) { std::memset(block, 0, kPageSize); }
