// The main window's fit to its screen and its tooltips.
#include <QAbstractButton>
#include <QScreen>
#include <algorithm>

#include "ui/ControlId.h"
#include "ui/FieldTips.h"
#include "ui/JetvaneDlg.h"
#include "ui/MainMenuBar.h"
#include "ui/pages/DialogPage.h"
#include "ui/pages/DialogPump.h"

// Pages are taken by their position in m_pages, so a change in their order has to be followed
// here.
void CJetvaneDlg::ApplyTips() {
    CFieldTips::ApplyStatusTips(m_panel);
    CFieldTips::ApplyChannelTips(m_pages[1]);
    CFieldTips::ApplyRampTip(CControlId::Find<QAbstractButton>(m_pages[3], CDialogPump::IdcAutoUp), true);
    CFieldTips::ApplyRampTip(CControlId::Find<QAbstractButton>(m_pages[3], CDialogPump::IdcAutoDown), false);
}

void CJetvaneDlg::FitToScreen() {
    const QScreen* on = screen();
    if (!on || !m_initialised)
        return;
    const QRect room = on->availableGeometry();
    const QRect frame = frameGeometry();
    const QSize border = frame.size() - size();
    const QSize fits = (room.size() - border).expandedTo(QSize(kSmallestWidth, kSmallestHeight));
    // The minimum comes down before the resize, because Qt does not let a window shrink below its
    // minimum size.
    setMinimumSize(m_minimumSize.boundedTo(fits));
    const QSize target = size().boundedTo(fits);
    if (target != size())
        resize(target);
    // Short of height, the pages keep theirs and the panel folds away.
    if (target.height() < m_minimumSize.height() && !m_compact)
        OnCompactToggle();
    const QSize outer = target + border;
    // right() is the last column inside, hence the + 1: with left 0, a room 1366 wide and a window
    // 1000 wide, x may run from 0 to 366. The inner max keeps the upper bound from dropping below
    // the lower, which std::clamp does not allow; a window too wide sits at the left edge.
    const int x = std::clamp(frameGeometry().x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width()));
    const int y = std::clamp(frameGeometry().y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height()));
    move(x, y);
}

int CJetvaneDlg::ContentTop() const {
    return m_menuBar ? m_menuBar->geometry().bottom() + 1 : 0;
}
