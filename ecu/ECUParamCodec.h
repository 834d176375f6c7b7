#pragma once
#include <cstdint>

#include "ecu/ECUParams.h"

// Parameter blocks of both controller generations, decoded and encoded from one table per
// block. Stateless; the caller owns the parameter set.
class CECUParamCodec {
  public:
    static constexpr int kPageSize = 32;
    static constexpr int kPageBody = 31;

    // A first register-2 reply that starts with such a header selects the paged format.
    static bool IsPagedHeader(uint8_t header);
    // Flat image 1 is decoded only when its byte 0 is a known flat version.
    static bool IsFlatVersion(uint8_t header) { return header >= 2 && header <= 4; }

    // Decodes the 31-byte body of paged parameter page 1, 2 or 3; other types return false.
    // Sets the edit copies of the page's group members to the decoded values.
    static bool DecodePage(uint8_t type, const uint8_t* body, SECUParams& params);
    // Writes a whole 32-byte page reply (header then body) from the parameter set.
    static void EncodePage(uint8_t type, uint8_t count, const SECUParams& params, uint8_t* page);

    // Flat images (register 2 = image 1, register 3 = image 2). Decoding also keeps the image as
    // the device copy. Image 1 sets flat_version from byte 0; decode image 1 before image 2 (the
    // pump-voltage doubling flag of image 1 scales parameter 72).
    static void DecodeFlatImage1(const uint8_t* image, SECUParams& params);
    static void DecodeFlatImage2(const uint8_t* image, SECUParams& params);
    static void EncodeFlatImage1(const SECUParams& params, uint8_t* image);
    static void EncodeFlatImage2(const SECUParams& params, uint8_t* image);

    // Engine name block (register 14, 32 bytes).
    static void DecodeEngineName(const uint8_t* block, SECUParams& params);
    static void EncodeEngineName(const SECUParams& params, uint8_t* block);
};
