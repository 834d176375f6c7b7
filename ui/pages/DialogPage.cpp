#include "ui/pages/DialogPage.h"

CDialogPage::CDialogPage(int dialogId, QWidget* parent) : QWidget(parent), m_dialogId(dialogId) {}
