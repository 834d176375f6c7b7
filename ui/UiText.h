#pragma once
#include <QString>

// The language table as Qt strings for the windows.
class CUiText {
  public:
    // The current language's text of a text id; "" for an id outside the table.
    static QString Get(int textId);
    // 0 Chinese, 1 English.
    static int Language();
    static void SetLanguage(int language);
};
