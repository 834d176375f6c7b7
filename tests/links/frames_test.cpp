// Codecs shared by the links and the simulated devices: exact bytes, round trips, and refusal
// of malformed input.
#include "links/AddressWord.h"
#include "links/DongleReport.h"
#include "links/HidReportDescriptor.h"
#include "links/SocketFrame.h"
#include "links/UartFrame.h"
#include "links/UartUnframer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Builds a request without checking its ranges. The length and the data are independent, so a read
// can ask for bytes without supplying any; data beyond 32 bytes is ignored to stay inside the
// request's array.
SBusRequest Req(uint8_t addr, uint8_t reg, bool write, uint8_t len, Bytes data = {}) {
    SBusRequest r;
    r.busAddress = addr;
    r.reg = reg;
    r.write = write;
    r.length = len;
    for (size_t i = 0; i < data.size() && i < 32; ++i)
        r.data[i] = data[i];
    return r;
}

// Request fields with b0 and b1, the two address bytes they must pack into.
struct AddressCase {
    uint8_t addr, reg;
    bool write;
    uint8_t len;
    uint8_t b0, b1;
};

// The first byte holds the address shifted left by 3; the second holds the low three register bits
// above the length minus 1. Address 31, register 3, length 2 gives 31 << 3 = 0xF8 and (3 << 5) | 1
// = 0x61. Storing the length minus 1 lets 32 fit in five bits, as 0x1F. The two lowest bits of the
// first byte are set in the write rows, whose registers are 8 and 15, and clear in the read rows,
// whose registers are below 8.
TEST(AddressWord, LayoutTable) {
    const AddressCase cases[] = {
        {31, 0, false, 4, 0xF8, 0x03}, {31, 3, false, 2, 0xF8, 0x61}, {31, 8, true, 1, 0xFB, 0x00},
        {0, 15, true, 32, 0x03, 0xFF}, {1, 7, false, 1, 0x08, 0xE0},
    };
    for (const auto& c : cases) {
        uint8_t w[2];
        CAddressWord::Build(Req(c.addr, c.reg, c.write, c.len), w);
        EXPECT_EQ(w[0], c.b0) << int(c.addr) << "/" << int(c.reg);
        EXPECT_EQ(w[1], c.b1) << int(c.addr) << "/" << int(c.reg);
        SBusRequest back;
        // Parsing the built bytes must give all four fields back, so nothing is lost in the
        // packing.
        CAddressWord::Parse(w, back);
        EXPECT_EQ(back.busAddress, c.addr);
        EXPECT_EQ(back.reg, c.reg);
        EXPECT_EQ(back.write, c.write);
        EXPECT_EQ(back.length, c.len);
    }
}

TEST(SocketFrame, RequestBytes) {
    // The last byte is the inverted XOR of what follows the three sync bytes: 0xF8 ^ 0x61 = 0x99,
    // inverted 0x66. In the write below, the data takes part too: 0xFB ^ 0x00 ^ 0x10 = 0xEB,
    // inverted 0x14.
    EXPECT_EQ(CSocketFrame::BuildRequest(Req(31, 3, false, 2)), (Bytes{0xFF, 0xFE, 0xFD, 0xF8, 0x61, 0x66}));
    EXPECT_EQ(CSocketFrame::BuildRequest(Req(31, 8, true, 1, {0x10})),
              (Bytes{0xFF, 0xFE, 0xFD, 0xFB, 0x00, 0x10, 0x14}));
}

