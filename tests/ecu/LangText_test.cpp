/*
 * Checks the two-language text lookup: that the tables are complete, what GetText returns for
 * known and unknown ids, and which language is chosen at the start. The current language is one
 * setting shared by the whole process, so the fixture puts Chinese back after each test and tests
 * that depend on it set it themselves. One test switches it while another thread reads. The app's
 * own table is checked apart from the main one, as its ids begin at kAppTextFirst.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "resources/LangTable.h"

namespace {

// Restores the language a test changed.
class LangText : public testing::Test {
  protected:
    void TearDown() override { CLangText::SetLanguage(CLangText::kChinese); }
};

TEST_F(LangText, TableHoldsEveryIdOnceWithBothTexts) {
    // A set drops duplicates. With 329 distinct ids, the lowest 0 and the highest 328, there can
    // be neither a gap nor a repeat.
    std::set<int> ids;
    for (const SLangEntry& e : kLangTable) {
        ids.insert(e.id);
        ASSERT_NE(e.chinese, nullptr);
        ASSERT_NE(e.english, nullptr);
        EXPECT_GT(std::strlen(e.chinese), 0u) << e.id;
        EXPECT_GT(std::strlen(e.english), 0u) << e.id;
    }
    EXPECT_EQ(kLangTableSize, 329);
    EXPECT_EQ(ids.size(), 329u);
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 328);
}

// Texts are compared exactly, including the trailing space of "Historic records " and the "?" that
// some entries hold as their English text.
TEST_F(LangText, SpotChecksInBothLanguages) {
    struct SCase {
        int id;
        const char* chinese;
        const char* english;
    } cases[] = {
        {0, "状态", "State"},
        {8, "运行-学习,油门最小", "Run - Learn Rc,Stick Down"},
        {20, "?", "?"},
        {21, "校准油泵", "?"},
        {44, "错误: 油泵达到极限", "Error: Pump Limit"},
        {59, "历史记录", "Historic records "},
        {121, "最低电压：", "Low Voltage:"},
        {122, "极限转速：", "Max Rpm:"},
        {178, "协议:", "Protocol:"},
        {180, "控制地址:", "Control Address:"},
        {284, "加载中[%d],请等待!", "Loading[%d],Please wait!"},
        {298, "电压", "Voltage"},
        {299, "气压", "Pressure"},
        {328, "紧急停车", "Stop"},
    };
    for (const SCase& c : cases) {
        CLangText::SetLanguage(CLangText::kChinese);
        EXPECT_STREQ(CLangText::GetText(c.id), c.chinese) << c.id;
        CLangText::SetLanguage(CLangText::kEnglish);
        EXPECT_STREQ(CLangText::GetText(c.id), c.english) << c.id;
        // The current language is English at this point, so this shows that an explicit language
        // overrides it.
        EXPECT_STREQ(CLangText::GetText(c.id, CLangText::kChinese), c.chinese) << c.id;
    }
}

// Callers get an empty string, not null, for an id or a language that does not exist. The id 329
// is the first one past the main table.
TEST_F(LangText, UnknownIdsGiveEmptyTextAndBadLanguagesAreIgnored) {
    for (int id : {-1, 329, 100000}) {
        ASSERT_NE(CLangText::GetText(id), nullptr);
        EXPECT_STREQ(CLangText::GetText(id), "");
    }
    EXPECT_STREQ(CLangText::GetText(1, 2), "");
    // English is set first because it is not the fixture's default: a bad value that fell back to
    // Chinese would be noticed.
    CLangText::SetLanguage(CLangText::kEnglish);
    for (int bad : {2, -1, 1000}) {
        CLangText::SetLanguage(bad);
        EXPECT_EQ(CLangText::Language(), CLangText::kEnglish);
    }
    CLangText::SetLanguage(CLangText::kChinese);
    EXPECT_EQ(CLangText::Language(), CLangText::kChinese);
}

// Only zh with the region CN or HK gives 0. Case, the separator, a script part as in zh_Hans_CN
// and an encoding suffix make no difference. The region must match as a whole, so zh_CNX gives 1,
// and so does zh without a region.
TEST_F(LangText, StartLanguageFromTheLocale) {
    struct SCase {
        const char* locale;
        int language;
    } cases[] = {
        {"zh_CN", 0},       {"zh_CN.UTF-8", 0}, {"zh_HK.Big5-HKSCS", 0},
        {"zh-CN", 0},       {"zh_Hans_CN", 0},  {"ZH_cn.utf8", 0},
        {"zh_TW.UTF-8", 1}, {"zh_SG", 1},       {"zh_MO", 1},
        {"zh", 1},          {"en_US.UTF-8", 1}, {"de_DE", 1},
        {"C", 1},           {"POSIX", 1},       {"", 1},
        {"zh_CNX", 1},      {"cn_ZH", 1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CLangText::LanguageForLocale(c.locale), c.language) << '"' << c.locale << '"';
}

// The whole id decides: 0x0404 shares its low byte with 0x0804 but gives 1.
TEST_F(LangText, StartLanguageFromTheLanguageId) {
    struct SCase {
        int id;
        int language;
    } cases[] = {{0x0804, 0}, {0x0C04, 0}, {0x0404, 1}, {0x1004, 1},
                 {0x1404, 1}, {0x0409, 1}, {0x0407, 1}, {0, 1}};
    for (const SCase& c : cases)
        EXPECT_EQ(CLangText::LanguageForLangId(c.id), c.language) << std::hex << c.id;
}

// Hazard: status refreshes on other threads reading texts while the UI thread switches.
TEST_F(LangText, ReadersSeeOneOfTheTwoTextsDuringSwitches) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // The thread only counts wrong texts, and the result is checked after the join, when no more
    // reads can happen.
    std::thread reader([&] {
        while (!stop) {
            std::string t = CLangText::GetText(12);
            if (t != "运行" && t != "Running")
                ++bad;
        }
    });
    for (int i = 0; i < 2000; ++i)
        CLangText::SetLanguage(i % 2);
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

// The app's own texts: ids of their own, both languages, the same placeholders in each (a
// translation that drops or adds one would print garbage or crash a printf), reachable by id.
TEST_F(LangText, AppTextsExtendTheTableWithMatchingPlaceholders) {
    // Collects the character after each percent sign, in order: "Loading[%d]" gives "d". The extra
    // step over that character keeps the second half of "%%" from being taken as the start of
    // another placeholder.
    auto placeholders = [](std::string_view t) {
        std::string out;
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (t[i] == '%') {
                out += t[i + 1];
                ++i;
            }
        return out;
    };
    std::set<int> ids;
    for (const SLangEntry& e : kAppLangTable) {
        // insert reports false for an id already seen, so a duplicate is named at once.
        EXPECT_TRUE(ids.insert(e.id).second) << e.id;
        EXPECT_GE(e.id, kAppTextFirst);
        EXPECT_GT(std::strlen(e.chinese), 0u) << e.id;
        EXPECT_GT(std::strlen(e.english), 0u) << e.id;
        EXPECT_EQ(placeholders(e.chinese), placeholders(e.english)) << e.id;
        EXPECT_STREQ(CLangText::GetText(e.id, CLangText::kChinese), e.chinese);
        EXPECT_STREQ(CLangText::GetText(e.id, CLangText::kEnglish), e.english);
    }
    // The degree sign is U+2103 as UTF-8 bytes in both languages, whatever the process locale.
    for (int language : {CLangText::kChinese, CLangText::kEnglish})
        EXPECT_STREQ(CLangText::GetText(kTextDegreeCelsius, language), "\xE2\x84\x83");
}

} // namespace
