/*
 * Builds a page without child widgets that fills its own background.
 */
#include "ui/pages/DialogPlaceholder.h"

CDialogPlaceholder::CDialogPlaceholder(int dialogId, QWidget* parent) : CDialogPage(dialogId, parent) {
    setAutoFillBackground(true);
}
