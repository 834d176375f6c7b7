/*
 * Fills its area with one colour; paintEvent must cover every pixel because the widget is declared
 * opaque.
 */
#include "ui/controls/ColorFlag.h"

#include <QPainter>

CColorFlag::CColorFlag(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CColorFlag::SetColor(const QColor& colour) {
    m_colour = colour;
    update();
}

void CColorFlag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_colour);
}
