/*
 * Builds a small prompt from an optional note, a masked edit and two buttons, and hands the typed
 * text back through a member. The constructor lays out and connects everything; after that OnOk
 * takes the text, while Cancel goes straight to reject() and leaves a fresh dialog's result empty.
 */
#include "ui/dialogs/DialogPassword.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/AccessCode.h"
#include "ui/ControlId.h"
#include "ui/UiText.h"

namespace {
// Shown only when no access code exists, in the interface language.
const char* const kNoCodeNote[2] = {
    "未设置工程访问码。请在终端运行 jetvane --set-access-code 设置，或设置环境变量 JETVANE_ACCESS_CODE。",
    "No engineering access code is set. Set one on a terminal with: jetvane --set-access-code "
    "(or set JETVANE_ACCESS_CODE for one run).",
};
} // namespace

CDialogPassword::CDialogPassword(bool codeIsSet, QWidget* parent) : QDialog(parent) {
    CControlId::MarkDialog(this);
    setWindowTitle(QStringLiteral("Password"));
    auto* column = new QVBoxLayout(this);
    if (!codeIsSet) {
        // m_note stays null when a code exists, so test it before any later use.
        m_note = new QLabel(QString::fromUtf8(kNoCodeNote[CUiText::Language() == 0 ? 0 : 1]), this);
        m_note->setWordWrap(true);
        CControlId::Set(m_note, IdcNote);
        column->addWidget(m_note);
    }
    m_edit = new QLineEdit(this);
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMinimumWidth(180);
    CControlId::Set(m_edit, IdcCode);
    column->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    CControlId::Set(ok, 1);
    CControlId::Set(cancel, 2);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDialogPassword::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(buttons);
}

void CDialogPassword::OnOk() {
    // Copied before the edit is cleared, or EnteredCode() would return nothing; accept() comes
    // last so that the caller finds the text ready.
    m_entered = m_edit->text();
    m_edit->clear();
    accept();
}
