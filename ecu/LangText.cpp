/*
 * Looks up interface texts by numeric id and picks a language from a locale name or a numeric
 * language id. The one piece of shared state is the atomic language index: the one-argument lookup
 * reads it once and hands it to the two-argument lookup, which does not touch it. Choosing a
 * language does not store it, so a caller passes the result to SetLanguage.
 */
#include "ecu/LangText.h"

#include <cstdlib>

#include "resources/AppLangTable.h"

std::atomic<int> CLangText::s_language{CLangText::kChinese};

const char* CLangText::GetText(int textId) {
    return GetText(textId, Language());
}

const char* CLangText::GetText(int textId, int language) {
    if (language != kChinese && language != kEnglish)
        return "";
    // This table is searched first, so an id listed in both tables gets its text from here.
    for (const SLangEntry& e : kLangTable)
        if (e.id == textId)
            return language == kChinese ? e.chinese : e.english;
    for (const SLangEntry& e : kAppLangTable)
        if (e.id == textId)
            return language == kChinese ? e.chinese : e.english;
    return "";
}

void CLangText::SetLanguage(int index) {
    // Relaxed order is enough because no other data is published together with the index.
    if (index == kChinese || index == kEnglish)
        s_language.store(index, std::memory_order_relaxed);
}

int CLangText::Language() {
    return s_language.load(std::memory_order_relaxed);
}

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

int CLangText::LanguageForLocale(std::string_view name) {
    // language[_territory][.codeset][@modifier]; a script part (zh_Hans_CN) is not a territory.
    name = name.substr(0, name.find_first_of(".@"));
    size_t sep = name.find_first_of("_-");
    // A bare "zh" has no separator and so yields English, as do "C" and an empty name.
    if (sep == std::string_view::npos || !EqualNoCase(name.substr(0, sep), "zh"))
        return kEnglish;
    std::string_view territory = name.substr(sep + 1);
    // Only the last part counts: "zh_Hans_CN" leaves "Hans_CN", then "CN".
    size_t last = territory.find_last_of("_-");
    if (last != std::string_view::npos)
        territory = territory.substr(last + 1);
    if (EqualNoCase(territory, "CN") || EqualNoCase(territory, "HK"))
        return kChinese;
    return kEnglish;
}

int CLangText::LanguageForLangId(int langId) {
    constexpr int kChineseMainland = 0x0804;
    constexpr int kChineseHongKong = 0x0C04;
    return (langId == kChineseMainland || langId == kChineseHongKong) ? kChinese : kEnglish;
}

std::string_view CLangText::SystemLocaleName() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // A variable that is set but empty counts as unset, so the next one is tried.
        if (v && *v)
            return v;
    }
    return {};
}
