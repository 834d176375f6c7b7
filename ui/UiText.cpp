/*
 * Forwards language calls to CLangText and decodes its UTF-8 texts into QString.
 */
#include "ui/UiText.h"

#include "ecu/LangText.h"

QString CUiText::Get(int textId) {
    return QString::fromUtf8(CLangText::GetText(textId));
}
int CUiText::Language() {
    return CLangText::Language();
}
void CUiText::SetLanguage(int language) {
    CLangText::SetLanguage(language);
}
