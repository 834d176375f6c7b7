/*
 * Exercises the flight log of a CSimECU through register 13: download, resend, live feed, erase,
 * storage rate, capacity and format changes. StartHandshake puts the simulator into download mode,
 * Download then reads replies until they bring nothing new, and SplitReply turns each reply into
 * decoded records. The outcome is compared with ecu.Snapshot(), which exposes the stored samples
 * without going through the register. The order matters: a read without the handshake returns the
 * newest record instead of the next stored ones.
 */
#include <gtest/gtest.h>

#include <string>

#include <cstdlib>
#include <map>
#include <set>

#include "SimECUTestUtil.h"
#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTItem.h"

namespace {

constexpr uint8_t kLogReg = 13;
constexpr uint8_t kMark = 0xA3;

struct Decoded {
    SRecordHeader header;
    CDeviceECUTItem item;
};

// The records of one download reply, as the client splits it.
std::vector<Decoded> SplitReply(int format, const std::vector<uint8_t>& reply) {
    // A reply is one record, a mark byte and a second record. In format 2 a record takes 15 bytes,
    // so the mark sits at index 15 and the second record starts at 16. The reply must come from a
    // successful 32-byte read, because a refused Read yields an empty vector.
    std::vector<Decoded> out;
    const int bytes = CDeviceECURecordCodec::RecordBytes(format);
    SRecordScales scales;
    for (int at : {0, bytes + 1}) {
        if (at > 0 && reply[bytes] != kMark)
            break;
        Decoded d;
        // An empty slot decodes successfully too, so header.empty has to be tested as well, or the
        // filler would count as a record.
        if (CDeviceECURecordCodec::Decode(format, reply.data() + at, bytes, scales, d.header, d.item) &&
            !d.header.empty)
            out.push_back(d);
    }
    return out;
}

// The four frames are sent in this order before the first download read. ASSERT_TRUE leaves only
// this helper when it fails, so the calling test still runs on.
void StartHandshake(CSimECU& ecu) {
    ASSERT_TRUE(Write(ecu, kLogReg, {0xE1, 0x01, 0x00}));
    ASSERT_TRUE(Write(ecu, kLogReg, {0xD2, 0x00, 0x00}));
    ASSERT_TRUE(Write(ecu, kLogReg, {0x7C}));
    ASSERT_TRUE(Write(ecu, kLogReg, {0xC3, 0x01}));
}

// Downloads like the client: replies until 101 in a row bring nothing new.
std::map<uint32_t, Decoded> Download(CSimECU& ecu, int format, int* replies = nullptr) {
    std::map<uint32_t, Decoded> got;
    int fruitless = 0, count = 0;
    // The count limit ends the loop even if the simulator never runs out of new records.
    while (fruitless < 101 && count < 100000) {
        const auto reply = Read(ecu, kLogReg);
        ++count;
        // emplace refuses a counter that is already in the map, so a repeated record keeps its
        // first copy and does not reset the fruitless count.
        bool fresh = false;
        for (const Decoded& d : SplitReply(format, reply))
            fresh |= got.emplace(d.header.counter, d).second;
        fruitless = fresh ? 0 : fruitless + 1;
    }
    if (replies)
        *replies = count;
    return got;
}

SSimECUOptions LogOptions(int format, int preload) {
    SSimECUOptions o;
    o.record_format = format;
    o.preload = preload;
    return o;
}

class LogFormats : public ::testing::TestWithParam<int> {};

TEST_P(LogFormats, DownloadHandsOutExactlyTheStoredRecords) {
    const int format = GetParam();
    CSimECU ecu(LogOptions(format, 37));
    StartHandshake(ecu);
    int replies = 0;
    const auto got = Download(ecu, format, &replies);
    ASSERT_TRUE(Write(ecu, kLogReg, {0xC3, 0x00}));

    const SSimECUSnapshot snap = ecu.Snapshot();
    ASSERT_EQ(snap.records.size(), 37u);
    ASSERT_EQ(got.size(), snap.records.size());
    // 37 records fill 18 replies with two each and a 19th with one. The 101 replies after that
    // bring nothing new and end the loop.
    EXPECT_EQ(replies, 19 + 101) << "two records per reply, then empty slots";
    for (const SSimLogSample& want : snap.records) {
        const auto it = got.find(want.counter);
        ASSERT_NE(it, got.end()) << "counter " << want.counter;
        const CDeviceECUTItem& r = it->second.item;
        EXPECT_EQ(r.engine_state, want.engine_state);
        EXPECT_NEAR(r.engine_rpm, want.engine_rpm, 50);
        EXPECT_NEAR(r.temperature, want.temperature, 10);
        // Format 1 carries these fields in each record, so there is no subtype to check.
        if (format == 1) {
            EXPECT_NEAR(r.rc_input1, want.rc_input1, 5);
            EXPECT_NEAR(r.pressure, want.pressure, 100);
            continue;
        }
        EXPECT_EQ(it->second.header.subtype, want.counter % 4) << "long records rotate their subtypes";
        // A long record holds only the fields of its subtype, so only those can be compared.
        // Counter 6, for example, gives subtype 2 and is checked for fuel_temp and
        // combustion_press.
        switch (want.counter % 4) {
        case 0:
            EXPECT_NEAR(r.rc_input1, want.rc_input1, 10);
            EXPECT_NEAR(r.pump_rpm, want.pump_rpm, 50);
            break;
        case 1:
            EXPECT_EQ(r.current, want.current);
            EXPECT_EQ(r.thrust, want.thrust);
            break;
        case 2:
            EXPECT_EQ(r.fuel_temp, want.fuel_temp);
            EXPECT_NEAR(r.combustion_press, want.combustion_press, 2);
            break;
        default:
            EXPECT_EQ(r.propeller_rpm, want.propeller_rpm);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LogFormats, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "Format" + std::to_string(info.param); });

TEST(SimFlightLog, ReplyWithOneRecordLeftCarriesNoSecondMark) {
    CSimECU ecu(LogOptions(2, 3));
    StartHandshake(ecu);
    // The three variables are initialised from left to right, so the reads happen in order:
    // counters 0 and 1, then 2 alone, then an empty slot.
    const auto first = Read(ecu, kLogReg), second = Read(ecu, kLogReg), third = Read(ecu, kLogReg);
    EXPECT_EQ(first[15], kMark);
    EXPECT_EQ(SplitReply(2, first).size(), 2u);
    EXPECT_NE(second[15], kMark);
    ASSERT_EQ(SplitReply(2, second).size(), 1u);
    EXPECT_EQ(SplitReply(2, second)[0].header.counter, 2u);
    EXPECT_TRUE(SplitReply(2, third).empty());
    SRecordHeader h;
    CDeviceECUTItem item;
    ASSERT_TRUE(CDeviceECURecordCodec::Decode(2, third.data(), 15, SRecordScales{}, h, item));
    EXPECT_TRUE(h.empty) << "past the end the controller sends empty slots";
}

TEST(SimFlightLog, ResendRequestRepeatsTheLostReplyOnBothFollowingReads) {
    CSimECU ecu(LogOptions(1, 10));
    StartHandshake(ecu);
    Read(ecu, kLogReg);                   // counters 0, 1
    const auto lost = Read(ecu, kLogReg); // counters 2, 3: pretend it never arrived
    // The handshake sent this frame with 0x00 in the second byte; 0x01 asks for the last reply
    // again.
    ASSERT_TRUE(Write(ecu, kLogReg, {0xD2, 0x01, 0x00}));
    const auto a = Read(ecu, kLogReg), b = Read(ecu, kLogReg); // the client uses the second
    EXPECT_EQ(a, lost);
    EXPECT_EQ(b, lost);
    const auto next = SplitReply(1, Read(ecu, kLogReg));
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next[0].header.counter, 4u) << "the download continues after the repeated reply";
}

TEST(SimFlightLog, RecordsAreStoredAtTheLogRateWhileTheEngineRuns) {
    SSimECUOptions o = LogOptions(3, 0);
    o.log_rate_index = 2; // 10 records per second
    CSimECU ecu(o);
    ecu.Advance(5000);
    EXPECT_TRUE(ecu.Snapshot().records.empty()) << "nothing is logged while stopped";
    Control(ecu, 3, 3, 0);
    ecu.Advance(10000);
    const SSimECUSnapshot s = ecu.Snapshot();
    // 10 seconds at 10 records per second make 100 records, give or take one at the edges.
    EXPECT_NEAR(static_cast<double>(s.records.size()), 100.0, 1.0);
    for (size_t i = 0; i < s.records.size(); ++i) {
        // Counters start at 0 and have no gaps, so the index in the store equals the counter.
        EXPECT_EQ(s.records[i].counter, i);
        EXPECT_NE(s.records[i].engine_state, 0);
    }
    EXPECT_EQ(s.records.back().engine_state, 5);
    EXPECT_GT(s.records.back().engine_rpm, 30000);
    EXPECT_EQ(s.status.record_space, 512u) << "a few records announce one 512-record unit";
}

TEST(SimFlightLog, RecordsCarryThePumpVoltageInMillivoltsInBothGenerations) {
    for (bool flat : {false, true}) {
        SSimECUOptions o = LogOptions(2, 0);
        o.flat = flat;
        CSimECU ecu(o);
        Control(ecu, 3, 3, 0);
        // Waits up to 60 seconds of model time, not real time, for the running state, so that the
        // newest record comes from an engine with its pump at work.
        ASSERT_TRUE(AdvanceUntil(
            ecu, [](const SSimECUSnapshot& s) { return s.status.engine_state == 5; }, 60000));
        const SSimECUSnapshot s = ecu.Snapshot();
        EXPECT_GT(s.records.back().pump_vol, 1000) << (flat ? "flat" : "paged");
    }
}

TEST(SimFlightLog, LiveFeedReturnsTheNewestRecord) {
    CSimECU ecu(LogOptions(2, 0));
    // 15 bytes are one format 2 record without a mark or a second record. Nothing has been logged
    // yet, so it is an empty slot.
    const auto none = Read(ecu, kLogReg, 15);
    SRecordHeader h;
    CDeviceECUTItem item;
    ASSERT_TRUE(CDeviceECURecordCodec::Decode(2, none.data(), 15, SRecordScales{}, h, item));
    EXPECT_TRUE(h.empty);

    Control(ecu, 3, 3, 0);
    ecu.Advance(3000);
    const uint32_t newest = ecu.Snapshot().records.back().counter;
    const auto live = Read(ecu, kLogReg, 15);
    ASSERT_TRUE(CDeviceECURecordCodec::Decode(2, live.data(), 15, SRecordScales{}, h, item));
    EXPECT_FALSE(h.empty);
    EXPECT_EQ(h.counter, newest);
    ecu.Advance(1000);
    // The vector returned by Read lives until the whole Decode call is done, so its data pointer
    // stays valid here.
    ASSERT_TRUE(
        CDeviceECURecordCodec::Decode(2, Read(ecu, kLogReg, 15).data(), 15, SRecordScales{}, h, item));
    EXPECT_GT(h.counter, newest);
}

TEST(SimFlightLog, EraseReportsProgressThenLeavesAnEmptyStore) {
    CSimECU ecu(LogOptions(2, 600));
    // Space is announced in units of 512 records, so 600 records need two units, 1024.
    ASSERT_EQ(ecu.Snapshot().status.record_space, 1024u);
    ASSERT_TRUE(Write(ecu, kLogReg, {0x8F}));
    std::vector<int> progress;
    for (int i = 0; i < 100; ++i) {
        const auto r = Read(ecu, kLogReg, 15);
        ASSERT_EQ(r.size(), 15u);
        // While erasing, a reply starts with FF FF FF 03 and carries the percentage in the fifth
        // byte. Each read moves the erase on by a quarter, without any call to Advance. The loop
        // ends at the first reply that lacks this pattern or reports 0.
        const bool marked = r[0] == 0xFF && r[1] == 0xFF && r[2] == 0xFF && r[3] == 0x03;
        if (!marked || r[4] == 0)
            break;
        progress.push_back(r[4]);
    }
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100}));
    const SSimECUSnapshot s = ecu.Snapshot();
    EXPECT_TRUE(s.records.empty());
    EXPECT_EQ(s.status.record_space, 0u);
}

