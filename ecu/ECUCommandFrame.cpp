/*
 * Splits a command frame into items and applies them to a parameter set. Parse cuts the bytes into
 * items, and Apply turns one item into parameter values, writing both the current value and the
 * edit copy. PayloadLength links the two: Parse needs it to find the end of a plain command, and
 * Apply checks an item against it before reading the payload. A new command id therefore has to be
 * known to PayloadLength before the plain form can carry it.
 */
#include "ecu/ECUCommandFrame.h"

#include <algorithm>
#include <cstring>

namespace {

// Single-value commands: value = payload * mul / div + add.
struct SSingle {
    uint8_t command;
    uint8_t id;
    double mul, div;
    bool wire1; // the payload carries value + 1
};

// Payload 37 of command 15 becomes 37 * 1 / 5 = 7.4 in parameter 16. The scales have to agree with
// SinglePayload in the parameter set, which does the reverse.
constexpr SSingle kSingles[] = {
    {43, 4, 1, 10, false},   {44, 5, 1, 1, false},     {45, 6, 1, 1, false},     {46, 7, 1, 1, false},
    {48, 8, 1, 1, false},    {66, 9, 1, 1, false},     {49, 15, 10, 1, false},   {15, 16, 1, 5, false},
    {34, 17, 1, 10, false},  {35, 18, 1, 10, false},   {36, 19, 1, 10, false},   {37, 20, 1, 1, false},
    {38, 21, 1, 1, false},   {17, 22, 100, 1, false},  {18, 23, 100, 1, false},  {26, 24, 1, 50, false},
    {53, 25, 5, 1, false},   {50, 26, 1, 1, true},     {57, 27, 1, 1, false},    {58, 28, 1, 1, false},
    {54, 33, 10, 1, false},  {55, 34, 1, 1, false},    {40, 47, 1, 10, false},   {41, 48, 1, 10, false},
    {42, 49, 1, 1, true},    {19, 50, 100, 1, false},  {20, 51, 200, 1, false},  {21, 53, 500, 1, false},
    {22, 54, 500, 1, false}, {23, 55, 1000, 1, false}, {24, 73, 1000, 1, false}, {1, 56, 1, 1, false},
    {27, 60, 1, 10, false},  {32, 61, 1, 1, false},    {29, 62, 1, 1, true},     {67, 67, 1, 1, false},
    {51, 68, 1, 1, true},    {52, 69, 1, 1, true},     {30, 70, 1, 1, false},    {31, 71, 1, 1, false},
    {28, 72, 1, 5, false},   {73, 77, 1, 1, false},    {77, 87, 1, 1, false},    {25, 88, 1, 1, false},
    {16, 90, 1, 1, false},   {6, 91, 1, 1, false},     {2, 92, 1, 1, false},     {3, 93, 1, 1, false},
    {8, 95, 1, 1, false},    {4, 96, 1, 1, false},     {5, 97, 1, 1, false},
};

constexpr uint8_t kTelemetry = 47;
constexpr uint8_t kStarterClose = 39; // parameter 89, one or two bytes
constexpr uint8_t kCalibrate = 0xD4;  // temperature calibration: 0x37, reference temperature

struct SGroupLength {
    uint8_t command;
    uint8_t length;
};
// The calibration command is listed so that Parse can step over its two bytes in a plain frame,
// although Apply returns false for it.
constexpr SGroupLength kGroupLengths[] = {
    {59, 1}, {60, 6}, {61, 2}, {62, 2}, {63, 5}, {65, 4}, {69, 5},
    {70, 5}, {71, 8}, {72, 3}, {74, 1}, {75, 2}, {76, 4}, {kCalibrate, 2},
};

const SSingle* FindSingle(uint8_t command) {
    for (const SSingle& s : kSingles)
        if (s.command == command)
            return &s;
    return nullptr;
}

void Set(SECUParams& p, int id, double v) {
    // Both copies are written so that a value taken from a command does not look like a pending
    // edit.
    p.value[id] = v;
    p.edit[id] = v;
}
unsigned U16(const uint8_t* b) {
    return b[0] | (b[1] << 8);
}

} // namespace

int CECUCommandFrame::PayloadLength(uint8_t command, bool wide89) {
    if (command == kStarterClose)
        return wide89 ? 2 : 1;
    if (command == kTelemetry || FindSingle(command))
        return 1;
    for (const SGroupLength& g : kGroupLengths)
        if (g.command == command)
            return g.length;
    return -1;
}