TEST(SocketFrame, DeviceSideRoundTripAndRefusals) {
    const SBusRequest w = Req(31, 9, true, 3, {1, 2, 3});
    Bytes f = CSocketFrame::BuildRequest(w);
    // Three sync bytes and the two address bytes are enough to know the full length, so a receiver
    // can tell how much more to wait for. Here it is 3 + 2 + 3 data bytes + 1 check byte = 9.
    EXPECT_EQ(CSocketFrame::RequestLength(f.data(), 5), f.size());
    SBusRequest got;
    ASSERT_TRUE(CSocketFrame::ParseRequest(f.data(), f.size(), got));
    EXPECT_TRUE(got.write);
    EXPECT_EQ(got.reg, 9);
    EXPECT_EQ(got.length, 3);
    EXPECT_EQ(got.data[2], 3);
    EXPECT_FALSE(CSocketFrame::ParseRequest(f.data(), f.size() - 1, got)); // short
    // A single flipped bit in the check byte is enough for a refusal.
    f.back() ^= 1;
    EXPECT_FALSE(CSocketFrame::ParseRequest(f.data(), f.size(), got)); // check byte
    const Bytes noSync{0xFF, 0xFE, 0xFC, 0xF8, 0x61, 0x66};
    // The third sync byte is wrong; a length of 0 says that no request starts here.
    EXPECT_EQ(CSocketFrame::RequestLength(noSync.data(), noSync.size()), 0u);
}

TEST(SocketFrame, AnswerAcceptance) {
    const SBusRequest r = Req(31, 3, false, 2);
    uint8_t d[2] = {};
    const Bytes ok = CSocketFrame::BuildReadAnswer((const uint8_t*)"\x12\x34", 2);
    // The answer is judged against the request that caused it, because the request tells how many
    // data bytes must be there.
    EXPECT_TRUE(CSocketFrame::ParseAnswer(ok.data(), ok.size(), r, d));
    EXPECT_EQ(d[0], 0x12);
    EXPECT_EQ(d[1], 0x34);
    // A split answer (only part of the data in the chunk) is no answer.
    EXPECT_FALSE(CSocketFrame::ParseAnswer(ok.data(), ok.size() - 1, r, d));
    const Bytes badSync{0xFF, 0xFE, 0xFC, 1, 2};
    EXPECT_FALSE(CSocketFrame::ParseAnswer(badSync.data(), badSync.size(), r, d));
    const SBusRequest w = Req(31, 8, true, 1, {0x10});
    const Bytes ack = CSocketFrame::BuildWriteAnswer();
    // A write answer brings no data back, so no destination is needed.
    EXPECT_TRUE(CSocketFrame::ParseAnswer(ack.data(), ack.size(), w, nullptr));
    // The sync bytes are right, so it is the 0x00 after them that gets the write refused.
    const Bytes nak{0xFF, 0xFE, 0xFD, 0x00};
    EXPECT_FALSE(CSocketFrame::ParseAnswer(nak.data(), nak.size(), w, nullptr));
}

TEST(UartFrame, ReadRequestBytes) {
    const Bytes f = CUartFrame::BuildRequest(Req(31, 0, false, 4), 0x11);
    // The fourth byte counts the command byte, the address bytes and any data, here 3. The check
    // byte covers only the address bytes and data: 0xF8 ^ 0x03 = 0xFB, inverted 0x04.
    EXPECT_EQ(f, (Bytes{0xC7, 0x11, 0x00, 0x03, 0x05, 0xF8, 0x03, 0x04}));
    // No byte needs escaping here, so the wire form is the frame between two 0x7E delimiters.
    EXPECT_EQ(CUartFrame::Stuff(f.data(), f.size()),
              (Bytes{0x7E, 0xC7, 0x11, 0x00, 0x03, 0x05, 0xF8, 0x03, 0x04, 0x7E}));
}

// The sequence number and the data are chosen to hit both special bytes. On the wire each becomes
// 0x7D followed by the byte XOR 0x20: 0x7E turns into 7D 5E and 0x7D into 7D 5D.
TEST(UartFrame, WriteRequestBytesAndStuffing) {
    const Bytes f = CUartFrame::BuildRequest(Req(31, 8, true, 3, {0x7E, 0x7D, 0x10}), 0x7E);
    // C7 seq 00 len+3 01 FB 02 data... NOT(FB^02^7E^7D^10)
    const uint8_t check = static_cast<uint8_t>(~(0xFB ^ 0x02 ^ 0x7E ^ 0x7D ^ 0x10));
    EXPECT_EQ(f, (Bytes{0xC7, 0x7E, 0x00, 0x06, 0x01, 0xFB, 0x02, 0x7E, 0x7D, 0x10, check}));
    // The count leaves out five bytes: the four up to and including itself, and the check byte. It
    // describes the frame before stuffing, so it stays 6 however many escapes are added.
    EXPECT_EQ(f.size(), size_t(f[3]) + 5);
    const Bytes wire = CUartFrame::Stuff(f.data(), f.size());
    EXPECT_EQ(wire, (Bytes{0x7E, 0xC7, 0x7D, 0x5E, 0x00, 0x06, 0x01, 0xFB, 0x02, 0x7D, 0x5E, 0x7D, 0x5D, 0x10,
                           check, 0x7E}));
}

