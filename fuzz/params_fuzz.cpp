// Parameter pages, flat parameter images and the engine name block.
#include "FuzzInput.h"
#include "ecu/ECUParamCodec.h"
#include "ecu/ECUParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    SECUParams params{};
    const uint8_t mode = in.Byte();
    if (mode & 0x80) {
        // A paged controller: a run of pages, each with its header byte.
        while (in.Left() > 0) {
            const std::vector<uint8_t> page = in.Block(CECUParamCodec::kPageSize);
            if (CECUParamCodec::IsPagedHeader(page[0])) {
                const std::vector<uint8_t> body(page.begin() + 1, page.end());
                CECUParamCodec::DecodePage((page[0] >> 3) & 7, body.data(), params);
            }
        }
        return 0;
    }
    // A flat controller: image 1, then image 2 (scaled by image 1), then the name.
    const std::vector<uint8_t> image1 = in.Block(kECUImageSize);
    const std::vector<uint8_t> image2 = in.Block(kECUImageSize);
    const std::vector<uint8_t> name = in.Block(kECUImageSize);
    if (CECUParamCodec::IsFlatVersion(image1[0]) || (mode & 1))
        CECUParamCodec::DecodeFlatImage1(image1.data(), params);
    CECUParamCodec::DecodeFlatImage2(image2.data(), params);
    CECUParamCodec::DecodeEngineName(name.data(), params);
    // What was decoded encodes without running off its blocks.
    std::vector<uint8_t> out(kECUImageSize);
    CECUParamCodec::EncodeFlatImage1(params, out.data());
    CECUParamCodec::EncodeFlatImage2(params, out.data());
    CECUParamCodec::EncodeEngineName(params, out.data());
    return 0;
}
