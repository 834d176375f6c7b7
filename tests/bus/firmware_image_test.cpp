// The firmware file checks the command-line tool and the window share: what counts as text,
// which files are refused and which only without an override.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "bus/FirmwareImage.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A stand-in for the flight-log format: "engine_log,N" names version N.
int LogVersion(const std::string& line) {
    const std::string mark = "engine_log,";
    return line.rfind(mark, 0) == 0 ? std::atoi(line.c_str() + mark.size()) : -1;
}

} // namespace

TEST(FirmwareImage, TextIsValidUtf8WithoutControlBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        bool text;
    } cases[] = {
        {"ascii with tabs and line ends", "a\tb\r\nc\fd\n", true},
        {"two, three and four byte forms", "\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x9A\x80", true},
        {"nul", std::string("ab\0cd", 5), false},
        {"escape", "a\x1B[0m", false},
        {"delete", "a\x7F", false},
        {"0xFF filler", "abc\xFF", false},
        {"lone continuation byte", "a\x80", false},
        {"sequence cut at the end", "a\xE4\xB8", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte form", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> b = Bytes(c.bytes);
        EXPECT_EQ(CFirmwareImage::IsText(b.data(), b.size()), c.text) << c.name;
    }
}

TEST(FirmwareImage, ContentChecksAndWhatForcePasses) {
    std::vector<uint8_t> binary(64);
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<uint8_t>(i * 37 + 200);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        CFirmwareImage::EProblem problem;
        CFirmwareImage::EProblem forced;
    } cases[] = {
        {"a binary image", binary, CFirmwareImage::kOk, CFirmwareImage::kOk},
        {"one block exactly", std::vector<uint8_t>(binary.begin(), binary.begin() + 32), CFirmwareImage::kOk,
         CFirmwareImage::kOk},
        {"one byte short of a block", std::vector<uint8_t>(binary.begin(), binary.begin() + 31),
         CFirmwareImage::kTooShort, CFirmwareImage::kOk},
        {"a JSON snapshot", Bytes("{\"parameters\": []}\n"), CFirmwareImage::kText, CFirmwareImage::kOk},
        {"a flight log", Bytes("engine_log,4,2\r\ncounter\r\n"), CFirmwareImage::kFlightLog,
         CFirmwareImage::kFlightLog},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CFirmwareImage::CheckContent(c.bytes, false, &LogVersion).problem, c.problem) << c.name;
        EXPECT_EQ(CFirmwareImage::CheckContent(c.bytes, true, &LogVersion).problem, c.forced) << c.name;
    }
    EXPECT_EQ(CFirmwareImage::CheckContent(Bytes("engine_log,4,2\r\n"), false, &LogVersion).logVersion, 4);
}

TEST(FirmwareImage, ReadRefusesWhatCannotGoOutWhole) {
    const std::string dir = testing::TempDir();
    const std::string empty = dir + "jvfw_" + std::to_string(::getpid()) + "_empty.bin";
    std::ofstream(empty).close();
    const std::string large = dir + "jvfw_" + std::to_string(::getpid()) + "_large.bin";
    std::ofstream(large).close();
    ASSERT_EQ(::truncate(large.c_str(), CFirmwareImage::kMaxBytes + 1), 0);
    struct Case {
        std::string path;
        CFirmwareImage::EProblem problem;
    } cases[] = {
        {dir, CFirmwareImage::kDirectory},
        {"/dev/null", CFirmwareImage::kNotRegular},
        {empty, CFirmwareImage::kEmpty},
        {large, CFirmwareImage::kTooLarge},
        {dir + "jvfw_missing.bin", CFirmwareImage::kCannotOpen},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image{1, 2, 3};
        const CFirmwareImage::SCheck check = CFirmwareImage::Read(c.path, image, true, &LogVersion);
        EXPECT_EQ(check.problem, c.problem) << c.path << ": " << CFirmwareImage::Reason(c.path, check);
        EXPECT_TRUE(image.empty()) << c.path;
        EXPECT_FALSE(CFirmwareImage::Overridable(check.problem)) << c.path;
    }
    std::remove(empty.c_str());
    std::remove(large.c_str());
}