TEST(SimFlightLog, UnknownFramesAndBadReadsAreRefused) {
    CSimECU ecu(LogOptions(1, 2));
    EXPECT_FALSE(Write(ecu, kLogReg, {0x42}));
    EXPECT_FALSE(Write(ecu, kLogReg, {0xC3})); // end/start frame without its byte
    bool ok = true;
    // 33 bytes is one more than the 32 of a full download reply.
    Read(ecu, kLogReg, 33, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Read(ecu, kLogReg, 1).size(), 1u);
}

TEST(SimFlightLog, FormatChangeAppliesToTheStoredRecords) {
    CSimECU ecu(LogOptions(1, 8));
    // The eight records were preloaded under format 1 and must now come out as format 3 with
    // rotating subtypes. The refused format 4 leaves 3 in force.
    ASSERT_TRUE(ecu.SetRecordFormat(3));
    EXPECT_FALSE(ecu.SetRecordFormat(4));
    StartHandshake(ecu);
    const auto got = Download(ecu, 3);
    ASSERT_EQ(got.size(), 8u);
    for (const auto& [counter, d] : got)
        EXPECT_EQ(d.header.subtype, counter % 4);
    EXPECT_EQ(ecu.Snapshot().status.log_format, 3);
}

TEST(SimFlightLog, CapacityDropsTheOldestRecords) {
    SSimECUOptions o = LogOptions(1, 30);
    o.record_capacity = 10;
    CSimECU ecu(o);
    const SSimECUSnapshot s = ecu.Snapshot();
    // Of the counters 0 to 29 the last ten stay, 20 to 29. Dropping old records does not renumber
    // the rest.
    ASSERT_EQ(s.records.size(), 10u);
    EXPECT_EQ(s.records.front().counter, 20u);
    EXPECT_EQ(s.records.back().counter, 29u);
}

} // namespace
