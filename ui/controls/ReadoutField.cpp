/*
 * Keeps a picture of the parent's painting under a line edit and uses it for each repaint. A paint
 * compares the current key with the one the picture was made for, renders the parent again on a
 * difference, then draws the field on top.
 */
#include "ui/controls/ReadoutField.h"

#include <QGroupBox>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <algorithm>
#include <cmath>

CReadoutField::CReadoutField(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    // Qt then leaves out the parent's painting under this field, so paintEvent must cover the
    // whole exposed region itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CReadoutField::SUnderKey CReadoutField::UnderKey() const {
    const QWidget* parent = parentWidget();
    SUnderKey key;
    key.geometry = geometry();
    key.ratio = devicePixelRatioF();
    key.style = style();
    if (parent) {
        key.parentSize = parent->size();
        key.palette = parent->palette().cacheKey();
        key.enabled = parent->isEnabled();
        if (const auto* box = qobject_cast<const QGroupBox*>(parent))
            key.title = box->title();
    }
    return key;
}

void CReadoutField::paintEvent(QPaintEvent* event) {
    QWidget* parent = parentWidget();
    if (parent) {
        const SUnderKey key = UnderKey();
        if (!(key == m_underKey) || m_under.isNull()) {
            m_underKey = key;
            // Rounded up so that the last partial pixel is covered: 101 units at ratio 1.25 give
            // 127 pixels.
            m_under = QImage(std::max(1, int(std::ceil(width() * key.ratio))),
                             std::max(1, int(std::ceil(height() * key.ratio))), QImage::Format_ARGB32_Premultiplied);
            m_under.setDevicePixelRatio(key.ratio);
            m_under.fill(Qt::transparent);
            // The parent alone (its background and its own painting), none of its children.
            parent->render(&m_under, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
        }
        QPainter p(this);
        // The source rectangle is in image pixels: x = 10 at ratio 1.5 reads from 15.
        for (const QRect& r : event->region())
            p.drawImage(QRectF(r), m_under,
                        QRectF(r.x() * key.ratio, r.y() * key.ratio, r.width() * key.ratio, r.height() * key.ratio));
    }
    QLineEdit::paintEvent(event);
}
