#pragma once
#include "ui/pages/DialogPage.h"

// Stands in for a tab page whose content is not built yet: an empty page with its dialog id.
class CDialogPlaceholder : public CDialogPage {
    Q_OBJECT
  public:
    CDialogPlaceholder(int dialogId, QWidget* parent = nullptr);
};
