// The fault source is reproducible from its seed and fires what its rates and limits say.
#include "sim/SimFaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string Pattern(CSimFaults& faults, int exchanges) {
    std::string out;
    for (int i = 0; i < exchanges; ++i) {
        const SSimFaultDecision d = faults.NextExchange();
        out += d.drop ? 'D' : d.corrupt ? 'C' : d.split ? 'S' : d.resend ? 'R' : d.busy ? 'B' : '.';
    }
    return out;
}

SSimFaultOptions Mixed(uint32_t seed) {
    SSimFaultOptions o;
    o.seed = seed;
    o.dropPercent = 10;
    o.corruptPercent = 10;
    o.splitPercent = 10;
    o.busyPercent = 10;
    o.resendPercent = 10;
    return o;
}
} // namespace

TEST(SimFaults, SameSeedSameFaultsWhateverElseIsDrawn) {
    CSimFaults a, b, c;
    a.SetOptions(Mixed(42));
    b.SetOptions(Mixed(42));
    c.SetOptions(Mixed(43));
    // Loader block losses come from a stream of their own and must not shift the exchanges.
    for (int i = 0; i < 17; ++i)
        b.LoseBlock();
    const std::string pa = Pattern(a, 300);
    EXPECT_EQ(pa, Pattern(b, 300));
    EXPECT_NE(pa, Pattern(c, 300));
    EXPECT_NE(pa.find_first_not_of('.'), std::string::npos);

    a.SetOptions(Mixed(42)); // reseeding starts the same sequence again
    EXPECT_EQ(Pattern(a, 300), pa);
}

TEST(SimFaults, RatesOfNoneAndAll) {
    struct Case {
        const char* name;
        SSimFaultOptions options;
        char expected;
    };
    SSimFaultOptions none;
    SSimFaultOptions drop;
    drop.dropPercent = 100;
    drop.corruptPercent = 100; // the drop wins: one fault per answer
    SSimFaultOptions busy;
    busy.busyPercent = 100;
    busy.busyAnswers = 4;
    const Case cases[] = {{"none", none, '.'}, {"drop", drop, 'D'}, {"busy", busy, 'B'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSimFaults f;
        f.SetOptions(c.options);
        EXPECT_EQ(Pattern(f, 50), std::string(50, c.expected));
    }
    CSimFaults f;
    f.SetOptions(busy);
    EXPECT_EQ(f.NextExchange().busy, 4);
}

TEST(SimFaults, DisconnectAfterExchangesFiresOnce) {
    CSimFaults f;
    SSimFaultOptions o;
    o.disconnectAfterExchanges = 3;
    f.SetOptions(o);
    std::vector<bool> fired;
    for (int i = 0; i < 6; ++i) {
        f.NextExchange();
        fired.push_back(f.TakeDisconnect());
    }
    EXPECT_EQ(fired, (std::vector<bool>{false, false, true, false, false, false}));
    f.Arm(); // re-armed: counts again from zero
    for (int i = 0; i < 3; ++i)
        f.NextExchange();
    EXPECT_TRUE(f.TakeDisconnect());
    EXPECT_EQ(f.Exchanges(), 3u);
}
