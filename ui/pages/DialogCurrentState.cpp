#include "ui/pages/DialogCurrentState.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "resources/AppLangTable.h"
#include "ui/ControlId.h"
#include "ui/LangControls.h"
#include "ui/pages/RecordPanel.h"

CDialogCurrentState::CDialogCurrentState(QWidget* parent) : CDialogPage(kDialogId, parent) {
    m_frame = new QWidget(this);
    CControlId::Set(m_frame, kFrameId);
    m_frame->setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
    // The recording's button and line float over the chart's free top band, between the state
    // text on the left and the throttle text on the right, so the chart keeps the page's height.
    m_record = new CRecordPanel(this);
    m_record->raise();
    m_frame->installEventFilter(this);
    m_chart.Attach(m_frame);
    m_holdMark = CLangControls::Bind(new QLabel(m_frame), kTextHoldMark);
    m_holdMark->setObjectName("holdMark");
    // Dark on amber, readable over any curve, and no target for the double-click.
    m_holdMark->setStyleSheet("QLabel { background: #ffc107; color: black; padding: 1px 6px; border: 1px solid black; }");
    m_holdMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_holdMark->hide();
}

void CDialogCurrentState::ToggleHold() {
    m_chart.SetHold(!m_chart.GetHold());
    m_chart.Redraw(true);
    m_holdMark->setVisible(m_chart.GetHold());
    if (m_chart.GetHold()) {
        m_holdMark->adjustSize();
        m_holdMark->move((m_frame->width() - m_holdMark->width()) / 2, 2);
        m_holdMark->raise();
    }
}

void CDialogCurrentState::SetStateLine(const QString& text, const QColor& colour, float current,
                                       int throttle) {
    m_chart.SetStateLine(text, colour, current, throttle);
}

void CDialogCurrentState::SetErrorLine(const QString& text, const QColor& colour) {
    m_chart.SetErrorLine(text, colour);
}

void CDialogCurrentState::SetAlternator(bool present, float voltage) {
    m_chart.SetAlternator(present, voltage);
}

bool CDialogCurrentState::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_frame) {
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter p(m_frame);
            m_chart.Present(p, static_cast<QPaintEvent*>(event)->region());
            return true;
        }
        case QEvent::Resize:
            m_chart.Relayout();
            m_holdMark->move((m_frame->width() - m_holdMark->width()) / 2, 2);
            break;
        case QEvent::MouseButtonDblClick:
            // The frame is part of the page: the double-click toggles the hold.
            ToggleHold();
            return true;
        default:
            break;
        }
    }
    return CDialogPage::eventFilter(watched, event);
}

void CDialogCurrentState::mouseDoubleClickEvent(QMouseEvent*) {
    ToggleHold();
}

void CDialogCurrentState::resizeEvent(QResizeEvent* event) {
    CDialogPage::resizeEvent(event);
    constexpr double kLeftShare = 0.38;  // the state text ends before this share of the width
    constexpr double kWidthShare = 0.34; // the throttle text begins after left + this share
    constexpr int kTop = 8;
    const int w = width();
    m_record->setGeometry(int(w * kLeftShare), kTop, int(w * kWidthShare), m_record->sizeHint().height());
}
