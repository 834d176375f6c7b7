/*
 * Shows a value in a line edit whose colours and frame follow an alarm state. ApplyBackground is
 * the one place that maps the state to palette colours; it runs at construction, on each change of
 * the alarm and whenever the widget's palette changes.
 */
#include "ui/controls/ColorEdit.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>

#include "ui/controls/DrawFonts.h"
#include "ui/controls/Palette.h"

namespace {
QColor Colour(CPalette::ERole role) {
    return CPalette::Current().Role(role);
}
} // namespace

CColorEdit::CColorEdit(QWidget* parent) : QLineEdit(parent) {
    ApplyBackground();
}

void CColorEdit::SetAlarm(bool on) {
    // Returning early keeps the counter a count of real transitions, however often the same state
    // is set.
    if (on == m_alarm)
        return;
    m_alarm = on;
    ++m_alarmChanges;
    ApplyBackground();
    update();
}

void CColorEdit::SetTextAndAlarm(const QString& text, bool on) {
    setText(text);
    SetAlarm(on);
}

void CColorEdit::SetFontHeight(int height) {
    // The height is ascent plus descent, not the em size.
    QFont f = CDrawFonts::Sans(height);
    f.setBold(false);
    setFont(f);
    update();
}

void CColorEdit::ApplyBackground() {
    m_background = Colour(m_alarm ? CPalette::FieldAlarmBackground : CPalette::FieldBackground);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, m_background);
    pal.setColor(QPalette::Text, Colour(m_alarm ? CPalette::FieldAlarmText : CPalette::FieldText));
    // Equal to what it has, this changes nothing (and sends no new change event).
    setPalette(pal);
}

void CColorEdit::changeEvent(QEvent* event) {
    // The setPalette call in ApplyBackground comes back here too; the second pass sets an equal
    // palette, which ends the recursion.
    QLineEdit::changeEvent(event);
    // The application's palette changed: the field takes the new table's colours.
    if (event->type() == QEvent::PaletteChange)
        ApplyBackground();
}

void CColorEdit::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the frame lies on top of its content.
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.setPen(m_alarm ? Colour(CPalette::FieldAlarmFrame) : palette().color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
