#pragma once
#include <atomic>
#include <string_view>

// The current user-interface language and text lookup in the language table.
//
// Threading: any thread may call GetText and Language at any time; SetLanguage is called by
// the UI thread. The language is an atomic, so a reader sees either language, never a tear.
class CLangText {
  public:
    static constexpr int kChinese = 0;
    static constexpr int kEnglish = 1;

    // The current language's text of the entry with this id; "" when no entry has the id.
    // The text is constant data valid for the program's lifetime.
    static const char* GetText(int textId);
    // The text of the given language (0 or 1) regardless of the current one; "" otherwise.
    static const char* GetText(int textId, int language);
    // Takes 0 or 1; any other value leaves the language unchanged.
    static void SetLanguage(int index);
    static int Language();

    // Start-up choice from a locale name ("zh_CN.UTF-8", "zh-HK", "de_DE", "C", ""):
    // Chinese for mainland China and Hong Kong, English for everything else.
    static int LanguageForLocale(std::string_view localeName);
    // The same choice from a numeric language id (0x0804 and 0x0C04 are Chinese).
    static int LanguageForLangId(int langId);
    // The process's locale name for messages: LC_ALL, else LC_MESSAGES, else LANG; "" if none.
    static std::string_view SystemLocaleName();

  private:
    static std::atomic<int> s_language;
};