// Feeds the wire bytes one at a time and returns the last complete frame, or nothing if there was
// none. The frame is copied as soon as Feed reports it, before further bytes go into the same
// unframer. The count is added to, so the caller must start it at 0.
Bytes Unframe(CUartUnframer& u, const Bytes& wire, int* frames = nullptr) {
    Bytes last;
    for (uint8_t b : wire) {
        if (u.Feed(b)) {
            last.assign(u.Frame(), u.Frame() + u.FrameLength());
            if (frames)
                ++*frames;
        }
    }
    return last;
}

TEST(UartUnframer, StuffRoundTripOfEveryByteValue) {
    // The unframer accepts only frames with the start byte it was created for, so the frame has to
    // begin with it.
    Bytes frame{CUartFrame::kAnswerStart};
    for (int v = 0; v < 200; ++v)
        frame.push_back(static_cast<uint8_t>(v + 56)); // wraps past 0x7D, 0x7E, 0xFF
    CUartUnframer u(CUartFrame::kAnswerStart);
    // The values include 0x7D and 0x7E, so equality needs every escape to be undone and no
    // delimiter to be seen inside the frame.
    EXPECT_EQ(Unframe(u, CUartFrame::Stuff(frame.data(), frame.size())), frame);
}

// A byte stream and the number of complete frames the receiver must find in it.
struct UnframeCase {
    const char* name;
    Bytes wire;
    int frames;
};

// The shortest accepted frame has three bytes, start byte included. In the last row 38 9 9 is
// closed by the second delimiter, so 38 1 0 falls outside any frame. The delimiter after it opens
// one, the next leaves it open, and 38 2 0 is found: two frames in all.
TEST(UartUnframer, ReceiverRules) {
    const UnframeCase cases[] = {
        {"answer", {0x7E, 0x38, 1, 0, 0x7E}, 1},
        {"too short", {0x7E, 0x38, 1, 0x7E}, 0},
        {"wrong start byte", {0x7E, 0xC7, 1, 0, 1, 0x7E}, 0},
        {"bytes outside a frame", {0x38, 1, 2, 3, 0x7E}, 0},
        {"bad escape abandons", {0x7E, 0x38, 1, 0x7D, 0x11, 0, 0x7E}, 0},
        // A closing delimiter opens no frame: the next frame needs its own opening one.
        {"back to back", {0x7E, 0x38, 1, 0, 0x7E, 0x7E, 0x38, 2, 0, 0x7E}, 2},
        {"shared delimiter", {0x7E, 0x38, 1, 0, 0x7E, 0x38, 2, 0, 0x7E}, 1},
        // The delimiter after a lost frame only resynchronises.
        {"frame after a shared delimiter is lost, the next is found",
         {0x7E, 0x38, 9, 9, 0x7E, 0x38, 1, 0, 0x7E, 0x7E, 0x38, 2, 0, 0x7E},
         2},
    };
    for (const auto& c : cases) {
        // A new unframer for each row, so that a frame left open by one row cannot affect the
        // next.
        CUartUnframer u(CUartFrame::kAnswerStart);
        int frames = 0;
        Unframe(u, c.wire, &frames);
        EXPECT_EQ(frames, c.frames) << c.name;
    }
}

