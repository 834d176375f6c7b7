#include "ui/pages/DialogPage.h"

#include "ui/ControlId.h"

CDialogPage::CDialogPage(int dialogId, QWidget* parent) : QWidget(parent), m_dialogId(dialogId) {
    CControlId::MarkDialog(this);
}
