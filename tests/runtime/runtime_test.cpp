/*
 * Pins down the edge behaviour of the runtime primitives: delays, semaphore, mutex, thread, list,
 * byte buffer and bit streams. Each test builds its own objects, so none depends on another having
 * run. The blocking calls are tested with a helper thread, a short DelayMs that gives one side
 * time to block, and a join before the final result is read. The list tests go through a small
 * subclass that supplies the matching and ordering.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/DelayMs.h"
#include "runtime/MBitStream.h"
#include "runtime/MBuffer.h"
#include "runtime/MList.h"
#include "runtime/MMutex.h"
#include "runtime/MSemaphore.h"
#include "runtime/MThread.h"

TEST(DelayMs, NeverReturnsEarly) {
    EXPECT_GE(DelayMs(0), 0u);
    for (uint32_t ms : {1u, 7u, 20u})
        EXPECT_GE(DelayMs(ms), ms);
}

TEST(Semaphore, WaitReleaseAndCreateRules) {
    CMSemaphore s;
    EXPECT_FALSE(s.Wait(0)) << "no handle yet";
    EXPECT_FALSE(s.Release());
    ASSERT_TRUE(s.Create(0));
    // The refused call must leave the existing semaphore alone: had it set the count to 5, the
    // Wait(0) below would succeed.
    EXPECT_FALSE(s.Create(5)) << "re-creation is refused";
    EXPECT_FALSE(s.Wait(0)) << "count stayed 0";
    std::thread t([&] { DelayMs(20); s.Release(); });
    EXPECT_TRUE(s.Wait(-1));
    t.join();
    EXPECT_TRUE(s.Close());
    EXPECT_FALSE(s.Close());
}

TEST(Semaphore, CloseWakesBlockedWaiter) {
    CMSemaphore s;
    ASSERT_TRUE(s.Create(0));
    std::atomic<int> result{-1};
    // A waiter woken by Close gets false, so a caller can tell shutdown from a real Release.
    std::thread t([&] { result = s.Wait(-1) ? 1 : 0; });
    DelayMs(20);
    s.Close();
    t.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(Mutex, ExtraUnlockLetsTwoLocksPass) {
    CMMutex m;
    // Unlocking a free mutex is counted, not ignored: 1 free pass becomes 2, both Locks below use
    // them up, and the third blocks until the next Unlock.
    EXPECT_TRUE(m.Unlock());
    EXPECT_TRUE(m.Lock());
    EXPECT_TRUE(m.Lock());
    std::atomic<bool> third{false};
    std::thread t([&] { third = m.Lock(); });
    DelayMs(30);
    EXPECT_FALSE(third.load()) << "the third Lock blocks";
    m.Unlock();
    t.join();
    EXPECT_TRUE(third.load());
}

TEST(Thread, StartStopRules) {
    CMThread th;
    std::atomic<int> runs{0};
    auto body = [](void* c) { ++*static_cast<std::atomic<int>*>(c); };
    EXPECT_FALSE(th.Stop());
    EXPECT_TRUE(th.Start(body, &runs));
    // The body may already have returned by now, so the refusal must hold until Stop is called,
    // not just while the body runs.
    EXPECT_FALSE(th.Start(body, &runs));
    while (!th.HasFinished())
        DelayMs(1);
    EXPECT_TRUE(th.Stop()) << "a thread that returned by itself still stops";
    EXPECT_TRUE(th.Start(body, &runs));
    // Stop has to wait for the body to finish, otherwise the count of 2 below could still be 1.
    EXPECT_TRUE(th.Stop());
    EXPECT_EQ(runs.load(), 2);
}

TEST(Thread, CarriesItsNameCutToTheSystemLimit) {
    // The system refuses a name past 15 characters outright: a long one is cut, not lost.
    struct SCase {
        const char* given;
        const char* shown;
    };
    for (const SCase& c : {SCase{"jv-status", "jv-status"}, SCase{"jv-a-name-much-too-long", "jv-a-name-much-"}}) {
        CMThread th;
        std::string seen;
        auto body = [](void* out) {
            char name[32] = {};
            ::pthread_getname_np(::pthread_self(), name, sizeof name);
            *static_cast<std::string*>(out) = name;
        };
        ASSERT_TRUE(th.Start(body, &seen, c.given));
        // Stop also orders the memory accesses: the thread writes seen, which may only be read
        // once Stop has returned.
        EXPECT_TRUE(th.Stop());
        EXPECT_EQ(seen, c.shown);
    }
}

TEST(DelayMsWhile, EndsWhenFlagClears) {
    std::atomic<bool> running{true};
    std::thread t([&] { DelayMs(20); running = false; });
    // Ten minutes is far beyond the 20 ms after which the flag clears, so false means the wait was
    // cut short, and true that it ran its full time.
    EXPECT_FALSE(DelayMsWhile(600000, running));
    t.join();
}

// The run flag is waited on instead of looked at: clearing it must end a long wait, and a set
// flag must never cut a wait short.
TEST(DelayMsWhile, RunFlagEndsTheWaitWhenClearedAndOnlyThen) {
    CMRunFlag running(true);
    const uint64_t start = TickMs();
    EXPECT_TRUE(DelayMsWhile(30, running));
    EXPECT_GE(TickMs() - start, 30u);

    std::thread t([&] {
        DelayMs(20);
        running = false;
    });
    EXPECT_FALSE(DelayMsWhile(600000, running));
    t.join();
    EXPECT_FALSE(DelayMsWhile(600000, running)) << "an already cleared flag does not wait";
    // exchange hands back the old value, false, and sets the flag again, so the same object can be
    // waited on once more.
    EXPECT_FALSE(running.exchange(true));
    EXPECT_TRUE(DelayMsWhile(0, running));
}

TEST(DelayMsWhile, RunFlagWakesEveryWaiter) {
    CMRunFlag running(true);
    std::atomic<int> ended{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] { ended += DelayMsWhile(600000, running) ? 0 : 1; });
    DelayMs(20);
    running.store(false);
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(ended.load(), 4);
}

namespace {
struct IntNode : CMNode {
    explicit IntNode(int v) : value(v) {}
    int value;
};
struct IntList : CMList {
    int cmp = 0; // fixed Compare result; 99 = compare values, largest first
    // Zero means a match, as with memcmp, hence the != here.
    int Match(CMNode* n, const void* key) override { return static_cast<IntNode*>(n)->value != *static_cast<const int*>(key); }
    int Compare(CMNode* in, CMNode* nn) override {
        if (cmp != 99)
            return cmp;
        // The first argument is the node already in the list, the second the new one. A negative
        // result puts the new node behind: 7 against 9 gives -2 and goes after it, 7 against 5
        // gives 2 and goes before it.
        return static_cast<IntNode*>(nn)->value - static_cast<IntNode*>(in)->value;
    }
    std::vector<int> Values() {
        std::vector<int> v;
        for (CMNode* n = First(); n; n = n->Next())
            v.push_back(static_cast<IntNode*>(n)->value);
        return v;
    }
};
} // namespace

TEST(List, InsertSortedAndIndexRules) {
    IntList l;
    EXPECT_EQ(l.At(0), nullptr);
    l.cmp = 0;
    l.InsertSorted(new IntNode(1));
    l.InsertSorted(new IntNode(2));
    EXPECT_EQ(l.Values(), (std::vector<int>{2, 1})) << "Compare 0 acts as PushFront";
    l.cmp = -1;
    l.InsertSorted(new IntNode(3));
    EXPECT_EQ(l.Values(), (std::vector<int>{2, 1, 3})) << "Compare -1 acts as PushBack";
    EXPECT_EQ(l.At(3), nullptr);
    l.Clear();
    l.cmp = 99;
    for (int v : {5, 9, 1, 5, 7})
        l.InsertSorted(new IntNode(v));
    EXPECT_EQ(l.Values(), (std::vector<int>{9, 7, 5, 5, 1}));
    // PushBack ignores the sort order, which leaves a 9 at both ends for the search to choose
    // between.
    l.PushBack(new IntNode(9));
    int key = 9;
    EXPECT_EQ(l.FindFromTail(&key), l.Last()) << "the match nearer the tail wins";
}

TEST(List, UnlinkOnlyElementWithoutDelete) {
    IntList l;
    auto* n = new IntNode(4);
    l.PushBack(n);
    // With false the node stays the caller's, so the test deletes it itself.
    EXPECT_TRUE(l.Unlink(n, false));
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.First(), nullptr);
    EXPECT_EQ(l.Last(), nullptr);
    EXPECT_EQ(n->Next(), nullptr);
    delete n;
}

TEST(Buffer, AppendAndReadCursor) {
    CMBuffer b;
    EXPECT_EQ(b.ReadBytes(4), nullptr);
    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    b.Append(bytes, 10);
    EXPECT_EQ(b.Length(), 10);
    EXPECT_EQ(b.Capacity(), 74);
    EXPECT_EQ(b.ReadBytes(4)[0], 0);
    EXPECT_EQ(b.ReadBytes(4)[0], 4);
    // Only 2 bytes remain for this request of 4: the pointer is still returned, but the cursor
    // stops at 10, not 12, so the caller must check how much was really there.
    EXPECT_EQ(b.ReadBytes(4)[0], 8);
    EXPECT_EQ(b.ReadCursor(), 10);
}

TEST(BitStream, ReadsLsbFirst) {
    const uint8_t a[] = {0xB5, 0x01};
    CMBitStream s(a, 2);
    EXPECT_EQ(s.ReadBits(3), 5u);
    // Crosses a byte boundary: the upper five bits of 0xB5 (10110, 22) come first, then the low
    // bit of 0x01 lands at bit 5, giving 22 + 32 = 54 = 0x36.
    EXPECT_EQ(s.ReadBits(6), 0x36u);
    EXPECT_EQ(s.ReadBits(7), 0u);
    const uint8_t b[] = {1, 2, 3};
    CMBitStream t(b, 3);
    EXPECT_EQ(t.ReadBits(0), 0u);
    EXPECT_EQ(t.BitPosition(), 0u);
    // The first byte is the least significant: 1 + 2 * 256 + 3 * 65536 = 197121.
    EXPECT_EQ(t.ReadBits(24), 197121u);
    uint8_t page[31] = {};
    CMBitStream p(page, 31);
    p.ReadBits(50);
    EXPECT_EQ(p.ByteIndex(), 6);
    EXPECT_EQ(p.BitsLeft(), 6) << "6 bytes and 2 bits consumed";
    EXPECT_EQ(p.ReadBits(255), 0u);
    EXPECT_EQ(p.ReadBits(8), 0u) << "past the end reads zero";
}

TEST(BitWriter, InvertsTheReader) {
    // The fields take 106 of the buffer's 128 bits. The 32-bit one starts at bit 17 and so touches
    // five bytes; the 50-bit one is wider than its value, and the 99 after it shows that both
    // sides advanced by the full width.
    const struct { uint8_t width; uint32_t value; } fields[] = {{3, 5}, {13, 4097}, {1, 1}, {32, 0xDEADBEEF}, {50, 0}, {7, 99}};
    uint8_t buf[16];
    CMBitWriter w(buf, sizeof buf);
    for (auto& f : fields)
        w.WriteBits(f.width, f.value);
    CMBitStream r(buf, sizeof buf);
    for (auto& f : fields)
        EXPECT_EQ(r.ReadBits(f.width), f.value) << int(f.width);
}
