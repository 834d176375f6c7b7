/*
 * Drives the record list of CDeviceECUTracker through its two ways in, decoded wire records and
 * ready-made copies or blocks, and checks order, duplicates, extremes, revision and ownership. The
 * helpers build a record from its counter, encode it with the production codec and hand the bytes
 * to the tracker, so a test can rebuild any expected value from a counter and a subtype. Larger
 * tests run the same operations on a second list, either a plain CMList or a tracker fed one copy
 * at a time, and compare the two after each step or run. Most tests hold the tracker's mutex for
 * their whole body, and the two-thread test takes it around each decode and each walk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/RecordExtremes.h"
#include "runtime/MList.h"

namespace {

// The buffer keeps its full 15 bytes whatever length the codec reports, so callers state the
// length they want decoded. The check on the result is non-fatal: a failed encode marks the test
// as failed but still returns the buffer.
std::vector<uint8_t> Encode(int format, const CDeviceECUTItem& r, SRecordScales s = {}) {
    std::vector<uint8_t> b(15);
    EXPECT_GT(CDeviceECURecordCodec::Encode(format, r, s, b.data(), 15), 0);
    return b;
}

// A long record whose subtype fields hold values derived from the counter.
CDeviceECUTItem LongRecord(int32_t counter, int subtype) {
    // Values are whole steps and start one step above zero, so a field that reads zero was not
    // carried, and the exact comparisons after a decode can hold. Counter 103 gives an engine_rpm
    // of 50 * (3 + 1) = 200. Counters must not be negative, because % keeps the sign and would
    // give zero or negative values.
    CDeviceECUTItem r;
    r.counter = counter;
    r.subtype = uint8_t(subtype);
    r.engine_rpm = 50 * (counter % 100 + 1);
    switch (subtype) {
    case 0:
        r.radio_vol = 20 * (counter % 50 + 1);
        r.rc_input1 = 10 * (counter % 25 + 1);
        r.pump_rpm = 50 * (counter % 30 + 1);
        break;
    case 1:
        r.current = counter % 1000 + 1;
        r.thrust = counter % 2000 + 1;
        r.ecu_temp = 2 * (counter % 50) + 2;
        break;
    case 2:
        r.fuel_press = counter % 2000 + 1;
        r.starter_vol = counter % 4000 + 1;
        break;
    default:
        r.propeller_rpm = 20 * (counter % 2000 + 1);
        break;
    }
    return r;
}

// Returns the tracker's own verdict: true when the record was listed, false when its counter was
// already known. Format 2 is one of the formats with subtypes, so the result also depends on the
// records already listed.
bool Decode(CDeviceECUTracker& t, int32_t counter, int subtype) {
    auto b = Encode(2, LongRecord(counter, subtype));
    return t.DecodeRecord(2, b.data(), int(b.size()));
}

// Follows the Older() links rather than positions, so a comparison with an expected vector checks
// the links along with the order.
std::vector<int32_t> Counters(const CDeviceECUTracker& t) {
    std::vector<int32_t> c;
    for (auto* r = t.FirstItem(); r; r = r->Older())
        c.push_back(r->counter);
    return c;
}

TEST(DeviceECUTracker, KeepsNewestFirstWhateverTheArrivalOrder) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    for (int32_t c : {5, 1, 9, 3, 7, 2, 8})
        EXPECT_TRUE(Decode(t, c, 0));
    EXPECT_EQ(Counters(t), (std::vector<int32_t>{9, 8, 7, 5, 3, 2, 1}));
    // highest_counter follows the largest value decoded, while last_counter follows arrival: 8
    // came last although 9 is the newest.
    EXPECT_EQ(t.highest_counter, 9u);
    EXPECT_EQ(t.last_counter, 8u);
    ASSERT_NE(t.FindFromTail(3), nullptr);
    EXPECT_EQ(t.FindFromTail(3)->counter, 3);
    EXPECT_EQ(t.FindFromTail(4), nullptr);
    // The untyped overload takes a pointer to the counter. With 9 and 8 in front, counter 7 sits
    // at position 2.
    int32_t key = 7;
    EXPECT_EQ(t.FindFromTail(static_cast<const void*>(&key)), t.ItemAt(2));
}

TEST(DeviceECUTracker, DropsDuplicatesAndEmptySlots) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    EXPECT_TRUE(Decode(t, 10, 0));
    // The second record uses another subtype on purpose: had it replaced or merged into the first,
    // the subtype check at the end would show it.
    EXPECT_FALSE(Decode(t, 10, 1)); // known counter
    uint8_t empty[15];
    // An empty slot is encoded as a record whose counter is the marker value. It is refused as a
    // record, yet it passes through the counter bookkeeping before that.
    CDeviceECURecordCodec::EncodeEmpty(2, empty, 15);
    EXPECT_FALSE(t.DecodeRecord(2, empty, 15));
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.highest_counter, CDeviceECURecordCodec::kLongEmptyCounter); // the marker still counts
    EXPECT_EQ(t.last_counter, CDeviceECURecordCodec::kLongEmptyCounter);
    // A long record needs all 15 bytes, so one byte less is refused, and so is a format number the
    // decoder does not accept.
    EXPECT_FALSE(t.DecodeRecord(2, empty, 14));
    EXPECT_FALSE(t.DecodeRecord(7, empty, 15));
    EXPECT_EQ(t.FirstItem()->subtype, 0); // the duplicate changed nothing
}

TEST(DeviceECUTracker, NewestRecordTakesTheRotatingValuesOfItsPredecessors) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Decode(t, 100 + i, i));
    const CDeviceECUTItem* r103 = t.FindFromTail(103);
    ASSERT_NE(r103, nullptr);
    // Builds by hand what the tracker should have merged: 103 brings its own subtype-3 fields, and
    // each other group comes from the nearest older record that carried it.
    CDeviceECUTItem expect = LongRecord(103, 3);
    expect.CopySubtypeFields(LongRecord(100, 0), 0);
    expect.CopySubtypeFields(LongRecord(101, 1), 1);
    expect.CopySubtypeFields(LongRecord(102, 2), 2);
    EXPECT_TRUE(r103->SameValues(expect));
    // 101 saw only 100 before it.
    CDeviceECUTItem expect101 = LongRecord(101, 1);
    expect101.CopySubtypeFields(LongRecord(100, 0), 0);
    EXPECT_TRUE(t.FindFromTail(101)->SameValues(expect101));
}

TEST(DeviceECUTracker, LateRecordPushesItsValuesUpToTheNextOfItsSubtype) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    ASSERT_TRUE(Decode(t, 100, 0));
    ASSERT_TRUE(Decode(t, 101, 1));
    ASSERT_TRUE(Decode(t, 102, 2));
    ASSERT_TRUE(Decode(t, 103, 3));
    ASSERT_TRUE(Decode(t, 104, 2));
    // For counter 99 and subtype 2, fuel_press and starter_vol are both 99 % 2000 + 1 = 100, while
    // 102 carries 103, so the checks can tell which record a value came from.
    const CDeviceECUTItem late = LongRecord(99, 2);
    // 99 lands at the tail, so its values have to travel towards newer records, the opposite way
    // to the fill an in-order record gets from its predecessors.
    ASSERT_TRUE(Decode(t, 99, 2));
    // 100 and 101 take 99's subtype-2 values; 102 carries its own and stops the walk.
    EXPECT_EQ(t.FindFromTail(100)->fuel_press, late.fuel_press);
    EXPECT_EQ(t.FindFromTail(101)->starter_vol, late.starter_vol);
    EXPECT_EQ(t.FindFromTail(102)->fuel_press, LongRecord(102, 2).fuel_press);
    // 103 has no subtype-2 values of its own and must keep those it took from 102. A walk that ran
    // past 102 would overwrite them with the older ones from 99.
    EXPECT_EQ(t.FindFromTail(103)->fuel_press, LongRecord(102, 2).fuel_press);
    // The late record itself keeps only what it carried.
    EXPECT_EQ(t.FindFromTail(99)->radio_vol, 0);
}

// Records of one rotating run, arriving in the order given: the list ends as it does when they
// arrive in order, whichever of them came late (a lost answer asked for again after its
// successors, a later run through the dump filling a gap).
TEST(DeviceECUTracker, LateRecordsEndWithTheValuesOfAnInOrderArrival) {
    // Twelve counters starting at a multiple of four give three full rotations, as the subtype is
    // the counter modulo 4.
    constexpr int32_t kFirst = 100, kCount = 12;
    // The tracker lives on the heap, so its mutex stays at one address while the pointer is
    // returned. The guard is released on return, which lets the caller lock the tracker again.
    auto fill = [&](const std::vector<int32_t>& order) {
        auto t = std::make_unique<CDeviceECUTracker>();
        CMLockGuard lock(t->Mutex());
        for (int32_t c : order)
            EXPECT_TRUE(Decode(*t, c, c % 4));
        return t;
    };
    std::vector<int32_t> inOrder;
    for (int32_t c = kFirst; c < kFirst + kCount; ++c)
        inOrder.push_back(c);
    const auto reference = fill(inOrder);
    std::vector<int32_t> shuffled = inOrder;
    // A fixed seed makes the shuffled order the same on each run with one standard library, so a
    // failure can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const struct {
        const char* name;
        std::vector<int32_t> order;
    } kOrders[] = {
        {"one reply's pair late", {100, 101, 104, 105, 106, 107, 102, 103, 108, 109, 110, 111}},
        {"two pairs late, the newer first", {100, 101, 106, 107, 108, 109, 104, 105, 102, 103, 110, 111}},
        {"newest first", std::vector<int32_t>(inOrder.rbegin(), inOrder.rend())},
        {"shuffled", shuffled},
    };
    for (const auto& o : kOrders) {
        const auto t = fill(o.order);
        CMLockGuard lock(t->Mutex());
        CMLockGuard ref(reference->Mutex());
        // Equal counters are asserted first because the loop below dereferences each look-up,
        // which is null for a counter that is not listed.
        ASSERT_EQ(Counters(*t), Counters(*reference)) << o.name;
        for (int32_t c : inOrder)
            EXPECT_TRUE(t->FindFromTail(c)->SameValues(*reference->FindFromTail(c))) << o.name << ", counter " << c;
    }
}

TEST(DeviceECUTracker, NearestCarrierOfASubtypeWins) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    ASSERT_TRUE(Decode(t, 10, 1));
    ASSERT_TRUE(Decode(t, 11, 2));
    ASSERT_TRUE(Decode(t, 12, 1));
    ASSERT_TRUE(Decode(t, 13, 3));
    // Counters 10 and 12 both carry subtype 1, with currents 11 and 13. Counter 13 must show 13,
    // the value of the nearer one.
    EXPECT_EQ(t.FindFromTail(13)->current, LongRecord(12, 1).current);
}

TEST(DeviceECUTracker, ShortRecordsUseThePumpScaleAndDoNotBackFill) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    // The tracker has to hold the scale the record was encoded with, here 10 in place of the 5
    // that Clear restores. The pump value 12340 is a multiple of it and so comes back exactly.
    t.short_pump_scale = 10;
    CDeviceECUTItem r;
    r.counter = 7;
    r.pump_vol = 12340;
    r.radio_vol = 500;
    auto b = Encode(1, r, {10, false});
    // The short format is decoded from 14 bytes, so the last byte of the 15-byte buffer is left
    // out.
    ASSERT_TRUE(t.DecodeRecord(1, b.data(), 14));
    r.counter = 8;
    // Zero is a real reading in a short record. If it were treated as a gap, record 8 would take
    // the 500 of record 7.
    r.radio_vol = 0;
    b = Encode(1, r, {10, false});
    ASSERT_TRUE(t.DecodeRecord(1, b.data(), 14));
    EXPECT_EQ(t.FindFromTail(7)->pump_vol, 12340);
    EXPECT_EQ(t.FindFromTail(8)->radio_vol, 0);
}

TEST(DeviceECUTracker, VoltageScaleFlagComesFromSubtypeOne) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    CDeviceECUTItem r = LongRecord(1, 1);
    // The second scale member sets the voltage flag in the encoded record, and the tracker learns
    // it from these bytes rather than from a setting.
    auto b = Encode(2, r, {5, true});
    ASSERT_TRUE(t.DecodeRecord(2, b.data(), 15));
    EXPECT_EQ(t.voltage_scale_flag, 1);
    CDeviceECUTItem v = LongRecord(2, 0);
    v.radio_vol = 2500;
    // A subtype-0 record is encoded with the same flag but has to be decoded with the flag
    // remembered from the previous record, so the order of the two decodes matters.
    b = Encode(2, v, {5, true});
    ASSERT_TRUE(t.DecodeRecord(2, b.data(), 15));
    EXPECT_EQ(t.FindFromTail(2)->radio_vol, 2500);
}

TEST(DeviceECUTracker, MaximaGrowAndClearRestoresStartValues) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    CDeviceECUTItem r = LongRecord(1, 1);
    // A decoded record raises the maxima with headroom: current 200 gives 200 + 10 = 210 and
    // thrust 2000 gives 2000 + 5 = 2005.
    r.current = 200;
    r.thrust = 2000;
    ASSERT_TRUE(t.DecodeRecord(2, Encode(2, r).data(), 15));
    EXPECT_EQ(t.max_current, 210);
    EXPECT_EQ(t.max_thrust, 2005);
    EXPECT_EQ(t.min_thrust, 0);

    // Copies treat current and thrust differently: current 500 is taken as it is, while thrust
    // -100 lowers the minimum with its margin of 5 to -105. For max_rpm the larger of engine and
    // starter speed counts, here 130000.
    CDeviceECUTItem copy;
    copy.counter = 50;
    copy.current = 500;
    copy.thrust = -100;
    copy.engine_rpm = 120000;
    copy.starter_rpm = 130000;
    copy.oxygen_press = 99;
    ASSERT_TRUE(t.AddRecordCopy(copy, false));
    EXPECT_EQ(t.max_current, 500); // a copy raises it to its current, not + 10
    EXPECT_EQ(t.min_thrust, -105);
    EXPECT_EQ(t.max_rpm, 130000);
    EXPECT_EQ(t.max_oxygen_press, 99);

    // Both fields are moved off their start values first, so the checks after Clear show that it
    // resets settings as well as records and extremes.
    t.record_rate = 20;
    t.short_pump_scale = 10;
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.First(), nullptr);
    EXPECT_EQ(t.max_current, 60);
    EXPECT_EQ(t.max_thrust, 10);
    EXPECT_EQ(t.min_thrust, 0);
    EXPECT_EQ(t.max_rpm, 10000);
    EXPECT_EQ(t.max_oxygen_press, 40);
    EXPECT_EQ(t.record_rate, 2);
    EXPECT_EQ(t.short_pump_scale, 5);
    EXPECT_EQ(t.highest_counter, 0u);
    EXPECT_EQ(t.FindFromTail(50), nullptr);
}

TEST(DeviceECUTracker, RefusedCopiesAreCountedAndReportedAfterTwenty) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    CDeviceECUTItem r;
    r.counter = 1;
    ASSERT_TRUE(t.AddRecordCopy(r, false));
    // The result does not say whether a copy was listed: the first twenty refusals still return
    // true, and false starts with refusal 21.
    for (int i = 1; i <= 20; ++i)
        EXPECT_TRUE(t.AddRecordCopy(r, false)) << i;
    EXPECT_FALSE(t.AddRecordCopy(r, false));
    EXPECT_EQ(t.refused_duplicates, 21);
    EXPECT_EQ(t.Count(), 1);
    // 21 + 300 refusals would make 321, so the loop runs well past the point where the count must
    // stop at 255.
    for (int i = 0; i < 300; ++i)
        t.AddRecordCopy(r, false);
    EXPECT_EQ(t.refused_duplicates, 255); // stays refused instead of wrapping to "fine"
    EXPECT_FALSE(t.AddRecordCopy(r, false));
}

// The same list as plain CMList walks over nodes that hold copies of the records.
struct SReferenceNode : CMNode {
    explicit SReferenceNode(const CDeviceECUTItem& r) : record(r) {}
    CDeviceECUTItem record;
};
// The cast is valid because these tests put nothing but SReferenceNode objects into a reference
// list.
int32_t CounterOf(const CMNode* n) {
    return static_cast<const SReferenceNode*>(n)->record.counter;
}

// Supplies the two hooks CMList needs for searching and sorting: Match returns 0 for a hit, and
// Compare returns a positive value when the added node has the higher counter, which sorts the
// newest first.
class CReferenceList : public CMList {
  public:
    int Match(CMNode* n, const void* key) override {
        return CounterOf(n) == *static_cast<const int32_t*>(key) ? 0 : 1;
    }
    int Compare(CMNode* inList, CMNode* added) override {
        int32_t a = CounterOf(added), l = CounterOf(inList);
        // Comparing instead of subtracting keeps the sign right for counters far apart, where a
        // difference would overflow.
        return (a > l) - (a < l);
    }
};

std::vector<int32_t> Counters(const CMList& l) {
    std::vector<int32_t> c;
    for (CMNode* n = l.First(); n; n = n->Next())
        c.push_back(CounterOf(n));
    return c;
}

// Nodes of the two lists are different objects, so look-ups are compared by position. A null or
// unlisted node gives -1, which makes two failed look-ups agree.
int IndexOf(const CMList& l, const CMNode* node) {
    int i = 0;
    for (CMNode* n = l.First(); n; n = n->Next(), ++i)
        if (n == node)
            return i;
    return -1;
}

int IndexOf(const CDeviceECUTracker& t, const CDeviceECUTItem* record) {
    int i = 0;
    for (CDeviceECUTItem* r = t.FirstItem(); r; r = r->Older(), ++i)
        if (r == record)
            return i;
    return -1;
}

// Hazard: the counter index drifting from the list. Every mix of sorted inserts, front
// pushes (which may break the order) and unlinks must give the plain list's results.
TEST(DeviceECUTracker, IndexGivesThePlainListsResults) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        CDeviceECUTracker t;
        CReferenceList ref;
        CMLockGuard lock(t.Mutex());
        // Even rounds keep the list sorted. Odd rounds also push to the front, which can leave the
        // counters out of order and list one counter twice.
        const bool frontPushes = round % 2 == 1;
        for (int step = 0; step < 300; ++step) {
            CDeviceECUTItem r;
            // Only 200 counters, -100 to 99, are drawn over 300 steps, so known counters turn up
            // often.
            r.counter = int32_t(rng() % 200) - 100;
            // About one step in ten unlinks a record. That draw on an empty list, and a 1 in an
            // even round, fall through to the sorted insert.
            const int op = int(rng() % 10);
            if (op == 0 && t.Count() > 0) {
                int at = int(rng() % unsigned(t.Count()));
                ASSERT_TRUE(t.Unlink(t.At(at)));
                ref.Unlink(ref.At(at), true);
            } else if (op == 1 && frontPushes) {
                t.AddRecordCopy(r, true);
                ref.PushFront(new SReferenceNode(r));
            } else {
                // The tracker refuses a known counter by itself, but the plain list is not asked
                // to, so the test looks first and skips the insert there.
                bool known = ref.FindFromTail(&r.counter) != nullptr;
                t.AddRecordCopy(r, false);
                if (!known)
                    ref.InsertSorted(new SReferenceNode(r));
            }
            ASSERT_EQ(Counters(t), Counters(ref)) << "round " << round << " step " << step;
            for (int probes = 0; probes < 3 && t.Count() > 0; ++probes) {
                // Reaches one position past each end: with five records the first probe draws 0 to
                // 5 and the others -1 to 4, and both lists must answer null outside 0 to 4.
                int at = int(rng() % unsigned(t.Count() + 1)) - (probes == 0 ? 0 : 1);
                CDeviceECUTItem* mine = t.At(at);
                CMNode* plain = ref.At(at);
                ASSERT_EQ(mine == nullptr, plain == nullptr) << at;
                if (mine) {
                    ASSERT_EQ(mine->counter, CounterOf(plain));
                }
            }
            // The same position in both lists: the match nearest the tail.
            int32_t probe = int32_t(rng() % 200) - 100;
            ASSERT_EQ(IndexOf(t, t.FindFromTail(probe)), IndexOf(ref, ref.FindFromTail(&probe))) << probe;
        }
        if (!frontPushes) {
            auto c = Counters(t);
            // Read backwards, a newest-first list must ascend. This holds just for rounds without
            // front pushes.
            EXPECT_TRUE(std::is_sorted(c.rbegin(), c.rend()));
        }
    }
}

// Hazard: the ends (no search) and the middle (binary search) of the index disagreeing, and
// records moving in memory when the store grows past a block.
TEST(DeviceECUTracker, ArrivalOrdersGiveOneListAndRecordsStayPut) {
    constexpr int32_t kRecords = 10000; // more than two storage blocks
    const struct {
        const char* name;
        // Each function must yield every counter from 0 to kRecords - 1 once, or the count below
        // would fail. The interleaved order runs 9999, 0, 9998, 1 and so on. The stride 7919
        // shares no factor with 10000, so its multiples modulo 10000 do not repeat.
        int32_t (*counterOf)(int32_t i);
    } orders[] = {
        {"rising (download)", [](int32_t i) { return i; }},
        {"falling (newest first)", [](int32_t i) { return kRecords - 1 - i; }},
        {"two halves interleaved", [](int32_t i) { return i % 2 ? i / 2 : kRecords - 1 - i / 2; }},
        {"strided", [](int32_t i) { return int32_t((int64_t(i) * 7919) % kRecords); }},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        CDeviceECUTracker t;
        CMLockGuard lock(t.Mutex());
        // Kept while thousands of records are added after it; the later look-up must return this
        // same address.
        const CDeviceECUTItem* firstAdded = nullptr;
        for (int32_t i = 0; i < kRecords; ++i) {
            CDeviceECUTItem r;
            r.counter = o.counterOf(i);
            // Ties a value to the counter, so a look-up that lands on the wrong record shows up
            // even if the order is right.
            r.pump_vol = r.counter + 1;
            ASSERT_TRUE(t.AddRecordCopy(r, false));
            if (i == 0)
                firstAdded = t.FindFromTail(r.counter);
        }
        ASSERT_EQ(t.Count(), kRecords);
        ASSERT_EQ(t.FindFromTail(o.counterOf(0)), firstAdded);
        EXPECT_EQ(firstAdded->pump_vol, o.counterOf(0) + 1);
        for (int i = 0; i < kRecords; ++i) {
            ASSERT_EQ(t.At(i)->counter, kRecords - 1 - i) << i;
            ASSERT_EQ(t.FindFromTail(i)->pump_vol, i + 1);
        }
        int32_t want = 0;
        // Walks from the oldest record upwards, checking the Newer() links that the position
        // checks above do not use.
        for (const CDeviceECUTItem* r = t.LastItem(); r; r = r->Newer(), ++want)
            ASSERT_EQ(r->counter, want);
        EXPECT_EQ(want, kRecords);
        // The argument refers to a record inside this same list, so the add must cope with a
        // source it already owns.
        t.AddRecordCopy(*t.At(17), false);
        EXPECT_EQ(t.Count(), kRecords) << "a known counter is refused";
        EXPECT_EQ(t.refused_duplicates, 1);
        EXPECT_EQ(t.FindFromTail(kRecords), nullptr);
        EXPECT_EQ(t.FindFromTail(-1), nullptr);
    }
}

TEST(DeviceECUTracker, CopiesAndForeignRecordsBelongToNoList) {
    CDeviceECUTracker t, other;
    CMLockGuard lock(t.Mutex());
    CMLockGuard lockOther(other.Mutex());
    for (int32_t c : {1, 2, 3}) {
        CDeviceECUTItem r;
        r.counter = c;
        t.AddRecordCopy(r, false);
        other.AddRecordCopy(r, false);
    }
    // Copying a listed record takes its values but not its place, so the copy has no neighbours
    // even though the original has two.
    CDeviceECUTItem copy = *t.At(1);
    EXPECT_EQ(copy.counter, 2);
    EXPECT_EQ(copy.Newer(), nullptr);
    EXPECT_EQ(copy.Older(), nullptr);
    // Unlinking goes by the identity of the record, not by its counter: this copy and the other
    // list's record both have counter 2, which t does list.
    EXPECT_FALSE(t.Unlink(&copy));
    EXPECT_FALSE(t.Unlink(other.At(1))) << "a record of another list";
    EXPECT_FALSE(t.Unlink(nullptr));
    // The pointer is read again after the unlink, so the record's memory must outlive its place in
    // the list.
    CDeviceECUTItem* gone = t.At(1);
    ASSERT_TRUE(t.Unlink(gone));
    EXPECT_EQ(gone->Older(), nullptr) << "an unlinked record has no neighbours";
    EXPECT_FALSE(t.Unlink(gone));
    EXPECT_EQ(Counters(t), (std::vector<int32_t>{3, 1}));
    // With the middle record gone, the two that remain must have become direct neighbours in both
    // directions.
    EXPECT_EQ(t.First()->Older(), t.Last());
    EXPECT_EQ(t.Last()->Newer(), t.First());
    EXPECT_EQ(t.First()->Newer(), nullptr);
    EXPECT_EQ(t.Last()->Older(), nullptr);
    EXPECT_EQ(t.At(-1), nullptr);
    EXPECT_EQ(t.At(2), nullptr);
}

// Hazard: a view keeping figures drawn from a list that changed under it. Every change moves
// the revision on; look-ups, walks and refused copies do not.
TEST(DeviceECUTracker, RevisionMovesWithEveryChangeOnly) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    CDeviceECUTItem r;
    uint64_t seen = t.Revision();
    // Compares with the last revision seen and then remembers the current one, so each call
    // answers for the steps since the previous call and must be made exactly once per check.
    auto changed = [&] {
        const bool moved = t.Revision() != seen;
        seen = t.Revision();
        return moved;
    };
    for (int32_t c : {5, 9, 1, 7}) { // newest, then behind the tail, then in between
        r.counter = c;
        ASSERT_TRUE(t.AddRecordCopy(r, false));
        EXPECT_TRUE(changed()) << c;
    }
    r.counter = 7;
    t.AddRecordCopy(r, false);
    EXPECT_FALSE(changed()) << "a refused duplicate";
    t.At(2);
    t.FindFromTail(5);
    for (auto* i = t.FirstItem(); i; i = i->Older()) {
    }
    EXPECT_FALSE(changed()) << "look-ups and walks";
    r.counter = 3;
    t.AddRecordCopy(r, true);
    EXPECT_TRUE(changed()) << "a copy at the front";
    ASSERT_TRUE(t.Unlink(t.At(1)));
    EXPECT_TRUE(changed()) << "an unlinked record";
    t.Clear();
    EXPECT_TRUE(changed()) << "a cleared list";
}

// Swapping two lists moves every record with its fields: walks, look-ups and unlinking work on
// the list a record is in now, and both lists look changed to a view.
TEST(DeviceECUTracker, SwapExchangesRecordsFieldsAndOwnership) {
    CDeviceECUTracker a, b;
    for (int32_t c : {10, 11, 12})
        ASSERT_TRUE(Decode(a, c, 1));
    CDeviceECUTItem copy;
    copy.counter = 500;
    // 990 raises b's maximum far above what counters 10 to 12, with currents 11 to 13, give a, so
    // the two extremes can be told apart after the swap.
    copy.current = 990;
    ASSERT_TRUE(b.AddRecordCopy(copy, false));
    b.record_rate = 20;
    const int aRate = a.record_rate, aMaxCurrent = a.max_current, bMaxCurrent = b.max_current;
    const uint64_t aRevision = a.Revision(), bRevision = b.Revision();
    CDeviceECUTItem* moved = a.FindFromTail(11);
    ASSERT_NE(moved, nullptr);

    a.Swap(b);
    EXPECT_EQ(Counters(a), std::vector<int32_t>{500});
    EXPECT_EQ(Counters(b), (std::vector<int32_t>{12, 11, 10}));
    EXPECT_EQ(a.record_rate, 20);
    EXPECT_EQ(b.record_rate, aRate);
    EXPECT_EQ(a.max_current, bMaxCurrent);
    EXPECT_EQ(b.max_current, aMaxCurrent);
    // Each tracker must end above its own earlier revision. Simply exchanging the two numbers
    // could not achieve that for both, and a view of one of them would miss the change.
    EXPECT_GT(a.Revision(), aRevision);
    EXPECT_GT(b.Revision(), bRevision);
    // The record did not move in memory; it now walks and unlinks in b.
    EXPECT_EQ(b.FindFromTail(11), moved);
    ASSERT_NE(moved->Newer(), nullptr);
    EXPECT_EQ(moved->Newer()->counter, 12);
    // Ownership has moved with the record: a must refuse it although it listed it before the swap.
    EXPECT_FALSE(a.Unlink(moved));
    EXPECT_TRUE(b.Unlink(moved));
    EXPECT_EQ(Counters(b), (std::vector<int32_t>{12, 10}));
    // New records go in at their place in either list.
    ASSERT_TRUE(Decode(a, 499, 1));
    EXPECT_EQ(Counters(a), (std::vector<int32_t>{500, 499}));
}

TEST(DeviceECUTracker, ExtremeCountersSortWithoutOverflow) {
    CDeviceECUTracker t;
    CMLockGuard lock(t.Mutex());
    for (int32_t c : {0, INT32_MIN, INT32_MAX, -1, 1}) {
        CDeviceECUTItem r;
        r.counter = c;
        // The largest value leaves no room for the thrust margin of 5, so the maximum has to stop
        // at INT32_MAX instead of wrapping to a negative number.
        r.thrust = INT32_MAX;
        r.current = INT32_MAX;
        ASSERT_TRUE(t.AddRecordCopy(r, false));
    }
    EXPECT_EQ(Counters(t), (std::vector<int32_t>{INT32_MAX, 1, 0, -1, INT32_MIN}));
    EXPECT_EQ(t.max_thrust, INT32_MAX);
}

// Hazard: the log thread inserting while the UI thread walks the list; both hold the lock.
TEST(DeviceECUTracker, DecodingAndWalkingFromTwoThreads) {
    CDeviceECUTracker t;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int32_t c = 0; c < 2000; ++c) {
            // Encoding works on local data alone, so it stays outside the lock and the lock covers
            // just the decode.
            auto b = Encode(3, LongRecord(c, c % 4));
            CMLockGuard lock(t.Mutex());
            t.DecodeRecord(3, b.data(), 15);
        }
        done = true;
    });
    long walked = 0;
    while (!done) {
        {
            // The lock spans the whole walk, because an insert between two Older() steps would
            // change the list under the reader. The inner scope releases it before the pause.
            CMLockGuard lock(t.Mutex());
            for (auto* r = t.FirstItem(); r; r = r->Older())
                walked += r->counter >= 0;
        }
        // The lock is not fair: without a pause between walks the writer can starve for minutes
        // on a slow (sanitized) build.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Joining comes before the final count, so all 2000 inserts are finished, and a std::thread
    // must not be destroyed while still joinable.
    writer.join();
    CMLockGuard lock(t.Mutex());
    EXPECT_EQ(t.Count(), 2000);
    EXPECT_GE(walked, 0);
}

} // namespace

namespace {

// Runs of records filled in storage blocks, as a loader fills them.
std::vector<CDeviceECUTracker::FBlock> FilledBlocks(const CDeviceECUTracker& t, const std::vector<int32_t>& counters,
                                                    std::vector<const CDeviceECUTItem*>* where = nullptr) {
    std::vector<CDeviceECUTracker::FBlock> blocks;
    for (size_t i = 0; i < counters.size(); ++i) {
        // Starts a block at each multiple of the block size, so the last one may be part-full and
        // an empty run yields no block at all.
        if (i % CDeviceECUTracker::kBlockRecords == 0)
            blocks.push_back(t.NewBlock());
        // The addresses stored in where must stay valid while the vector of blocks grows and after
        // the blocks are handed over, as the caller reads through them later.
        CDeviceECUTItem& r = blocks.back()[i % CDeviceECUTracker::kBlockRecords];
        r.counter = counters[i];
        r.current = 1000 + counters[i]; // every record its own values, to see which one stays
        r.thrust = -counters[i];
        if (where)
            where->push_back(&r);
    }
    return blocks;
}

// The end is left out: Range(8990, 9010) gives 8990 to 9009, twenty counters.
std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t c = from; c < to; ++c)
        v.push_back(c);
    return v;
}

} // namespace

// Blocks handed over list their records as copies added one by one would: same order, same
// refused duplicates (the first of a counter stays), same scale values, the same extremes. The
// records are listed where they were filled, and the slots a part-full block leaves take later
// records.
TEST(DeviceECUTracker, AppendedBlocksListAsCopiesAddedOneByOne) {
    struct SCase {
        const char* name;
        // Each inner list is one AppendBlocks call. For {1, 2, 3}, {3, 4}, {2, 5, 5} the calls
        // take 3, 1 and 1 records and refuse 0, 1 and 2, leaving 5, 4, 3, 2, 1.
        std::vector<std::vector<int32_t>> runs;
    } cases[] = {
        {"in order, each run newer than all", {{1, 2, 3}, {4, 5}}},
        {"a run older than the list", {{10, 11}, {1, 2}}},
        {"overlapping runs and repeated counters", {{1, 2, 3}, {3, 4}, {2, 5, 5}}},
        {"a run out of order", {{5, 1, 3}, {2, 4}}},
        {"runs longer than a block", {Range(0, 5000), Range(5000, 9000), Range(8990, 9010)}},
        {"an empty run", {{}, {7}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDeviceECUTracker appended, copied;
        CMLockGuard l1(appended.Mutex());
        CMLockGuard l2(copied.Mutex());
        // Both gather over all the runs of a case: listed is filled by AppendBlocks, expected from
        // the copies that were really taken, so refused records must not count in either.
        CRecordExtremes listed, expected;
        for (const std::vector<int32_t>& run : c.runs) {
            std::vector<const CDeviceECUTItem*> where;
            std::vector<CDeviceECUTracker::FBlock> blocks = FilledBlocks(appended, run, &where);
            // Covers the whole run including records that will be refused, unlike listed. The
            // ascending flag is strict, so a repeated counter such as 5, 5 clears it, while an
            // empty run leaves it true.
            CRecordExtremes runExtremes;
            bool ascending = true;
            for (size_t i = 0; i < run.size(); ++i) {
                runExtremes.Add(*where[i]);
                ascending = ascending && (i == 0 || run[i] > run[i - 1]);
            }
            int taken = 0;
            for (const CDeviceECUTItem* r : where) {
                // Whether a copy was taken is read from the count, because AddRecordCopy also
                // returns true for the first twenty duplicates it refuses.
                const int before = copied.Count();
                copied.AddRecordCopy(*r, false);
                if (copied.Count() > before) {
                    ++taken;
                    expected.Add(*r);
                }
            }
            // The blocks pass to the tracker and the vector comes back empty. The return value
            // counts the records listed, not those handed in.
            EXPECT_EQ(appended.AppendBlocks(blocks, int(run.size()), ascending, runExtremes, &listed), taken);
            EXPECT_TRUE(blocks.empty());
            int inPlace = 0; // records listed where they were filled, not copied
            for (const CDeviceECUTItem* r : where)
                inPlace += appended.FindFromTail(r->counter) == r ? 1 : 0;
            EXPECT_EQ(inPlace, taken);
        }
        EXPECT_EQ(Counters(appended), Counters(copied));
        for (int i = 0; i < copied.Count(); ++i)
            ASSERT_TRUE(appended.At(i)->SameValues(*copied.At(i))) << i;
        EXPECT_EQ(appended.refused_duplicates, copied.refused_duplicates);
        EXPECT_EQ(appended.max_current, copied.max_current);
        EXPECT_EQ(appended.max_thrust, copied.max_thrust);
        EXPECT_EQ(appended.min_thrust, copied.min_thrust);
        EXPECT_EQ(listed.Empty(), expected.Empty());
        EXPECT_TRUE(listed.Lowest().SameValues(expected.Lowest()));
        EXPECT_TRUE(listed.Highest().SameValues(expected.Highest()));
        // Later records go in as before, into slots left free.
        CDeviceECUTItem later;
        // Higher than any counter in the cases, so the record goes to the front, and the link from
        // it to the next one joins a single add to the appended blocks.
        later.counter = 100000;
        ASSERT_TRUE(appended.AddRecordCopy(later, false));
        ASSERT_TRUE(copied.AddRecordCopy(later, false));
        EXPECT_EQ(Counters(appended), Counters(copied));
        EXPECT_EQ(appended.First()->Older(), appended.At(1));
    }
}