TEST(UartUnframer, RunawayFrameStaysInsideItsBuffer) {
    CUartUnframer u(CUartFrame::kAnswerStart);
    Bytes wire{0x7E, 0x38};
    // Far more bytes than a frame needs, with no delimiter among them. Just the length is
    // asserted, not whether a frame is reported.
    wire.insert(wire.end(), 1000, 0x55);
    wire.push_back(0x7E);
    int frames = 0;
    Unframe(u, wire, &frames); // the count wraps; ASan would see a write outside
    EXPECT_LE(u.FrameLength(), size_t(CUartUnframer::kBufferBytes));
}

TEST(UartFrame, AnswerAcceptance) {
    const SBusRequest r = Req(31, 0, false, 2);
    // The second byte equals the delimiter; at this level frames are not stuffed, so it is
    // ordinary data and must come back unchanged.
    const uint8_t data[2] = {0xAB, 0x7E};
    const Bytes ok = CUartFrame::BuildReadAnswer(5, data, 2);
    uint8_t d[2] = {};
    EXPECT_TRUE(CUartFrame::ParseAnswer(ok.data(), ok.size(), r, 5, d));
    EXPECT_EQ(d[1], 0x7E);
    // The sequence number ties an answer to its request, so a late answer to an earlier request is
    // not taken for the current one.
    EXPECT_FALSE(CUartFrame::ParseAnswer(ok.data(), ok.size(), r, 6, d)) << "other sequence";
    Bytes bad = ok;
    bad.back() ^= 0x01;
    EXPECT_FALSE(CUartFrame::ParseAnswer(bad.data(), bad.size(), r, 5, d)) << "checksum";
    EXPECT_FALSE(CUartFrame::ParseAnswer(ok.data(), ok.size() - 1, r, 5, d)) << "cut short";
    // The frame itself is intact, but it carries two bytes and the request asked for three.
    EXPECT_FALSE(CUartFrame::ParseAnswer(ok.data(), ok.size(), Req(31, 0, false, 3), 5, d)) << "length";
    const SBusRequest w = Req(31, 1, true, 1, {9});
    const Bytes ack = CUartFrame::BuildWriteAnswer(7);
    EXPECT_TRUE(CUartFrame::ParseAnswer(ack.data(), ack.size(), w, 7, nullptr));
    Bytes nak = ack;
    // The sequence number still matches; a zero at index 4 is what turns the acceptance into a
    // refusal.
    nak[4] = 0;
    EXPECT_FALSE(CUartFrame::ParseAnswer(nak.data(), nak.size(), w, 7, nullptr));
}

TEST(UartFrame, DeviceSideParsesWhatTheClientBuildsAndRefusesDamage) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        SBusRequest r = Req(static_cast<uint8_t>(rng() % 32), static_cast<uint8_t>(rng() % 16), rng() % 2,
                            static_cast<uint8_t>(1 + rng() % 32));
        // All 32 bytes are filled, also for reads and beyond the length; the comparison below is
        // limited to the bytes a write really carries.
        for (auto& b : r.data)
            b = static_cast<uint8_t>(rng());
        const uint8_t seq = static_cast<uint8_t>(rng());
        Bytes f = CUartFrame::BuildRequest(r, seq);
        SBusRequest got;
        uint8_t gotSeq = 0;
        ASSERT_TRUE(CUartFrame::ParseRequest(f.data(), f.size(), got, gotSeq));
        EXPECT_EQ(gotSeq, seq);
        EXPECT_EQ(got.reg, r.reg);
        EXPECT_EQ(got.length, r.length);
        if (r.write) {
            EXPECT_EQ(0, std::memcmp(got.data, r.data, r.length));
        }
        // The XOR value is 1 to 255, never 0, so the byte always changes. It is one of the last
        // three, and even in the shortest frame, a read of 8 bytes, those are the two address
        // bytes and the check byte. A single change there always breaks the checksum.
        f[f.size() - 1 - rng() % 3] ^= static_cast<uint8_t>(1 + rng() % 255);
        EXPECT_FALSE(CUartFrame::ParseRequest(f.data(), f.size(), got, gotSeq));
    }
}

