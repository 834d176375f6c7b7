/*
 * Gives each page its dialog mark and builds push buttons that carry a control id and a UTF-8
 * caption.
 */
#include "ui/pages/DialogPage.h"

#include <QPushButton>

#include "ui/ControlId.h"

CDialogPage::CDialogPage(int dialogId, QWidget* parent) : QWidget(parent), m_dialogId(dialogId) {
    CControlId::MarkDialog(this);
}

QPushButton* CDialogPage::PageButton(QWidget* parent, int id, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    CControlId::Set(b, id);
    b->setAutoDefault(false);
    return b;
}
