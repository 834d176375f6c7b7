// The JSON reader's rules: one document and nothing after it, each member once, our own
// sentence for every refusal.
#include <gtest/gtest.h>

#include <string>

#include "ecu/JsonReader.h"

namespace {
bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
} // namespace

// The whole input is one document: nothing may follow it (a NUL hides the rest from the parser).
TEST(JsonReader, TakesOneDocumentAndNothingAfterIt) {
    const std::string doc = R"({"a": 1})";
    struct Case {
        std::string text;
        const char* expect; // "" = accepted
    };
    const Case cases[] = {
        {doc, ""},
        {doc + " \r\n\t", ""},
        {doc + std::string("\0garbage", 8), "more after the end of the JSON document (a NUL byte at byte 9)"},
        {doc + std::string("\0", 1), "more after the end of the JSON document (a NUL byte at byte 9)"},
        {doc + "garbage", "more after the end of the JSON document"},
        {doc + doc, "more after the end of the JSON document"},
        {doc + ",", "more after the end of the JSON document"},
        {R"({"a": 1, "a": 2})", "the member \"a\" appears twice in one object"},
        {R"({"p": [{"id": 4, "id": 5}]})", "the member \"id\" appears twice in one object"},
        {R"({"p": [{"id": 4}, {"id": 5}]})", ""},
        {R"({"a": )", "cut off"},
        {"", "no JSON document"},
        {"   \n", "no JSON document"},
        {"{'a': 1}", "not valid JSON at byte 2"},
        {"{\"a\": \"\xff\"}", "not valid JSON"},
    };
    for (const auto& c : cases) {
        CJsonReader::Json out;
        std::string error;
        const bool ok = CJsonReader::Parse(c.text, out, error);
        const std::string expect = c.expect;
        EXPECT_EQ(ok, expect.empty()) << c.text << ": " << error;
        if (!expect.empty()) {
            EXPECT_TRUE(Holds(error, expect)) << c.text << ": " << error;
        }
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
    }
}
