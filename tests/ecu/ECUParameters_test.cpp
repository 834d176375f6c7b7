/*
 * Checks how controller parameters travel between display text, stored values and bytes on the
 * wire. A setter takes text or a selector number and then goes one of two ways: with `paged` set
 * it stages a command in a priority list, otherwise it patches bits in the flat images or sends an
 * immediate frame. Staged commands leave through BuildCommandFrame, which empties the list, and
 * the frame parser and its Apply turn them back into values. Setters leave `value` alone on the
 * paged path and work on `edit`, so a staged change is measured against what the controller last
 * reported. The remaining tests cover the list, first-reply detection, Reset and number parsing on
 * their own.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "CodecBitPack.h"
#include "ecu/ECUCommandFrame.h"
#include "ecu/ECUParamCodec.h"
#include "ecu/ECUParameters.h"
#include "ecu/ECUText.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds a copy of one list node, so expectations stay valid after the list is changed or drained.
struct SStaged {
    uint8_t priority;
    uint8_t command;
    Bytes payload;
};

// Walks the list without removing anything, so a test can call it repeatedly between setters. The
// downcast relies on every node in this list being a CDeviceECUCmdMode.
std::vector<SStaged> Staged(const CECUParameters& e) {
    std::vector<SStaged> out;
    for (CMNode* n = e.Commands().First(); n; n = n->Next()) {
        const auto* c = static_cast<const CDeviceECUCmdMode*>(n);
        out.push_back({c->priority, c->command, Bytes(c->payload, c->payload + c->PayloadLength())});
    }
    return out;
}

// Builds frames until the builder returns 0, which leaves the command list empty. The guard caps
// the loop at 100 frames, so a builder that never returned 0 would fail expectations instead of
// hanging the run.
std::vector<Bytes> DrainFrames(CECUParameters& e) {
    std::vector<Bytes> frames;
    for (int guard = 0; guard < 100; ++guard) {
        uint8_t f[CECUParameters::kFrameSize];
        const int n = e.BuildCommandFrame(f);
        if (n == 0)
            break;
        // Only the first n bytes belong to the frame; the rest of the buffer is not part of it.
        frames.emplace_back(f, f + n);
    }
    return frames;
}

// A paged controller that reports every optional parameter and group.
void MakePagedWithEverything(SECUParams& p) {
    p.paged = 1;
    p.bus_option_bits = 1;
    p.can_present = p.high_alt_run = p.high_alt_start = p.pump_curve = p.oxygen_start = 1;
    p.acdc = p.lubrication = 1;
    // These flags are indexed by parameter id, unlike the group flags above, each of which covers
    // several parameters.
    for (int id : {26, 49, 62, 68, 69, 77, 87})
        p.present[id] = 1;
    // Parameters whose availability is a non-zero value.
    for (int id : {8, 9, 27, 28, 57, 67, 81, 82, 88, 89, 78, 79, 80}) {
        // Ids 8, 9 and 78 to 80 store their selector number plus one, so 1 here means available
        // with selector 0.
        p.value[id] = (id == 8 || id == 9 || (id >= 78 && id <= 80)) ? 1 : 10;
        // A group command is built from the edit values of all its members, so edit must start
        // equal to value or untouched members would look changed.
        p.edit[id] = p.value[id];
    }
}

// Reads one parameter and reports the id if the call fails. Locals receive the results, so callers
// can leave out the outputs they don't need.
std::string Text(const CECUParameters& e, int id, int* sel = nullptr, int* avail = nullptr) {
    std::string t;
    int s = 0, a = 0;
    EXPECT_TRUE(e.GetParameterText(id, &t, &s, &a)) << id;
    if (sel)
        *sel = s;
    if (avail)
        *avail = a;
    return t;
}

} // namespace

TEST(ECUParameters, TextFormatsAndSelectorValues) {
    // The value is the stored number, which often differs from the text: 456 shows as "45.6" for
    // id 40, 5 as "50" for id 10, and 20 as "40" for id 89. For id 8 the selector is one below the
    // stored value, so 4 gives 3. Ids 20 and 21 show 0 as an empty text.
    struct SCase {
        int id;
        double value;
        const char* text;
        int sel;
    } cases[] = {
        {1, 1500, "1500", 0},  {4, 0.5, "0.5", 0},
        {5, 3, "3", 3},        {8, 4, "4", 3},
        {10, 5, "50", 5},      {15, 1000, "1000", 0},
        {16, 11.1, "11.1", 0}, {20, 0, "", 0},
        {20, 7, "7", 0},       {21, 0, "", 0},
        {21, 14, "14", 14},    {24, 1.5, "1.50", 0},
        {33, 50, "50", 0},     {35, 20000, "20000", 20000},
        {40, 456, "45.6", 0},  {42, 300, "30.0", 0},
        {44, 5, "0.05", 0},    {45, 1250, "12.50", 0},
        {46, 30, "3.0", 0},    {52, 7.25, "7.25", 0},
        {60, 10, "10.00", 0},  {64, -0.5, "-0.50", 0},
        {65, 1, "1.000", 0},   {66, 7, "7", 0},
        {67, 125, "12.5", 0},  {74, 24, "24.0", 24},
        {78, 2, "1", 1},       {81, 20, "20", 20},
        {86, 55, "5.5", 0},    {89, 20, "40", 40},
        {92, 1, "1", 1},       {98, 1, "1", 1},
    };
    for (const SCase& c : cases) {
        CECUParameters e;
        e.Params().value[c.id] = c.value;
        int sel = -99;
        EXPECT_EQ(Text(e, c.id, &sel), c.text) << "parameter " << c.id;
        EXPECT_EQ(sel, c.sel) << "parameter " << c.id;
    }
    // Ids outside the table return false but still clear the text and selector. The non-empty
    // starting values make that clearing visible.
    CECUParameters e;
    std::string t = "x";
    int sel = 5, avail = 5;
    for (int id : {0, 99, -1}) {
        EXPECT_FALSE(e.GetParameterText(id, &t, &sel, &avail));
        EXPECT_EQ(t, "");
        EXPECT_EQ(sel, 0);
    }
    // All three outputs are optional; null pointers are accepted and the id is still recognised.
    EXPECT_TRUE(e.GetParameterText(4, nullptr, nullptr, nullptr));
}

// Availability comes from different sources: a group flag, a presence flag, a non-zero stored
// value, or another parameter, as when valve voltage 27 enables 31. Being unavailable affects only
// the flag. The read itself still succeeds, which Text checks for each row.
TEST(ECUParameters, Availability) {
    struct SCase {
        const char* name;
        // The setup lambdas capture nothing, so they convert to this plain function pointer.
        void (*setup)(SECUParams&);
        int id;
        int available;
    } cases[] = {
        {"receiver bus off", [](SECUParams&) {}, 5, 0},
        {"receiver bus on", [](SECUParams& p) { p.bus_option_bits = 1; }, 7, 1},
        {"baud wire 0", [](SECUParams&) {}, 8, 0},
        {"baud wire 3", [](SECUParams& p) { p.value[8] = 3; }, 8, 1},
        {"no CAN", [](SECUParams&) {}, 12, 0},
        {"CAN", [](SECUParams& p) { p.can_present = 1; }, 14, 1},
        {"presence bit clear", [](SECUParams&) {}, 26, 0},
        {"presence bit set", [](SECUParams& p) { p.present[26] = 1; }, 26, 1},
        {"start value of 62 is unavailable", [](SECUParams&) {}, 62, 0},
        {"valve enables follow valve voltage 1", [](SECUParams& p) { p.value[27] = 5; }, 31, 1},
        {"valve enables without valve voltage", [](SECUParams&) {}, 29, 0},
        {"high-altitude run group", [](SECUParams& p) { p.high_alt_run = 1; }, 40, 1},
        {"high-altitude start group absent", [](SECUParams& p) { p.high_alt_run = 1; }, 41, 0},
        {"output shaft rpm follows pulses", [](SECUParams& p) { p.value[57] = 2; }, 59, 1},
        {"pump curve group absent", [](SECUParams&) {}, 65, 0},
        {"ignition type wire 0", [](SECUParams&) {}, 79, 0},
        {"always available", [](SECUParams&) {}, 95, 1},
        {"read-only values", [](SECUParams&) {}, 2, 1},
    };
    for (const SCase& c : cases) {
        CECUParameters e;
        c.setup(e.Params());
        int avail = -1;
        Text(e, c.id, nullptr, &avail);
        EXPECT_EQ(avail, c.available) << c.name;
    }
}

// Covers limits, scaling and truncation on the paged path. For id 4, "3.0" would be 30 tenths and
// is held to 25, while "0.1" is raised to 2. For id 16, 12.3 times 5 is 61.5 and is cut to 61. For
// id 22, "abc" parses as 0 and is raised to the minimum of 1.
TEST(ECUParameters, PagedSettersClampAndEncode) {
    struct SCase {
        int id;
        const char* text;
        int sel;
        uint8_t command;
        Bytes payload;
    } cases[] = {
        {4, "3.0", 0, 43, {25}},     {4, "0.1", 0, 43, {2}},       {4, "0.5", 0, 43, {5}},
        {15, "1200", 0, 49, {110}},  {15, "300", 0, 49, {40}},     {16, "60", 0, 15, {250}},
        {16, "12.3", 0, 15, {61}},   {17, "0.35", 0, 34, {3}},     {21, "0", 0, 38, {1}},
        {21, "40", 0, 38, {30}},     {22, "9000", 0, 17, {90}},    {22, "50", 0, 17, {1}},
        {22, "99999", 0, 17, {250}}, {22, "abc", 0, 17, {1}},      {24, "1.0", 0, 26, {50}},
        {25, "62", 0, 53, {12}},     {26, "", 9, 50, {7}},         {34, "20", 0, 55, {15}},
        {51, "9000", 0, 20, {45}},   {53, "200000", 0, 21, {250}}, {55, "500", 0, 23, {1}},
        {61, "0", 0, 32, {1}},       {62, "", 40, 29, {31}},       {67, "0.05", 0, 67, {1}},
        {67, "15", 0, 67, {120}},    {67, "4.5", 0, 67, {45}},     {72, "60", 0, 28, {250}},
        {72, "2.2", 0, 28, {11}},    {89, "9000", 0, 39, {250}},   {89, "3", 0, 39, {2}},
        {90, "300", 0, 16, {255}},   {91, "", 5, 6, {1}},          {8, "", 20, 48, {12}},
        {9, "", 1, 66, {2}},         {88, "40", 0, 25, {31}},      {87, "250", 0, 77, {240}},
        {77, "", 9, 73, {7}},        {5, "", 9, 44, {7}},          {6, "", 20, 45, {16}},
        {7, "", 9, 46, {6}},
    };
    for (const SCase& c : cases) {
        CECUParameters e;
        // Without these flags the setter would ignore unavailable parameters and stage nothing, so
        // the optional rows would fail.
        MakePagedWithEverything(e.Params());
        // Both inputs are passed for each row; selector parameters have an empty text and use the
        // number, the others use the text.
        EXPECT_TRUE(e.SetParameterFromText(c.id, c.text, c.sel));
        const auto staged = Staged(e);
        ASSERT_EQ(staged.size(), 1u) << "parameter " << c.id << " text '" << c.text << "'";
        EXPECT_EQ(staged[0].command, c.command) << "parameter " << c.id;
        EXPECT_EQ(staged[0].payload, c.payload) << "parameter " << c.id << " text '" << c.text << "'";
        // Of the ids in this table, 72 is the one staged with the higher priority.
        EXPECT_EQ(staged[0].priority, c.id == 72 ? 1 : 0);
    }
}

// A setter compares its input with the reported value, not with the previous edit. Going 9000,
// 9100, 5000 therefore ends with no command, because 5000 is what the controller already has.
TEST(ECUParameters, SettingTheCurrentValueAgainUnstages) {
    CECUParameters e;
    e.Params().paged = 1;
    e.Params().value[22] = 5000;
    ASSERT_TRUE(e.SetParameterFromText(22, "9000", 0));
    ASSERT_EQ(Staged(e).size(), 1u);
    ASSERT_TRUE(e.SetParameterFromText(22, "9100", 0)); // replaces the payload, no second node
    ASSERT_EQ(Staged(e).size(), 1u);
    EXPECT_EQ(Staged(e)[0].payload, Bytes{91});
    ASSERT_TRUE(e.SetParameterFromText(22, "5000", 0));
    EXPECT_TRUE(Staged(e).empty());
}

// With grouped_rpm set, ids 53, 54, 55 and 73 share command 71, which carries four 16-bit numbers,
// low byte first, in steps of 50. 15000 / 50 = 300 is sent as 44, 1 because 44 + 1 * 256 = 300.
// Unchanged members are sent too, so the controller gets the complete group.
TEST(ECUParameters, GroupedRpmChangesTravelInOneCommand) {
    CECUParameters e;
    SECUParams& p = e.Params();
    p.paged = 1;
    p.grouped_rpm = 1;
    const int ids[4] = {53, 54, 55, 73};
    for (int i = 0; i < 4; ++i)
        p.value[ids[i]] = p.edit[ids[i]] = 10000.0 * (i + 1);
    e.SetParameterFromText(53, "15000", 0);
    e.SetParameterFromText(55, "35000", 0);
    auto staged = Staged(e);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].command, 71);
    EXPECT_EQ(staged[0].payload, (Bytes{44, 1, 144, 1, 188, 2, 32, 3})); // 300, 400, 700, 800
    EXPECT_EQ(p.value[53], 10000) << "setters change only the edit copy";
    // Id 53 is back at its reported value but 55 still differs, so the shared command must stay.
    // It goes away only once no member differs.
    e.SetParameterFromText(53, "10000", 0);
    EXPECT_EQ(Staged(e).size(), 1u);
    e.SetParameterFromText(55, "30000", 0);
    EXPECT_TRUE(Staged(e).empty());
}

// Five setters yield three commands, because 30 and 32 share command 59, and 78 and 80 share 74. A
// later edit must not drop an earlier one in the same payload: 30 sets bit 1 and 32 sets bit 3,
// giving 0x0A.
TEST(ECUParameters, GroupMembersKeepEachOthersEdits) {
    CECUParameters e;
    MakePagedWithEverything(e.Params());
    e.SetParameterFromText(30, "", 1);
    e.SetParameterFromText(32, "", 1);
    e.SetParameterFromText(78, "", 1);
    e.SetParameterFromText(80, "", 1);
    e.SetParameterFromText(12, "", 200);
    const auto staged = Staged(e);
    ASSERT_EQ(staged.size(), 3u);
    // Matching on the command number keeps this test independent of list order. In command 69,
    // selector 200 is sent as 201 in the third byte.
    for (const SStaged& s : staged) {
        if (s.command == 59)
            EXPECT_EQ(s.payload, Bytes{0x0A});
        else if (s.command == 74)
            EXPECT_EQ(s.payload, Bytes{0x05});
        else if (s.command == 69)
            EXPECT_EQ(s.payload, (Bytes{0, 1, 201, 1, 0}));
        else
            ADD_FAILURE() << "unexpected command " << int(s.command);
    }
}

// Id 35 is staged even though its group is not reported, while 39 is dropped. Both calls return
// true, so the return value does not tell whether anything was staged.
TEST(ECUParameters, StagedFuelMembersIgnoreAvailability) {
    CECUParameters e;
    e.Params().paged = 1; // high-altitude start group not reported
    EXPECT_TRUE(e.SetParameterFromText(35, "20000", 0));
    EXPECT_TRUE(e.SetParameterFromText(39, "20000", 0)); // not in that exception: ignored
    const auto staged = Staged(e);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].command, 60);
    // 20000 / 200 = 100 fills the first byte; the other five belong to group members that were
    // never set.
    EXPECT_EQ(staged[0].payload, (Bytes{100, 0, 0, 0, 0, 0}));
}

TEST(ECUParameters, UnavailableAndUnknownParameters) {
    CECUParameters e;
    e.Params().paged = 1;
    EXPECT_TRUE(e.SetParameterFromText(8, "", 5)); // wire value 0: the controller has no telemetry UART
    EXPECT_TRUE(Staged(e).empty());
    // False means the id cannot be set at all. Id 1 is readable but not settable, whereas the
    // unavailable id 8 above returned true.
    for (int id : {0, 1, 3, 99, -4})
        EXPECT_FALSE(e.SetParameterFromText(id, "5", 5)) << id;
    EXPECT_TRUE(Staged(e).empty());
}

// Id 72 is staged last but leads the frame because of its priority. After the two header bytes,
// each command is its number followed by its payload.
TEST(ECUParameters, CommitFramesPutPriorityFirstAndSplitAt32Bytes) {
    CECUParameters e;
    e.Params().paged = 1;
    e.SetParameterFromText(22, "9000", 0);
    e.SetParameterFromText(72, "10", 0);
    auto frames = DrainFrames(e);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (Bytes{0xAA, 0x55, 28, 50, 17, 90}));

    // Twenty two-byte commands: more than one frame holds.
    const int ids[] = {4, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 33, 47, 48, 50, 51, 60, 70, 71};
    for (int id : ids)
        e.SetParameterFromText(id, "9999", 0);
    // Twenty commands of two bytes need 40 bytes. A 32-byte frame has 30 left after its header,
    // room for 15 commands, so a second frame is required.
    ASSERT_EQ(Staged(e).size(), 20u);
    frames = DrainFrames(e);
    ASSERT_EQ(frames.size(), 2u);
    std::vector<uint8_t> seen;
    for (const Bytes& f : frames) {
        EXPECT_LE(f.size(), 32u);
        std::vector<SECUCommandItem> items;
        ASSERT_TRUE(CECUCommandFrame::Parse(f.data(), static_cast<int>(f.size()), false, items));
        for (const auto& it : items)
            seen.push_back(it.command);
    }
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_TRUE(Staged(e).empty());
    // With nothing staged the builder returns 0, which is what ends DrainFrames. The temporary
    // vector lives until the end of the full expression, so its pointer stays valid during the
    // call.
    EXPECT_EQ(e.BuildCommandFrame(std::vector<uint8_t>(32).data()), 0);
}

// In this form each command is preceded by a length that counts itself: 3 covers the length byte,
// command 17 and its one payload byte.
TEST(ECUParameters, LengthPrefixedFrame) {
    CECUParameters e;
    e.Params().paged = 1;
    e.Params().length_prefixed_frames = 1;
    e.SetParameterFromText(22, "9000", 0);
    const auto frames = DrainFrames(e);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (Bytes{0xAA, 0x66, 0x03, 17, 90}));
}

// The telemetry protocol follows the same rules as numbered parameters: 9 is limited to 7, and
// returning to the reported 2 unstages the command. The CAN sub-protocol is the first byte of the
// CAN group and is ignored until CAN is reported.
TEST(ECUParameters, TelemetryAndCanSubProtocolSetters) {
    CECUParameters e;
    e.Params().paged = 1;
    e.Params().telemetry_protocol = 2;
    e.SetTelemetryProtocol(9);
    ASSERT_EQ(Staged(e).size(), 1u);
    EXPECT_EQ(Staged(e)[0].command, 47);
    EXPECT_EQ(Staged(e)[0].payload, Bytes{7});
    e.SetTelemetryProtocol(2);
    EXPECT_TRUE(Staged(e).empty());
    e.SetCanSubProtocol(3); // no CAN reported: ignored
    EXPECT_TRUE(Staged(e).empty());
    e.Params().can_present = 1;
    e.SetCanSubProtocol(3);
    ASSERT_EQ(Staged(e).size(), 1u);
    EXPECT_EQ(Staged(e)[0].payload, (Bytes{3, 1, 1, 1, 0}));

    // On a flat controller the protocol takes the top three bits of the byte, and the lower five
    // must survive: 0x1F with protocol 5 becomes 0xBF.
    CECUParameters flat;
    flat.Params().image2[2] = 0x1F;
    flat.SetTelemetryProtocol(5);
    EXPECT_EQ(flat.Params().image2[2], 0x1F | (5 << 5));
}

// Flat setters write straight into the images, and the scale depends on the version: for id 22,
// 9000 becomes 9 in version 2 but 45 in version 3. pump_double halves the stored number for ids 52
// and 72. Non-zero starting bytes show that neighbouring bits are kept, as with id 7, where 0x8F
// becomes 0xEF.
TEST(ECUParameters, FlatSettersPatchTheirBitsOnly) {
    struct SCase {
        uint8_t version;
        uint8_t pumpDouble;
        int id;
        const char* text;
        int sel;
        int image; // 1 or 2
        uint8_t byte;
        uint8_t before, after;
    } cases[] = {
        {2, 0, 22, "9000", 0, 1, 12, 0, 9},     {3, 0, 22, "9000", 0, 1, 12, 0, 45},
        {2, 0, 51, "5000", 0, 1, 21, 0, 10},    {3, 0, 51, "5000", 0, 1, 21, 0, 10},
        {4, 0, 24, "1.0", 0, 1, 14, 0, 50},     {3, 0, 24, "1.0", 0, 1, 14, 0, 100},
        {3, 0, 24, "4", 0, 1, 14, 0, 250},      {3, 0, 52, "5", 0, 1, 23, 0, 100},
        {3, 1, 52, "5", 0, 1, 23, 0, 50},       {3, 0, 72, "5", 0, 2, 1, 0, 100},
        {3, 1, 72, "5", 0, 2, 1, 0, 50},        {3, 0, 21, "40", 0, 2, 12, 0xE3, 0xFF},
        {3, 0, 6, "", 9, 2, 2, 0xE0, 0xE9},     {3, 0, 94, "", 1, 2, 9, 0x01, 0x05},
        {3, 0, 15, "1100", 0, 1, 6, 0, 100},    {3, 0, 16, "15", 0, 1, 7, 0, 120},
        {4, 0, 16, "15", 0, 1, 7, 0, 150},      {3, 0, 5, "", 7, 1, 20, 0xF0, 0xF7},
        {3, 0, 7, "", 6, 1, 20, 0x8F, 0xEF},    {3, 0, 90, "10", 0, 2, 7, 0, 50},
        {3, 0, 89, "1000", 0, 2, 17, 0, 250},   {3, 0, 8, "", 3, 1, 31, 0xF1, 0xF4},
        {3, 0, 25, "33", 0, 1, 17, 0xF0, 0xF6}, {3, 0, 4, "2.3", 0, 1, 5, 0, 23},
        {3, 0, 27, "40", 0, 2, 13, 0, 0},   // never decoded, so never available here
        {3, 0, 35, "20000", 0, 1, 0, 3, 3}, // paged-only parameter: nothing happens
    };
    for (const SCase& c : cases) {
        CECUParameters e;
        SECUParams& p = e.Params();
        p.flat_version = c.version;
        p.image1[0] = c.version;
        p.pump_double = c.pumpDouble;
        // This and the next two lines make ids 8, 89 and 5 to 7 available; otherwise their setters
        // would do nothing.
        p.value[8] = 1;
        p.value[89] = 10;
        p.bus_option_bits = 1;
        uint8_t* image = c.image == 1 ? p.image1 : p.image2;
        // The paged-only row aims at byte 0, which already holds the version, so its starting
        // value of 3 has to equal that version.
        image[c.byte] = c.before;
        // The snapshots are taken after the starting byte is written, so any later difference
        // comes from the setter.
        uint8_t copy1[32], copy2[32];
        std::memcpy(copy1, p.image1, 32);
        std::memcpy(copy2, p.image2, 32);
        EXPECT_TRUE(e.SetParameterFromText(c.id, c.text, c.sel));
        EXPECT_EQ(image[c.byte], c.after) << "parameter " << c.id << " version " << int(c.version);
        // No other byte changes.
        (c.image == 1 ? copy1 : copy2)[c.byte] = c.after;
        EXPECT_EQ(0, std::memcmp(copy1, p.image1, 32)) << "parameter " << c.id;
        EXPECT_EQ(0, std::memcmp(copy2, p.image2, 32)) << "parameter " << c.id;
        // The flat path must leave the command list alone.
        EXPECT_TRUE(Staged(e).empty());
    }
}

TEST(ECUParameters, FlatSwitches56And91SendImmediateFrames) {
    CECUParameters e;
    std::vector<Bytes> sent;
    // The sink copies the bytes at once, so the test does not depend on how long the sender's
    // buffer lives.
    e.SetImmediateSink([&](const uint8_t* f, int n) { sent.emplace_back(f, f + n); });
    e.SetParameterFromText(56, "", 1);
    e.SetParameterFromText(56, "", 1); // no change: nothing sent
    e.SetParameterFromText(56, "", 0);
    // This records the state without sending a frame. Setting 91 to 1 is then no change, and only
    // the step to 0 produces the third expected frame.
    e.SetFlatRpmControl(1);
    e.SetParameterFromText(91, "", 1);
    e.SetParameterFromText(91, "", 0);
    const std::vector<Bytes> expected = {{0xFF, 0x02, 0x33}, {0xFF, 0x02, 0x77}, {0xFF, 0x0A, 0x88}};
    EXPECT_EQ(sent, expected);
    uint8_t zero[32] = {};
    EXPECT_EQ(0, std::memcmp(e.Params().image1, zero, 32));
}

// Paged setter -> frame -> controller-side parse and apply -> the text the dialog reads back.
TEST(ECUParameters, StagedCommandsApplyOnTheControllerSide) {
    struct SCase {
        int id;
        const char* text;
        int sel;
        // The text read back can differ from the text entered, because the wire step is coarser:
        // "12.3" is sent as 61 fifths and returns as "12.2", and "1.25" is sent as 12 tenths and
        // returns as "1.2".
        const char* after;
    } cases[] = {
        {22, "9000", 0, "9000"},   {4, "1.25", 0, "1.2"},     {16, "12.3", 0, "12.2"},
        {40, "45.6", 0, "45.6"},   {42, "55.5", 0, "55.4"},   {44, "0.25", 0, "0.25"},
        {45, "7.5", 0, "7.50"},    {63, "1.4", 0, "1.40"},    {64, "0.5", 0, "0.50"},
        {65, "2.5", 0, "2.500"},   {89, "100", 0, "100"},     {78, "", 1, "1"},
        {11, "", 3, "3"},          {12, "", 200, "200"},      {86, "5.5", 0, "5.5"},
        {58, "12000", 0, "12000"}, {36, "30000", 0, "30000"}, {83, "77", 0, "77"},
        {75, "33", 0, "33.0"},     {62, "", 7, "7"},          {26, "", 3, "3"},
        {72, "12.4", 0, "12.40"},  {81, "55", 0, "55"},       {46, "2.5", 0, "2.5"},
    };
    for (const SCase& c : cases) {
        CECUParameters client;
        MakePagedWithEverything(client.Params());
        ASSERT_TRUE(client.SetParameterFromText(c.id, c.text, c.sel));
        CECUParameters controller;
        // The copy gives both sides the same reported state and options. Setters touch only the
        // edit copy, so the new text can appear on this side only if Apply stored it.
        controller.Params() = client.Params();
        for (const Bytes& f : DrainFrames(client)) {
            std::vector<SECUCommandItem> items;
            ASSERT_TRUE(CECUCommandFrame::Parse(f.data(), static_cast<int>(f.size()), false, items));
            for (const auto& it : items)
                EXPECT_TRUE(CECUCommandFrame::Apply(it, controller.Params())) << int(it.command);
        }
        EXPECT_EQ(Text(controller, c.id), c.after) << "parameter " << c.id;
    }
}

// A failed parse keeps the items read before the error, as the unknown id row shows. A zero in
// place of a command ends the frame as padding. The truncated row fails because command 60 needs
// six payload bytes and has two. A length prefix of 1 covers only itself and leaves no command.
TEST(ECUCommandFrame, ParsesBothFormsAndRejectsBrokenFrames) {
    struct SCase {
        const char* name;
        Bytes frame;
        bool ok;
        std::vector<std::pair<uint8_t, Bytes>> items;
    } cases[] = {
        {"plain",
         {0xAA, 0x55, 17, 90, 71, 1, 2, 3, 4, 5, 6, 7, 8},
         true,
         {{17, {90}}, {71, {1, 2, 3, 4, 5, 6, 7, 8}}}},
        {"prefixed", {0xAA, 0x66, 3, 17, 90, 4, 0xD4, 0x37, 25}, true, {{17, {90}}, {0xD4, {0x37, 25}}}},
        {"calibration", {0xAA, 0x55, 0xD4, 0x37, 25}, true, {{0xD4, {0x37, 25}}}},
        {"zero padding ends", {0xAA, 0x55, 17, 90, 0, 0, 0}, true, {{17, {90}}}},
        {"not a command frame", {0xFF, 0x02, 0x33}, false, {}},
        {"unknown id", {0xAA, 0x55, 17, 90, 200, 1}, false, {{17, {90}}}},
        {"truncated group", {0xAA, 0x55, 60, 1, 2}, false, {}},
        {"prefixed length too short", {0xAA, 0x66, 1, 17}, false, {}},
        {"prefixed length past the end", {0xAA, 0x66, 9, 17, 90}, false, {}},
    };
    for (const SCase& c : cases) {
        std::vector<SECUCommandItem> items;
        EXPECT_EQ(CECUCommandFrame::Parse(c.frame.data(), static_cast<int>(c.frame.size()), false, items),
                  c.ok)
            << c.name;
        // This must be an ASSERT, since the loop below indexes both vectors with the same counter.
        ASSERT_EQ(items.size(), c.items.size()) << c.name;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].command, c.items[i].first) << c.name;
            EXPECT_EQ(Bytes(items[i].payload, items[i].payload + items[i].count), c.items[i].second)
                << c.name;
        }
    }
    std::vector<SECUCommandItem> items;
    // With the third argument true, command 39 carries two bytes, low byte first, instead of one:
    // 0x0FA0 is 4000.
    const Bytes wide = {0xAA, 0x55, 39, 0xA0, 0x0F};
    ASSERT_TRUE(CECUCommandFrame::Parse(wide.data(), 5, true, items));
    SECUParams p;
    ASSERT_TRUE(CECUCommandFrame::Apply(items.at(0), p));
    EXPECT_EQ(p.value[89], 4000);
}

// Higher priorities come first, and among equals the newest leads. Staging 10, 11, 12, 13, 14 with
// priorities 0, 1, 0, 2, 1 therefore gives 13, 14, 11, 12, 10.
TEST(DeviceECUCmdList, PriorityOrderNewestFirstAndFindById) {
    CDeviceECUCmdList list;
    const uint8_t one = 1;
    list.Stage(0, 10, &one, 1);
    list.Stage(1, 11, &one, 1);
    list.Stage(0, 12, &one, 1);
    list.Stage(2, 13, &one, 1);
    list.Stage(1, 14, &one, 1);
    std::vector<uint8_t> order;
    for (CMNode* n = list.First(); n; n = n->Next())
        order.push_back(static_cast<CDeviceECUCmdMode*>(n)->command);
    EXPECT_EQ(order, (std::vector<uint8_t>{13, 14, 11, 12, 10}));
    const uint8_t two[2] = {7, 8};
    list.Stage(0, 11, two, 2); // replaces the payload in place, keeps its priority
    ASSERT_NE(list.Find(11), nullptr);
    // The stored length includes the command byte, so a two-byte payload gives 3.
    EXPECT_EQ(list.Find(11)->length, 3);
    EXPECT_EQ(list.Find(11)->priority, 1);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_TRUE(list.Remove(12));
    EXPECT_FALSE(list.Remove(12));
    EXPECT_EQ(list.Find(12), nullptr);
    EXPECT_EQ(list.Count(), 4);
}

// Header 0x0A selects the paged format, and the call then returns false. The other two headers are
// flat and finish with true. For 0x11, parameter 1 stays 0 although the same byte is filled in.
TEST(ECUParameters, FirstReplyDecidesTheFormat) {
    struct SCase {
        uint8_t header;
        bool paged;
        double p1; // parameter 1 from the reply
    } cases[] = {{0x11, false, 0}, {0x0A, true, 1500}, {0x02, false, 1500}};
    for (const SCase& c : cases) {
        CECUParameters e;
        uint8_t reply[32] = {};
        if (c.header == 0x0A) {
            // Each pair is a field width in bits and its value. The zero fields only move the last
            // one into position, where 150 reads back as 1500.
            auto page = PackPage(0x0A, {{4, 0}, {4, 0}, {5, 0}, {8, 0}, {8, 0},  {8, 0}, {8, 0}, {8, 0},
                                        {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0},  {8, 0}, {7, 0}, {8, 0},
                                        {5, 0}, {7, 0}, {7, 0}, {4, 0}, {2, 0},  {4, 0}, {8, 0}, {8, 0},
                                        {8, 0}, {8, 0}, {8, 0}, {4, 0}, {8, 150}});
            std::memcpy(reply, page.data(), 32);
        } else {
            reply[0] = c.header;
            reply[2] = 150;
        }
        CECUPageMask mask;
        const bool done = e.DecodeFirstReply(reply, mask);
        EXPECT_EQ(e.IsPaged(), c.paged) << std::hex << int(c.header);
        EXPECT_EQ(e.Params().value[1], c.p1) << std::hex << int(c.header);
        EXPECT_EQ(done, !c.paged);
    }
}

// The values set first differ from the defaults, so their return to 1000, 100 and 1.0 is visible.
// The staged command outlives Reset although the paged flag does not.
TEST(ECUParameters, ResetKeepsTheFlatVersionAndTheStagedCommands) {
    CECUParameters e;
    e.Params().paged = 1;
    e.Params().flat_version = 3;
    e.Params().value[15] = 700;
    e.SetParameterFromText(22, "9000", 0);
    e.Reset();
    EXPECT_FALSE(e.IsPaged());
    EXPECT_EQ(e.Params().flat_version, 3);
    EXPECT_EQ(e.Params().value[15], 1000);
    EXPECT_EQ(e.Params().value[90], 100);
    EXPECT_EQ(e.Params().value[65], 1.0);
    EXPECT_EQ(Staged(e).size(), 1u);
}

TEST(ECUText, CNotationWhateverTheProcessLocale) {
    // A copy is needed because a later setlocale call may overwrite the string this pointer refers
    // to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale on this machine";
    char probe[16];
    // Plain snprintf follows the process locale, which proves the decimal comma is active before
    // CECUText is checked against it.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5") << "the locale should really use a decimal comma";
    EXPECT_EQ(CECUText::Format("%.1f", 0.5), "0.5");
    EXPECT_DOUBLE_EQ(CECUText::ParseReal("0.5"), 0.5);
    CECUParameters e;
    e.Params().paged = 1;
    e.Params().value[4] = 0.5;
    EXPECT_EQ(Text(e, 4), "0.5");
    e.SetParameterFromText(4, "1.5", 0);
    ASSERT_EQ(Staged(e).size(), 1u);
    // 1.5 gives 15 tenths. A parser that followed the locale would stop at the point, read 1 and
    // stage 10.
    EXPECT_EQ(Staged(e)[0].payload, Bytes{15});
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
}

// Leading blanks and a sign are accepted, and parsing stops at the first character that does not
// fit. "1e2" is therefore 100 as a real but 1 as an integer. "nan" gives 0, where strtod would
// return a NaN, and an integer too large for long is held at LONG_MAX.
TEST(ECUText, ParsesLikeTheCLibrary) {
    struct SCase {
        const char* text;
        double real;
        long integer;
    } cases[] = {{"12.5", 12.5, 12}, {"  -3.25x", -3.25, -3},
                 {"+7", 7, 7},       {"", 0, 0},
                 {"abc", 0, 0},      {"1e2", 100, 1},
                 {".5", 0.5, 0},     {"-", 0, 0},
                 {"nan", 0, 0},      {"99999999999999999999", 1e20, LONG_MAX}};
    for (const SCase& c : cases) {
        EXPECT_DOUBLE_EQ(CECUText::ParseReal(c.text), c.real) << c.text;
        EXPECT_EQ(CECUText::ParseInt(c.text), c.integer) << c.text;
    }
}
