#include "ui/UiText.h"

namespace {
int g_language = 0;
}

QString CUiText::Get(int textId) { return textId >= 0 && textId <= 328 ? QString::number(textId) : QString(); }
int CUiText::Language() { return g_language; }
void CUiText::SetLanguage(int language) {
    if (language == 0 || language == 1)
        g_language = language;
}
