// The snapshot reader over hostile files: every number is taken whole or the file is refused,
// with the field and the value named.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "ecu/ParamSnapshot.h"

namespace {

using json = nlohmann::ordered_json;

// A small valid snapshot: a real-valued parameter, a selector-only one (49) and an integer.
SParamSnapshot Valid() {
    SParamSnapshot s;
    s.saved_utc = "2026-12-22T08:30:00Z";
    s.device_type = 2;
    s.version_text = "APP:V2.03.14";
    s.paged = true;
    // The cases further down edit these entries by index and expect messages that name the ids 19,
    // 49 and 22, so order and ids must stay as they are. The selector of 49 is held to its
    // choices, where 1000 is refused; that of 22 may be as large as 100000.
    s.parameters = {{19, "a", "V", "7.4", 0}, {49, "b", "", "1", 1}, {22, "c", "rpm", "100000", 100000}};
    s.engine_name = "E";
    s.telemetry_protocol = 3;
    return s;
}

// Goes through the writer, so each edit starts from the form ToJson really produces, and each call
// gives a fresh document that can be changed freely.
json ValidJson() {
    return json::parse(CParamSnapshot::ToJson(Valid()));
}

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(SnapshotReader, AValidFileReadsBackAsWritten) {
    SParamSnapshot s;
    std::string error;
    ASSERT_TRUE(CParamSnapshot::FromJson(CParamSnapshot::ToJson(Valid()), s, error)) << error;
    ASSERT_EQ(s.parameters.size(), 3u);
    EXPECT_EQ(s.parameters[1].id, 49);
    EXPECT_EQ(s.parameters[1].selector, 1);
    EXPECT_EQ(s.parameters[2].selector, 100000);
    EXPECT_EQ(s.device_type, 2);
    EXPECT_EQ(s.telemetry_protocol, 3);
    // Optional members may be left out; a file written by hand need not carry them.
    json j = ValidJson();
    // Leaves out one member at the top level and two inside an entry; the missing selector then
    // reads as 0.
    j.erase("can_flag");
    j["parameters"][0].erase("selector");
    j["parameters"][0].erase("name");
    ASSERT_TRUE(CParamSnapshot::FromJson(j.dump(), s, error)) << error;
    EXPECT_EQ(s.parameters[0].selector, 0);
}

// Each case edits a valid snapshot; the reader must refuse it naming the field and the value.
TEST(SnapshotReader, RefusesNumbersThatAreNotWholeOrInRange) {
    // edit is a plain function pointer, so the lambdas in the table can capture nothing and work
    // only on the document they are given.
    struct Case {
        const char* what;
        void (*edit)(json&);
        const char* expect; // part of the message: the field and the value it holds
    };
    // Several huge numbers would land in range if cut to 32 bits: 4294967297 is 2^32 + 1 and
    // becomes selector 1, 4294967298 becomes device type 2, 8589934611 is 2^33 + 19 and becomes id
    // 19. So the range has to be checked on the full value, before it is narrowed. 2.0 is refused
    // although it equals 2, because it is written as a fraction. A fault in the id itself is named
    // by index alone, as in parameters[1].id, while faults in an entry's other fields add the id,
    // as in parameters[1](49).selector.
    const Case cases[] = {
        {"selector past 2^32", [](json& j) { j["parameters"][1]["selector"] = 4294967297ULL; },
         "parameters[1](49).selector: 4294967297"},
        {"selector 2^40", [](json& j) { j["parameters"][1]["selector"] = 1099511627776ULL; },
         "parameters[1](49).selector: 1099511627776"},
        {"selector a fraction", [](json& j) { j["parameters"][1]["selector"] = 1.5; },
         "parameters[1](49).selector: 1.5 is not a whole number"},
        {"selector beyond the choices", [](json& j) { j["parameters"][1]["selector"] = 1000; },
         "parameters[1](49).selector: 1000 is outside"},
        {"selector negative", [](json& j) { j["parameters"][1]["selector"] = -5; },
         "parameters[1](49).selector: -5 is outside"},
        {"selector a text", [](json& j) { j["parameters"][1]["selector"] = "1"; },
         "parameters[1](49).selector: \"1\" is not a number"},
        {"integer parameter's selector past int", [](json& j) { j["parameters"][2]["selector"] = 4294967297ULL; },
         "parameters[2](22).selector: 4294967297"},
        {"device type past 2^32", [](json& j) { j["controller"]["device_type"] = 4294967298ULL; },
         "controller.device_type: 4294967298 is outside 0..255"},
        {"device type 256", [](json& j) { j["controller"]["device_type"] = 256; },
         "controller.device_type: 256 is outside 0..255"},
        {"device type a fraction", [](json& j) { j["controller"]["device_type"] = 2.0; },
         "controller.device_type: 2.0 is not a whole number"},
        {"version past 2^32", [](json& j) { j["version"] = 4294967297ULL; },
         "snapshot version 4294967297 is newer"},
        {"version 0", [](json& j) { j["version"] = 0; }, "version: 0 is not a snapshot version"},
        {"version negative", [](json& j) { j["version"] = -1; }, "version: -1 is not a snapshot version"},
        {"version a fraction", [](json& j) { j["version"] = 1.5; }, "version: 1.5 is not a whole number"},
        {"version missing", [](json& j) { j.erase("version"); }, "version is missing"},
        {"id past 2^33", [](json& j) { j["parameters"][1]["id"] = 8589934611ULL; },
         "parameters[1].id: 8589934611 is outside 1..98"},
        {"id a fraction", [](json& j) { j["parameters"][1]["id"] = 19.5; },
         "parameters[1].id: 19.5 is not a whole number"},
        {"id 0", [](json& j) { j["parameters"][1]["id"] = 0; }, "parameters[1].id: 0 is outside 1..98"},
        {"id 99", [](json& j) { j["parameters"][1]["id"] = 99; }, "parameters[1].id: 99 is outside 1..98"},
        {"id twice", [](json& j) { j["parameters"][2]["id"] = 19; }, "parameters[2].id: parameter 19 appears twice"},
        {"id missing", [](json& j) { j["parameters"][0].erase("id"); }, "parameters[0].id is missing"},
        {"text a number", [](json& j) { j["parameters"][0]["text"] = 7.4; }, "parameters[0](19).text: 7.4 is not a text"},
        {"name a list", [](json& j) { j["parameters"][0]["name"] = json::array(); },
         "parameters[0](19).name: [] is not a text"},
        {"telemetry protocol 8", [](json& j) { j["telemetry_protocol"] = 8; }, "telemetry_protocol: 8 is outside 0..7"},
        {"telemetry protocol past 2^32", [](json& j) { j["telemetry_protocol"] = 4294967299ULL; },
         "telemetry_protocol: 4294967299"},
        {"flat version a fraction", [](json& j) { j["controller"]["flat_version"] = 3.5; },
         "controller.flat_version: 3.5 is not a whole number"},
        {"CAN flag 256", [](json& j) { j["can_flag"] = 256; }, "can_flag: 256 is outside 0..255"},
        {"no parameters", [](json& j) { j["parameters"] = json::array(); }, "parameters: the list is empty"},
        {"parameters missing", [](json& j) { j.erase("parameters"); }, "parameters is missing"},
        {"parameters an object", [](json& j) { j["parameters"] = json::object(); }, "parameters: not a list"},
        {"a parameter not an object", [](json& j) { j["parameters"][0] = 19; }, "parameters[0]: not an object"},
        {"controller a text", [](json& j) { j["controller"] = "paged"; }, "controller: not an object"},
        {"generation unknown", [](json& j) { j["controller"]["generation"] = "new"; },
         "controller.generation: unknown generation \"new\""},
        {"format a number", [](json& j) { j["format"] = 1; }, "not a Jetvane parameter snapshot"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that no edit carries over into the next.
        json j = ValidJson();
        c.edit(j);
        SParamSnapshot s;
        // A marker that differs from the 2 in the valid file. If FromJson filled the result field
        // by field before it found the fault, the 77 could be overwritten and the last check below
        // would fail.
        s.device_type = 77;
        std::string error;
        EXPECT_FALSE(CParamSnapshot::FromJson(j.dump(), s, error)) << c.what;
        EXPECT_TRUE(Holds(error, c.expect)) << c.what << ": " << error;
        // The JSON library's own messages carry json.exception, so finding it would mean that a
        // raw library text reached the caller in place of the reader's sentence.
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(s.device_type, 77) << c.what << ": a refused file leaves the result untouched";
    }
}

TEST(SnapshotReader, RefusesTrailingBytesAfterASnapshot) {
    const std::string text = CParamSnapshot::ToJson(Valid());
    SParamSnapshot s;
    std::string error;
    // The length 8 is given because the text starts with a NUL: built from the literal alone, the
    // string would be empty and nothing would be appended. A parser that stops at the NUL would
    // accept the snapshot and miss the rest.
    EXPECT_FALSE(CParamSnapshot::FromJson(text + std::string("\0garbage", 8), s, error));
    EXPECT_TRUE(Holds(error, "more after the end")) << error;
    // The added brace closes nothing: what comes before it is already a whole document.
    EXPECT_FALSE(CParamSnapshot::FromJson(text + "}", s, error));
    EXPECT_TRUE(Holds(error, "more after the end")) << error;
}
