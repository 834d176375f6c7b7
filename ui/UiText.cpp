/*
 * Passes texts of the language table to the windows as Qt strings, and on a language switch
 * installs or removes Qt's own Chinese translation to match.
 */
#include "ui/UiText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "ecu/LangText.h"

namespace {
// Qt's own texts (the standard dialog buttons, the file dialogs) follow the language too.
void FollowWithQtTexts(int language) {
    // Created on the first switch to Chinese and kept for later ones. A failed load resets it to
    // null, so the next switch tries again.
    static QTranslator* translator = nullptr;
    if (!QCoreApplication::instance())
        return;
    if (language == CLangText::kChinese) {
        if (!translator) {
            translator = new QTranslator(QCoreApplication::instance());
            if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                delete translator;
                translator = nullptr;
                return;
            }
        }
        QCoreApplication::installTranslator(translator);
    } else if (translator) {
        QCoreApplication::removeTranslator(translator);
    }
}
} // namespace

QString CUiText::Get(int textId) {
    return QString::fromUtf8(CLangText::GetText(textId));
}
int CUiText::Language() {
    return CLangText::Language();
}
void CUiText::SetLanguage(int language) {
    CLangText::SetLanguage(language);
    // Reads the language back, so that Qt's texts follow what the table now holds.
    FollowWithQtTexts(CLangText::Language());
}
