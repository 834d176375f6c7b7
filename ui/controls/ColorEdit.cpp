/*
 * Shows an alarm through the palette's base colour and a frame drawn over the normal line edit.
 * SetAlarm updates both, and SetTextAndAlarm sets text and state together.
 */
#include "ui/controls/ColorEdit.h"

#include <QPainter>
#include <QPalette>

#include "ui/controls/DrawFonts.h"

namespace {
const QColor kAlarmBackground(255, 200, 200);
const QColor kAlarmFrame(255, 0, 0);
} // namespace

CColorEdit::CColorEdit(QWidget* parent) : QLineEdit(parent) {
    m_background = palette().color(QPalette::Button);
    ApplyBackground();
}

void CColorEdit::SetAlarm(bool on) {
    // Repeating the same state neither repaints nor raises the change count.
    if (on == m_alarm)
        return;
    m_alarm = on;
    ++m_alarmChanges;
    // Leaving the alarm reads the Button colour afresh from the palette.
    m_background = on ? kAlarmBackground : palette().color(QPalette::Button);
    ApplyBackground();
    update();
}

void CColorEdit::SetTextAndAlarm(const QString& text, bool on) {
    setText(text);
    SetAlarm(on);
}

void CColorEdit::SetFontHeight(int height) {
    QFont f = CDrawFonts::Sans(height);
    f.setBold(false);
    setFont(f);
    update();
}

void CColorEdit::ApplyBackground() {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, m_background);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
}

void CColorEdit::paintEvent(QPaintEvent* event) {
    // The base class paints first; otherwise it would cover the frame.
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.setPen(m_alarm ? kAlarmFrame : palette().color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
