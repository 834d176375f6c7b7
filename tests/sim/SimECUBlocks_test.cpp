/*
 * Checks that the status, thrust, parameter and name blocks served by the simulated controller
 * decode, with the client's own codecs, to the values in its snapshot. OptionsFor turns a Config
 * into a controller, RunUp optionally brings it to state 5, and the two AsClient helpers fetch its
 * blocks. A flat controller gives two 32-byte images for each set; a paged one gives numbered
 * pages that are collected until the set is complete. The comparison relies on the model not
 * advancing between the reads and the snapshot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "SimECUTestUtil.h"
#include "ecu/ECUParamCodec.h"
#include "ecu/ECUStatusCodec.h"

namespace {

// Wire resolution of the fields that travel scaled (the coarser of the two generations);
// every other field must come back exactly.
const std::map<std::string, double> kResolution = {
    {"engine_rpm", 10},      {"propeller_rpm", 20},      {"pump_vol", 1},       {"pump_limit_vol", 0.01},
    {"aux_value", 10},       {"engine_vol", 0.1},        {"radio_vol", 0.1},    {"current", 0.1},
    {"rc_input1", 10},       {"rc_input2", 10},          {"pressure", 10},      {"pump_rpm", 10},
    {"starter_rpm", 10},     {"ignition_pump_rpm", 100}, {"fuel_press", 0.001}, {"combustion_press", 0.002},
    {"alternator_vol", 0.1}, {"dcdc_vol", 0.1},          {"dcdc_current", 0.1}, {"ac_vol", 0.1},
};

// A listed field may be off by one full wire unit, which covers truncation as well as rounding;
// the factor and the small addend absorb floating-point noise. For engine_rpm the limit is about
// 10.01, and for an unlisted field 0.000001, so whole numbers must match exactly.
double Tolerance(const char* name) {
    const auto it = kResolution.find(name);
    return (it == kResolution.end() ? 0.0 : it->second) * 1.001 + 1e-6;
}

// flatVersion has an effect on the checks only when flat is set; the paged rows just fill the
// slot.
struct Config {
    const char* name;
    bool flat;
    int flatVersion;
    bool pumpDouble;
    bool allGroups;
    bool running;
};

SSimECUOptions OptionsFor(const Config& c) {
    SSimECUOptions o;
    o.flat = c.flat;
    o.flat_version = c.flatVersion;
    o.pump_double = c.pumpDouble;
    // 700 records do not fit one unit of 512, so the space is rounded up to 1024, the figure the
    // status test expects.
    o.preload = 700; // announces two 512-record units
    if (c.allGroups) {
        o.ignition_pump = o.generator = o.alternator = o.output_shaft = o.can = true;
        o.high_altitude_run = o.high_altitude_start = o.oxygen_start = o.acdc = o.lubrication = true;
        o.low_voltage = o.pump_limit = true;
        // The error is present before any start, so a stopped controller still shows 13 while a
        // running one shows 0.
        o.error = 13;
    } else {
        // The bare case clears these groups explicitly instead of leaving them at their defaults.
        o.tcu = o.starter = o.brushless_pump = o.pump_curve = false;
    }
    return o;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure ends only
// RunUp; the calling test continues with its own checks.
void RunUp(CSimECU& ecu) {
    Control(ecu, 3, 3, 400);
    ASSERT_TRUE(AdvanceUntil(
        ecu, [](const SSimECUSnapshot& s) { return s.status.engine_state == 5; }, 60000));
    ecu.Advance(4000);
    // Sent to every running configuration, with or without a generator, so the result is not
    // checked.
    Write(ecu, 1, {2, 17, 1, 0}); // generator output on
}

// Reads the status as the client does and decodes it with the client's decoders.
SECUStatus ReadStatusAsClient(CSimECU& ecu, bool flat, bool pumpDouble, SECUStatusSignals& signals) {
    SECUStatus decoded;
    if (flat) {
        // The flat status is split over registers 1 and 4, and the decoder needs both halves
        // together.
        const auto a = Read(ecu, 1), b = Read(ecu, 4);
        EXPECT_EQ(a.size(), 32u);
        EXPECT_EQ(b.size(), 32u);
        // EXPECT_EQ does not stop the function, so this guard keeps the decoder from reading past
        // a short block.
        if (a.size() == 32 && b.size() == 32) {
            CECUStatusCodec::DecodeFlat(a.data(), b.data(), pumpDouble, decoded, signals);
        }
        return decoded;
    }
    // The request makes the set start again at page 1.
    EXPECT_TRUE(Write(ecu, 1, {0xFF, 0x29}));
    unsigned mask = 0, expected = 0;
    // The header has three bits for the page count, so a set has at most 7 pages and 16 reads
    // cover it twice.
    for (int i = 0; i < 16; ++i) {
        const auto page = Read(ecu, 1);
        if (page.size() != 32)
            break;
        // The low three bits hold the page count and the next three the page number, counted from
        // 1. A header of 0x13 means page 2 of 3; it sets bit 1 of the mask, and the set is
        // complete when the mask reaches 7.
        const uint8_t n = page[0] & 7, t = (page[0] >> 3) & 7;
        expected = (1u << n) - 1;
        // Page number 0 would make the shift below negative, and a number above n would set a bit
        // that expected never has.
        if (t >= 1 && t <= n) {
            mask |= 1u << (t - 1);
            CECUStatusCodec::DecodePage(t, page.data() + 1, decoded, signals);
        }
        if (mask == expected)
            break;
    }
    EXPECT_EQ(mask, expected) << "the page set must complete";
    return decoded;
}

class StatusBlocks : public ::testing::TestWithParam<Config> {};

TEST_P(StatusBlocks, DecodeBackFieldByField) {
    const Config& c = GetParam();
    CSimECU ecu(OptionsFor(c));
    if (c.running)
        RunUp(ecu);
    SECUStatusSignals signals;
    const SECUStatus got = ReadStatusAsClient(ecu, c.flat, c.pumpDouble, signals);
    const SSimECUSnapshot snap = ecu.Snapshot();
    // Walking the field table means a new status field is compared without a change here, but one
    // that travels scaled also needs an entry in kResolution.
    for (const SECUStatusField& f : SECUStatus::Fields())
        EXPECT_NEAR(f.get(got), f.get(snap.status), Tolerance(f.name)) << f.name;
    EXPECT_FALSE(signals.ParamsChanged());

    // The values the views rely on are really there, not just equal defaults.
    EXPECT_EQ(got.record_space, 1024u);
    EXPECT_EQ(got.log_format, 2);
    if (c.running) {
        EXPECT_EQ(got.engine_state, 5);
        EXPECT_GT(got.engine_rpm, 30000u);
        EXPECT_GT(got.temperature, 300);
    }
    if (c.allGroups) {
        EXPECT_EQ(got.error_code, c.running ? 0 : 13) << "a start acknowledges the error";
        EXPECT_EQ(got.low_voltage, 1);
        EXPECT_EQ(got.pump_limit, 1);
    }

    const auto block = Read(ecu, 5, 6);
    ASSERT_EQ(block.size(), 6u);
    SECUThrust thrust;
    EXPECT_TRUE(CECUStatusCodec::DecodeThrust(block.data(), thrust));
    // Thrust and the first auxiliary value travel in steps of 0.01, the second auxiliary value in
    // steps of 0.1; each limit is one step plus a little.
    EXPECT_NEAR(thrust.thrust, snap.thrust.thrust, 0.0101);
    EXPECT_NEAR(thrust.thrust_aux1, snap.thrust.thrust_aux1, 0.0101);
    EXPECT_NEAR(thrust.thrust_aux2, snap.thrust.thrust_aux2, 0.101);
    EXPECT_EQ(thrust.thrust_flags, snap.thrust.thrust_flags);
    if (c.running) {
        EXPECT_GT(thrust.thrust, 0.5f);
    }
}

// Shared by both suites. ParameterBlocks does not look at the running flag, so the first two rows
// are the same case for it.
const Config kConfigs[] = {
    {"PagedAllGroupsStopped", false, 3, false, true, false},
    {"PagedAllGroupsRunning", false, 3, false, true, true},
    {"PagedBareRunning", false, 3, false, false, true},
    {"Flat2Running", true, 2, false, true, true},
    {"Flat3PumpDoubleRunning", true, 3, true, true, true},
    {"Flat4BareStopped", true, 4, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Generations, StatusBlocks, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

// Parameter ids the flat generation decodes from its images (27, 28 are written, not read
// back; 91 travels in the status image).
bool FlatCarries(int id) {
    // Both ends of a range count: 32 is left out, 33 and 34 are compared, and 35 is left out
    // again.
    auto in = [id](int a, int b) { return id >= a && id <= b; };
    return !(in(10, 14) || in(27, 32) || in(35, 46) || in(57, 59) || in(63, 67) || in(74, 88) || id == 91);
}

// Reads the parameter set as the client does and decodes it with the client's decoders.
SECUParams ReadParamsAsClient(CSimECU& ecu, bool flat) {
    SECUParams decoded;
    if (flat) {
        const auto one = Read(ecu, 2), two = Read(ecu, 3);
        EXPECT_EQ(one.size(), 32u);
        EXPECT_EQ(two.size(), 32u);
        if (one.size() == 32 && two.size() == 32) {
            // The first byte of register 2 identifies the generation: a flat version here, a paged
            // header in the other branch.
            EXPECT_TRUE(CECUParamCodec::IsFlatVersion(one[0]));
            CECUParamCodec::DecodeFlatImage1(one.data(), decoded);
            CECUParamCodec::DecodeFlatImage2(two.data(), decoded);
        }
    } else {
        unsigned mask = 0, expected = 0;
        // No request comes first, and none is needed: the mask accepts the pages in whatever order
        // they arrive.
        for (int i = 0; i < 16; ++i) {
            const auto page = Read(ecu, 2);
            if (page.size() != 32)
                break;
            if (i == 0) {
                EXPECT_TRUE(CECUParamCodec::IsPagedHeader(page[0]));
            }
            const uint8_t n = page[0] & 7, t = (page[0] >> 3) & 7;
            expected = (1u << n) - 1;
            if (t >= 1 && t <= n) {
                mask |= 1u << (t - 1);
                CECUParamCodec::DecodePage(t, page.data() + 1, decoded);
            }
            if (mask == expected)
                break;
        }
        EXPECT_EQ(mask, expected);
    }
    // Both generations serve the engine name from a register of its own.
    const auto name = Read(ecu, 14);
    EXPECT_EQ(name.size(), 32u);
    if (name.size() == 32)
        CECUParamCodec::DecodeEngineName(name.data(), decoded);
    return decoded;
}

class ParameterBlocks : public ::testing::TestWithParam<Config> {};

TEST_P(ParameterBlocks, DecodeBackParameterByParameter) {
    const Config& c = GetParam();
    SSimECUOptions o = OptionsFor(c);
    o.engine_name = "JV-80 bench";
    CSimECU ecu(o);
    const SECUParams got = ReadParamsAsClient(ecu, c.flat);
    const SECUParams want = ecu.Snapshot().params;
    for (int id = 1; id <= kECUParamIdMax; ++id) {
        if (c.flat && !FlatCarries(id))
            continue;
        // The limit is relative above 1 and absolute below it: 40000 may be off by 40, while 0.5
        // may be off by 0.001.
        EXPECT_NEAR(got.value[id], want.value[id], 1e-3 * std::max(1.0, std::fabs(want.value[id])))
            << "id " << id;
    }
    EXPECT_EQ(got.control_available, want.control_available);
    EXPECT_EQ(got.bus_option_bits, want.bus_option_bits);
    EXPECT_EQ(got.current_steps, want.current_steps);
    EXPECT_EQ(got.egt_offset, want.egt_offset);
    EXPECT_EQ(got.telemetry_protocol, want.telemetry_protocol);
    EXPECT_STREQ(got.engine_name, "JV-80 bench");
    if (c.flat) {
        EXPECT_EQ(got.flat_version, c.flatVersion);
        EXPECT_EQ(got.pump_double, c.pumpDouble ? 1 : 0);
    } else {
        // These flags are compared for the paged generation only.
        EXPECT_EQ(got.simulator_allowed, want.simulator_allowed);
        EXPECT_EQ(got.can_present, want.can_present);
        EXPECT_EQ(got.high_alt_run, want.high_alt_run);
        EXPECT_EQ(got.high_alt_start, want.high_alt_start);
        EXPECT_EQ(got.oxygen_start, want.oxygen_start);
        EXPECT_EQ(got.pump_curve, want.pump_curve);
        EXPECT_EQ(got.acdc, want.acdc);
        EXPECT_EQ(got.lubrication, want.lubrication);
        EXPECT_EQ(got.length_prefixed_frames, want.length_prefixed_frames);
        EXPECT_EQ(got.value[98], 1.0);
    }
    // Present groups really carry their values.
    if (!c.flat && c.allGroups) {
        // Literal values show that the groups were really sent. FlatCarries excludes both ids,
        // hence the paged condition.
        EXPECT_EQ(got.value[39], 40000);
        EXPECT_EQ(got.value[12], 16);
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, ParameterBlocks, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StatusBlocks, PageCountFollowsTheOptionAndTheRequestRestartsTheSet) {
    // 7 is the largest count the three header bits can express.
    for (int pages : {1, 3, 7}) {
        SSimECUOptions o;
        o.status_pages = pages;
        CSimECU ecu(o);
        // This read moves the set past page 1, so for sets of several pages the order check below
        // proves that the request starts it over.
        Read(ecu, 1);
        ASSERT_TRUE(Write(ecu, 1, {0xFF, 0x29}));
        for (int i = 0; i < pages; ++i) {
            const auto page = Read(ecu, 1);
            ASSERT_EQ(page.size(), 32u);
            EXPECT_EQ(page[0] & 7, pages);
            EXPECT_EQ((page[0] >> 3) & 7, i + 1) << "pages come in order after a status request";
        }
    }
}

TEST(StatusBlocks, FlatControllerHasNoPagedOnlyRegistersAndPagedNoFlatOnes) {
    CSimECU paged;
    // Starts as true so that the first false must come from Read itself.
    bool ok = true;
    Read(paged, 4, 32, &ok);
    EXPECT_FALSE(ok);
    Read(paged, 3, 32, &ok);
    EXPECT_FALSE(ok);
    SSimECUOptions o;
    o.flat = true;
    CSimECU flat(o);
    Read(flat, 4, 32, &ok);
    EXPECT_TRUE(ok);
    Read(flat, 3, 32, &ok);
    EXPECT_TRUE(ok);
}

} // namespace
