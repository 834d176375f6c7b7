/*
 * Checks how AddSimECUOptions binds command-line switches to an SSimECUOptions. Parse registers
 * the options on a fresh parser, runs it over a list of words and reduces the outcome to a bool,
 * while the parsed values land in the struct the caller passed. The tests cover a full command
 * line, values that must be turned down, and the presence of help text.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "sim/SimECUOptions.h"

namespace {

// A new CLI::App per call keeps one parse from influencing the next; the bool says nothing about
// why a parse failed.
bool Parse(std::vector<std::string> args, SSimECUOptions& o) {
    CLI::App app("test");
    AddSimECUOptions(app, o);
    // CLI11 takes argv[0] as the program name, so without this entry the first real option would
    // be skipped. The pointers pushed below borrow from args, which outlives the parse.
    std::vector<const char*> argv{"jetvane-sim"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        return true;
    } catch (const CLI::ParseError&) {
        return false;
    }
}

TEST(SimECUOptions, CommandLineSetsTheControllerUp) {
    SSimECUOptions o;
    ASSERT_TRUE(Parse({"--flat",
                       "--flat-version",
                       "4",
                       "--preload",
                       "120",
                       "--record-format",
                       "1",
                       "--error",
                       "13",
                       "--low-voltage",
                       "--tcu-offline",
                       "--no-tcu",
                       "--generator",
                       "--can",
                       "--length-prefixed",
                       "--time-scale",
                       "5",
                       "--receiver-type",
                       "3",
                       "--log-rate",
                       "2"},
                      o));
    EXPECT_TRUE(o.flat);
    EXPECT_EQ(o.flat_version, 4);
    EXPECT_EQ(o.preload, 120);
    EXPECT_EQ(o.record_format, 1);
    EXPECT_EQ(o.error, 13);
    EXPECT_TRUE(o.low_voltage);
    EXPECT_TRUE(o.tcu_offline);
    EXPECT_FALSE(o.tcu);
    EXPECT_TRUE(o.generator);
    EXPECT_TRUE(o.can);
    EXPECT_TRUE(o.length_prefixed);
    EXPECT_DOUBLE_EQ(o.time_scale, 5.0);
    EXPECT_EQ(o.receiver_type, 3);
    EXPECT_EQ(o.log_rate_index, 2);
}

TEST(SimECUOptions, OutOfRangeValuesAreRefused) {
    // The first entry spells out its type so the braced list can be deduced. Each entry holds a
    // single bad pair, so a refusal can't come from another option.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--flat-version", "5"},
                                                {"--record-format", "0"},
                                                {"--error", "32"},
                                                {"--receiver-type", "1"},
                                                {"--time-scale", "0"},
                                                {"--log-rate", "4"}}) {
        SSimECUOptions o;
        EXPECT_FALSE(Parse(bad, o)) << bad[0];
    }
}

TEST(SimECUOptions, EveryOptionCarriesHelp) {
    CLI::App app("test");
    SSimECUOptions o;
    AddSimECUOptions(app, o);
    for (const CLI::Option* opt : app.get_options()) {
        // CLI11 adds --help by itself, so it isn't one of the options under test.
        if (opt->get_name() == "--help")
            continue;
        EXPECT_FALSE(opt->get_description().empty()) << opt->get_name();
    }
}

} // namespace