// The payload is 35 bytes: address, register, length minus 1 and 32 data bytes. Register 5 is
// stored as 5 << 3 = 0x28, a write adds 0x80 to make 0xA8, and a length of 4 is stored as 3.
// Unused data bytes are zero.
TEST(DongleReport, RequestPayloads) {
    uint8_t p[CDongleReport::kRequestBytes];
    CDongleReport::BuildRequest(Req(31, 5, false, 4), p);
    Bytes expect(35, 0);
    expect[0] = 31;
    expect[1] = 0x28;
    expect[2] = 3;
    EXPECT_EQ(Bytes(p, p + 35), expect);
    CDongleReport::BuildRequest(Req(31, 5, true, 4, {1, 2, 3, 4}), p);
    expect[1] = 0xA8;
    for (int i = 0; i < 4; ++i)
        expect[3 + i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(Bytes(p, p + 35), expect);
    SBusRequest back;
    ASSERT_TRUE(CDongleReport::ParseRequest(p, 35, back));
    EXPECT_TRUE(back.write);
    EXPECT_EQ(back.reg, 5);
    EXPECT_EQ(back.length, 4);
    EXPECT_EQ(back.data[3], 4);
}

// Ready means 0x0100 to 0x0200, both ends included, with the high byte first. 0x0201 and 0x00FF
// lie just outside.
TEST(DongleReport, ReadyWordRange) {
    const struct {
        uint8_t hi, lo;
        bool ready;
    } cases[] = {{0x01, 0x00, true},  {0x02, 0x00, true},  {0x01, 0x80, true}, {0x02, 0x01, false},
                 {0x00, 0xFF, false}, {0x00, 0x00, false}, {0xFF, 0xFF, false}};
    for (const auto& c : cases) {
        const uint8_t b[2] = {c.hi, c.lo};
        EXPECT_EQ(CDongleReport::IsReady(CDongleReport::ReadyWord(b)), c.ready)
            << int(c.hi) << " " << int(c.lo);
    }
}

TEST(HidReportDescriptor, LengthsOfTheLongestReports) {
    // Vendor page; input report 1 (2 bytes), output report 2 (35 bytes), input report 3 (33 bytes).
    const Bytes desc{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                   //
                     0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0x09, 0x01, 0x81, 0x02, //
                     0x85, 0x02, 0x95, 0x23, 0x09, 0x01, 0x91, 0x02,             //
                     0x85, 0x03, 0x95, 0x21, 0x09, 0x01, 0x81, 0x02,             //
                     0xC0};
    int in = -1, out = -1;
    ASSERT_TRUE(CHidReportDescriptor::Parse(desc.data(), desc.size(), in, out));
    // Report 3 is the longest input: 0x21 = 33 bytes plus one for the id. The output is 0x23 = 35
    // plus one. The size of 8 bits is given once and stays in force for the later reports.
    EXPECT_EQ(in, 34);
    EXPECT_EQ(out, 36);
    // Push/pop restore the report size; a truncated item is refused.
    const Bytes pushed{0x75, 0x08, 0x95, 0x04, 0xA4, 0x75, 0x10, 0x81, 0x02, 0xB4, 0x91, 0x02};
    // The input item sees 4 fields of 16 bits, 8 bytes, plus one for the id: 9. After the pop the
    // size is 8 bits again, so the output is 4 + 1 = 5. The id byte is counted even though no
    // report id is declared.
    ASSERT_TRUE(CHidReportDescriptor::Parse(pushed.data(), pushed.size(), in, out));
    EXPECT_EQ(in, 9);
    EXPECT_EQ(out, 5);
    // 0x96 announces two bytes of data and only one follows.
    const Bytes cut{0x75, 0x08, 0x96, 0x04};
    EXPECT_FALSE(CHidReportDescriptor::Parse(cut.data(), cut.size(), in, out));
    // A pop with nothing pushed before it is refused.
    const Bytes pop{0xB4};
    EXPECT_FALSE(CHidReportDescriptor::Parse(pop.data(), pop.size(), in, out));
}
} // namespace
