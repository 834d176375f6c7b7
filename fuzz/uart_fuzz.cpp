// The serial line as both ends read it: the unframer over any byte stream, the answer and
// request checks over every frame it reports, and stuffing undone by the unframer.
#include "FuzzInput.h"
#include "links/UartFrame.h"
#include "links/UartUnframer.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    const SBusRequest request = in.Request();
    const uint8_t sequence = in.Byte();
    const std::vector<uint8_t> stream = in.Rest();

    CUartUnframer answers(CUartFrame::kAnswerStart);
    CUartUnframer requests(CUartFrame::kRequestStart);
    for (uint8_t byte : stream) {
        if (answers.Feed(byte)) {
            const std::vector<uint8_t> frame(answers.Frame(), answers.Frame() + answers.FrameLength());
            std::vector<uint8_t> destination(request.length);
            CUartFrame::ParseAnswer(frame.data(), frame.size(), request, sequence, destination.data());
        }
        if (requests.Feed(byte)) {
            const std::vector<uint8_t> frame(requests.Frame(), requests.Frame() + requests.FrameLength());
            SBusRequest parsed;
            uint8_t seq = 0;
            CUartFrame::ParseRequest(frame.data(), frame.size(), parsed, seq);
        }
    }

    // Any frame that fits the buffer comes out of the unframer as it went into Stuff.
    if (stream.size() >= size_t(CUartUnframer::kMinFrameBytes) && stream.size() < size_t(CUartUnframer::kBufferBytes)) {
        std::vector<uint8_t> frame = stream;
        frame[0] = CUartFrame::kAnswerStart;
        CUartUnframer fresh(CUartFrame::kAnswerStart);
        bool got = false;
        for (uint8_t byte : CUartFrame::Stuff(frame.data(), frame.size()))
            if (fresh.Feed(byte)) {
                JV_FUZZ_CHECK(!got);
                got = true;
                JV_FUZZ_CHECK(fresh.FrameLength() == frame.size());
                JV_FUZZ_CHECK(std::memcmp(fresh.Frame(), frame.data(), frame.size()) == 0);
            }
        JV_FUZZ_CHECK(got);
    }
    return 0;
}
