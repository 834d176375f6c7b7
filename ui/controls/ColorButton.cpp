/*
 * Paints the whole button itself: a tile in the set colour, a frame and a caption whose height
 * follows the button's width.
 */
#include "ui/controls/ColorButton.h"

#include <QImage>
#include <QPainter>

#include "ui/controls/DrawFonts.h"
#include "ui/controls/DrawnTexts.h"
#include "ui/controls/Palette.h"

CColorButton::CColorButton(QWidget* parent) : QPushButton(parent) {}

void CColorButton::SetColor(const QColor& colour) {
    m_colour = colour;
    update();
}

void CColorButton::paintEvent(QPaintEvent*) {
    // The image has device pixels but is drawn in logical ones: at ratio 2 a 60x40 button gets
    // 120x80 pixels, so the caption stays sharp.
    QImage img(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(devicePixelRatioF());
    {
        QPainter p(&img);
        CDrawnTexts::NewPicture();
        p.fillRect(rect(), m_colour);
        const CPalette& palette = CPalette::Current();
        p.setPen(palette.Role(CPalette::Ink));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        QFont f = CDrawFonts::Serif(qMax(1, CaptionHeight()));
        f.setBold(true);
        f.setItalic(m_italic);
        // Fitted again because bold and italic can change the metrics that Serif measured.
        f = CDrawFonts::FitCell(f, qMax(1, CaptionHeight()));
        p.setFont(f);
        p.setPen(palette.Role(isEnabled() ? CPalette::Ink : CPalette::InkDisabled));
        CDrawnTexts::Draw(p, rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    QPainter(this).drawImage(0, 0, img);
}
