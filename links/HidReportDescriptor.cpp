/*
 * Walks the items of a HID report descriptor and works out the longest input and output report.
 * Global items update a running state, which Push and Pop save and restore; each Input or Output
 * item adds its bits to the total of the current report id. LongestReport then turns the largest
 * total into bytes.
 */
#include "links/HidReportDescriptor.h"

#include <map>
#include <vector>

namespace {
constexpr uint8_t kTypeMain = 0;
constexpr uint8_t kTypeGlobal = 1;
// Tag values repeat across item types: 0x8 is Input as a main item but Report ID as a global one,
// so the type must be tested first.
constexpr uint8_t kTagInput = 0x8;
constexpr uint8_t kTagOutput = 0x9;
constexpr uint8_t kTagReportSize = 0x7;
constexpr uint8_t kTagReportId = 0x8;
constexpr uint8_t kTagReportCount = 0x9;
constexpr uint8_t kTagPush = 0xA;
constexpr uint8_t kTagPop = 0xB;
constexpr uint8_t kLongItem = 0xFE;
constexpr size_t kMaxStackDepth = 16;

struct SGlobals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

int LongestReport(const std::map<uint32_t, uint64_t>& bits) {
    uint64_t longest = 0;
    for (const auto& [id, n] : bits)
        longest = n > longest ? n : longest;
    if (longest == 0)
        return 0;
    // Rounds up to whole bytes: 12 bits give 19 / 8 = 2, plus 1 makes 3.
    const uint64_t bytes = (longest + 7) / 8 + 1; // plus the report id byte
    return bytes > 0xFFFF ? 0xFFFF : static_cast<int>(bytes);
}
} // namespace

bool CHidReportDescriptor::Parse(const uint8_t* d, size_t length, int& inputReportLength,
                                 int& outputReportLength) {
    inputReportLength = outputReportLength = 0;
    SGlobals g;
    std::vector<SGlobals> stack;
    std::map<uint32_t, uint64_t> inputBits, outputBits;
    size_t i = 0;
    while (i < length) {
        const uint8_t prefix = d[i];
        if (prefix == kLongItem) {
            if (i + 1 >= length)
                return false;
            // A long item has a prefix, a size byte and a tag byte before its data, hence the 3.
            i += 3u + d[i + 1];
            continue;
        }
        // The two low bits encode the data size, where 3 stands for 4 bytes.
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > length)
            return false;
        uint32_t value = 0;
        for (size_t k = 0; k < size; ++k)
            value |= static_cast<uint32_t>(d[i + 1 + k]) << (8 * k);
        const uint8_t type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        if (type == kTypeGlobal) {
            switch (tag) {
            case kTagReportSize:
                g.reportSize = value;
                break;
            case kTagReportId:
                g.reportId = value;
                break;
            case kTagReportCount:
                g.reportCount = value;
                break;
            case kTagPush:
                if (stack.size() >= kMaxStackDepth)
                    return false;
                stack.push_back(g);
                break;
            case kTagPop:
                if (stack.empty())
                    return false;
                g = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        } else if (type == kTypeMain && (tag == kTagInput || tag == kTagOutput)) {
            auto& bits = tag == kTagInput ? inputBits : outputBits;
            // Several items may share one report, so their bits add up. The bytes 75 08 95 40 81
            // 02 set size 8 and count 64, then add 512 bits, which gives a length of 65. Widening
            // first keeps the product from overflowing 32 bits.
            bits[g.reportId] += static_cast<uint64_t>(g.reportSize) * g.reportCount;
        }
        i += 1 + size;
    }
    inputReportLength = LongestReport(inputBits);
    outputReportLength = LongestReport(outputBits);
    return true;
}
