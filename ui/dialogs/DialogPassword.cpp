/*
 * Asks for a code and hands the typed text to the caller. OK runs OnOk, which keeps the text and
 * closes the dialog; Cancel goes straight to reject, so m_entered stays empty.
 */
#include "ui/dialogs/DialogPassword.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/AccessCode.h"
#include "ui/ControlId.h"
#include "resources/AppLangTable.h"
#include "ui/UiText.h"

CDialogPassword::CDialogPassword(bool codeIsSet, QWidget* parent) : QDialog(parent) {
    CControlId::MarkDialog(this);
    setWindowTitle(CUiText::Get(kTextPasswordTitle));
    auto* column = new QVBoxLayout(this);
    // m_note stays null when a code is set, so other code has to check it before use.
    if (!codeIsSet) {
        m_note = new QLabel(CUiText::Get(kTextNoAccessCode), this);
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
    // Standard buttons: their captions come from Qt's own translation of the language in use.
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    CControlId::Set(ok, 1);
    CControlId::Set(cancel, 2);
    // Enter in the edit presses OK.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDialogPassword::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(buttons);
}

void CDialogPassword::OnOk() {
    // Copied before the edit is cleared, since EnteredCode is read after the dialog has closed.
    m_entered = m_edit->text();
    m_edit->clear();
    accept();
}
