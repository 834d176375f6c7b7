// The erase code's text, the same on the command line, in a file and in the environment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bus/EraseCodeSource.h"

// Runs each text through Parse. Accepted rows show two hex bytes of one or two digits, with or
// without 0x, parted by a comma or white space, so " 0X1,0xf " gives 0x01 and 0x0F. A missing,
// third, overlong or signed byte is refused.
TEST(EraseCodeSource, ParsesTwoHexBytesAndNothingElse) {
    struct SCase {
        const char* text;
        int first, second; // -1: refused
    } cases[] = {
        {"45,BA", 0x45, 0xBA},   {"45 ba", 0x45, 0xBA},  {"0x12 0x34\n", 0x12, 0x34}, {" 0X1,0xf ", 0x01, 0x0F},
        {"12 , 34", 0x12, 0x34}, {"12\t34\r\n", 0x12, 0x34},
        {"", -1, -1},            {"45", -1, -1},         {"45BA", -1, -1},            {"45,BA,00", -1, -1},
        {"145,BA", -1, -1},      {"4G,BA", -1, -1},      {"45;BA", -1, -1},           {"0x,BA", -1, -1},
        {"-1,BA", -1, -1},       {"45,,BA", -1, -1},     {"45 BA x", -1, -1},
    };
    for (const SCase& c : cases) {
        // No accepted row yields 7, so a 7 still there after a refusal shows that the first byte
        // was not written.
        uint8_t code[2] = {7, 7};
        const bool ok = CEraseCodeSource::Parse(c.text, code);
        EXPECT_EQ(ok, c.first >= 0) << '"' << c.text << '"';
        if (ok) {
            EXPECT_EQ(code[0], c.first) << c.text;
            EXPECT_EQ(code[1], c.second) << c.text;
        } else {
            EXPECT_EQ(code[0], 7) << "a refused text leaves the code alone: " << c.text;
        }
    }
}

TEST(EraseCodeSource, ReadsAFileAndTellsWhenOthersCanReadIt) {
    const std::string path = testing::TempDir() + "jv_erase_code_" + std::to_string(::getpid());
    uint8_t code[2] = {0, 0};
    std::string error, note;
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is read.
    std::ofstream(path) << "12,34\n";
    // Set explicitly because the mode of a new file depends on the umask.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(CEraseCodeSource::FromFile(path, code, error, note)) << error;
    EXPECT_EQ(code[0], 0x12);
    EXPECT_EQ(code[1], 0x34);
    EXPECT_TRUE(note.empty()) << note;
    // Wider permissions don't refuse the file: the call still succeeds and the warning comes back
    // in note.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(CEraseCodeSource::FromFile(path, code, error, note)) << error;
    EXPECT_NE(note.find("can be read by others"), std::string::npos) << note;

    // One byte over the limit. Rewriting keeps the path and its mode.
    std::ofstream(path) << std::string(CEraseCodeSource::kMaxFileBytes + 1, ' ');
    EXPECT_FALSE(CEraseCodeSource::FromFile(path, code, error, note));
    EXPECT_NE(error.find("larger than a code"), std::string::npos) << error;
    EXPECT_FALSE(CEraseCodeSource::FromFile(testing::TempDir(), code, error, note));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    ::unlink(path.c_str());

    ::unsetenv(CEraseCodeSource::kEnvironmentVariable);
    // Drops the directory failure's text, which could otherwise reach the emptiness check after
    // "ab cd".
    error.clear();
    EXPECT_FALSE(CEraseCodeSource::FromEnvironment(code, error));
    ::setenv(CEraseCodeSource::kEnvironmentVariable, "", 1);
    EXPECT_FALSE(CEraseCodeSource::FromEnvironment(code, error)) << "empty counts as unset";
    ::setenv(CEraseCodeSource::kEnvironmentVariable, "ab cd", 1);
    EXPECT_TRUE(CEraseCodeSource::FromEnvironment(code, error));
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(code[0], 0xAB);
    ::setenv(CEraseCodeSource::kEnvironmentVariable, "abcd", 1);
    // True here means only that the variable is set; a malformed value shows in error, so a caller
    // must check both.
    EXPECT_TRUE(CEraseCodeSource::FromEnvironment(code, error));
    EXPECT_FALSE(error.empty());
    ::unsetenv(CEraseCodeSource::kEnvironmentVariable);
}
