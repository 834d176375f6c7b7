// The socket link's answers as the client checks them, and requests as the virtual ECU reads them.
#include "FuzzInput.h"
#include "links/SocketFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    const SBusRequest request = in.Request();
    const std::vector<uint8_t> chunk = in.Rest();

    std::vector<uint8_t> destination(request.length);
    CSocketFrame::ParseAnswer(chunk.data(), chunk.size(), request, destination.data());

    const size_t need = CSocketFrame::RequestLength(chunk.data(), chunk.size());
    JV_FUZZ_CHECK(need <= size_t(CSocketFrame::kMaxFrameBytes));
    if (need > 0 && need <= chunk.size()) {
        SBusRequest parsed;
        if (CSocketFrame::ParseRequest(chunk.data(), need, parsed))
            JV_FUZZ_CHECK(parsed.length <= SBusRequest::kMaxLength);
    }
    return 0;
}
