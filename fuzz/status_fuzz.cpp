// Status pages, flat status images and the thrust block as the controller's replies bring them.
#include "FuzzInput.h"
#include "ecu/ECUStatusCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    SECUStatus status{};
    SECUStatusSignals signals{};
    // The remainder gives every first byte a decoder: 0, 3, 6 a page, 1, 4, 7 the flat images, 2,
    // 5, 8 the thrust block. The seed writer starts its status seeds with 0, 1 and 2, so
    // reordering the cases would send them to the wrong decoder.
    switch (in.Byte() % 3) {
    case 0: {
        const uint8_t type = in.Byte();
        const std::vector<uint8_t> body = in.Block(CECUStatusCodec::kPageBody);
        CECUStatusCodec::DecodePage(type, body.data(), status, signals);
        break;
    }
    case 1: {
        // Only bit 0 counts, so even bytes decode with false and odd ones with true.
        const bool pumpDouble = in.Byte() & 1;
        const std::vector<uint8_t> a = in.Block(CECUStatusCodec::kFlatSize);
        const std::vector<uint8_t> b = in.Block(CECUStatusCodec::kFlatSize);
        CECUStatusCodec::DecodeFlat(a.data(), b.data(), pumpDouble, status, signals);
        break;
    }
    default: {
        const std::vector<uint8_t> block = in.Block(CECUStatusCodec::kThrustSize);
        SECUThrust thrust{};
        CECUStatusCodec::DecodeThrust(block.data(), thrust);
        break;
    }
    }
    return 0;
}
