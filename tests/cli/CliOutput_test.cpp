// The command-line tool's output of texts that come from a controller.
#include <gtest/gtest.h>

#include <string>

#include "cli/CliOutput.h"

// An engine name of odd bytes never stops the output with a library's error; JSON shows them
// as replacement characters.
TEST(CliOutput, BytesThatAreNoUtf8AreReplacedNotFatal) {
    for (bool json : {true, false}) {
        SCOPED_TRACE(json ? "--json" : "text");
        CCliOutput out(json);
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(out.Emit({{"engine_name", std::string("JV\xff\xfe 1")},
                                  {"list", nlohmann::ordered_json::array({{{"name", std::string("a\xc3")}}})},
                                  {"nested", {{"raw", std::string("\xff")}}}}));
        const std::string printed = testing::internal::GetCapturedStdout();
        if (json) { // the text form prints the bytes as they came
            EXPECT_NE(printed.find("\xef\xbf\xbd"), std::string::npos) << printed;
        }
        EXPECT_NE(printed.find("JV"), std::string::npos) << printed;
    }
}