bool CECUCommandFrame::Parse(const uint8_t* frame, int length, bool wide89,
                             std::vector<SECUCommandItem>& items) {
    if (!frame || length < 2 || frame[0] != kLead || (frame[1] != kPlain && frame[1] != kLengthPrefixed))
        return false;
    const bool prefixed = frame[1] == kLengthPrefixed;
    int i = 2;
    while (i < length) {
        SECUCommandItem item;
        int count = 0;
        if (prefixed) {
            // The length byte counts itself, the id and the payload. In AA 66 03 11 05, l is 3, so
            // the id is 0x11 and one payload byte follows, which Apply turns into 5 * 100 = 500
            // for parameter 22.
            const int l = frame[i];
            if (l == 0)
                return true; // zero padding after the last command
            if (l < 2 || i + l > length)
                return false;
            item.command = frame[i + 1];
            count = l - 2;
            i += 2;
        } else {
            item.command = frame[i];
            if (item.command == 0)
                return true;
            count = PayloadLength(item.command, wide89);
            // A plain frame cannot be continued past an unknown id, because nothing tells where
            // the next command starts.
            if (count < 0 || i + 1 + count > length)
                return false;
            i += 1;
        }
        count = std::min(count, static_cast<int>(sizeof item.payload));
        item.count = static_cast<uint8_t>(count);
        std::memcpy(item.payload, frame + i, static_cast<size_t>(count));
        i += count;
        items.push_back(item);
    }
    return true;
}

bool CECUCommandFrame::Apply(const SECUCommandItem& item, SECUParams& p) {
    const uint8_t* b = item.payload;
    // A count of 2 selects the wide length, which matters for command 39 alone. Longer payloads
    // pass, while shorter ones are refused before b is read.
    const int expected = PayloadLength(item.command, item.count == 2);
    if (expected < 0 || item.count < expected)
        return false;
    if (const SSingle* s = FindSingle(item.command)) {
        if (s->wire1) {
            // Wire value 0 marks the parameter as absent and leaves its old value in place; wire
            // value 1 stands for 0.
            p.present[s->id] = b[0] >= 1;
            if (b[0] >= 1)
                Set(p, s->id, b[0] - 1);
        } else {
            Set(p, s->id, b[0] * s->mul / s->div);
        }
        return true;
    }
    switch (item.command) {
    case kTelemetry:
        p.telemetry_protocol = b[0];
        return true;
    case kStarterClose:
        Set(p, 89, item.count >= 2 ? U16(b) : b[0]);
        return true;
    case 59:
        for (int i = 0; i < 4; ++i)
            Set(p, 29 + i, (b[0] >> i) & 1);
        return true;
    case 60:
        Set(p, 35, U16(b) * 200.0);
        Set(p, 36, U16(b + 2) * 200.0);
        Set(p, 37, b[4]);
        Set(p, 38, b[5]);
        return true;
    case 61:
        Set(p, 39, b[0] * 500.0);
        Set(p, 40, b[1] * 2.0 + 200);
        return true;
    case 62:
        Set(p, 41, b[0]);
        Set(p, 42, b[1] * 2.0 + 300);
        return true;
    case 63:
        p.curve_a = b[0];
        p.curve_b = b[1];
        p.curve_c = static_cast<uint16_t>(U16(b + 2));
        Set(p, 63, p.curve_a * 2 / 100.0);
        // Raw 125 gives 125 * 2 / 100 - 2 = 0.5. curve_b keeps the raw byte, since the clamp can
        // lose it: 255 would be 3.1 and is held at 3.0.
        Set(p, 64, std::clamp(p.curve_b * 2 / 100.0 - 2, -2.0, 3.0));
        Set(p, 65, std::clamp(p.curve_c * 5 / 1000.0, 0.1, 20.0));
        Set(p, 66, b[4]);
        return true;
    case 65:
        Set(p, 43, b[0] * 200.0);
        Set(p, 44, b[1]);
        Set(p, 45, b[2] * 5.0);
        Set(p, 46, b[3]);
        return true;
    case 69:
        Set(p, 11, b[0]);
        p.can_present = b[1] >= 1;
        // Parameter 10 travels second, after 11. Zero there means no CAN, and the + 1 is taken off
        // where a byte is not zero.
        Set(p, 10, b[1] >= 1 ? b[1] - 1 : 0);
        Set(p, 12, b[2] >= 1 ? b[2] - 1 : 0);
        Set(p, 13, b[3] >= 1 ? b[3] - 1 : 0);
        Set(p, 14, b[4]);
        return true;
    case 70:
        Set(p, 58, U16(b));
        Set(p, 59, U16(b + 2));
        Set(p, 57, b[4]);
        return true;
    case 71: {
        const int ids[4] = {53, 54, 55, 73};
        for (int i = 0; i < 4; ++i)
            Set(p, ids[i], U16(b + 2 * i) * 50.0);
        return true;
    }
    case 72:
        for (int i = 0; i < 3; ++i)
            Set(p, 74 + i, b[i]);
        return true;
    case 74:
        // A set bit is stored as 2 and a clear one as 1, so 0b010 gives 1, 2, 1 for 78, 79 and 80.
        for (int i = 0; i < 3; ++i)
            Set(p, 78 + i, ((b[0] >> i) & 1) ? 2 : 1);
        return true;
    case 75:
        Set(p, 81, b[0] * 5.0);
        Set(p, 82, b[1] * 5.0);
        return true;
    case 76:
        for (int i = 0; i < 4; ++i)
            Set(p, 83 + i, b[i]);
        return true;
    default:
        return false; // calibration and other commands carry no parameter
    }
}
