/*
 * Shows the help as one HTML page in a text browser, composed from the current language's texts
 * and the list of keys. The constructor and SetKeys both end in Recaption, which rebuilds the
 * title and page from m_keys, so a change of language needs only another Recaption.
 */
#include "ui/HelpWindow.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "resources/AppLangTable.h"
#include "ui/UiText.h"

namespace {
constexpr int kWidth = 620, kHeight = 460;
}

CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    m_text = new QTextBrowser(this);
    m_text->setOpenLinks(false);
    layout->addWidget(m_text, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so a press arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(kWidth, kHeight);
    Recaption();
}

void CHelpWindow::SetKeys(const QList<QPair<QString, QString>>& keys) {
    m_keys = keys;
    Recaption();
}

void CHelpWindow::Recaption() {
    setWindowTitle(CUiText::Get(kTextHelpTitle));
    QString html = QStringLiteral("<h3>%1</h3>").arg(CUiText::Get(kTextHelpTryItTitle).toHtmlEscaped());
    // Blank lines part the paragraphs; pre-wrap keeps the single line breaks inside one, which
    // HTML would otherwise fold into spaces.
    for (const QString& paragraph : CUiText::Get(kTextHelpTryIt).split(QStringLiteral("\n\n")))
        html += QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(paragraph.toHtmlEscaped());
    html += QStringLiteral("<h3>%1</h3><table cellspacing=4>").arg(CUiText::Get(kTextHelpKeysTitle).toHtmlEscaped());
    for (const auto& key : m_keys)
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(key.first.toHtmlEscaped(), key.second.toHtmlEscaped());
    html += QStringLiteral("</table><p>%1</p><p>%2</p>")
                .arg(CUiText::Get(kTextHelpKeyHold).toHtmlEscaped(), CUiText::Get(kTextHelpKeySelect).toHtmlEscaped());
    m_text->setHtml(html);
}

QString CHelpWindow::Text() const {
    return m_text->toPlainText();
}
