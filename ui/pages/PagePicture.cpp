/*
 * Keeps a chart's finished image and repaints it lazily: resize and palette events raise the
 * changed flag, and the next paint event runs the page's callback before copying the image to the
 * host. Attach must come first, since without a host every event is passed on untouched. The text
 * helpers draw through CDrawnTexts in the painter's current font.
 */
#include "ui/pages/PagePicture.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "ui/controls/DrawnTexts.h"
#include "ui/controls/Palette.h"
#include "ui/pages/GraphDraw.h"

void CPagePicture::Attach(QWidget* host, PaintFn paint) {
    m_host = host;
    m_paint = std::move(paint);
}

bool CPagePicture::HostEvent(QEvent* event) {
    if (!m_host)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        // The new image holds no drawing yet, so the flag has to go up with it.
        m_image = CGraphDraw::HostImage(m_host, m_host->width(), m_host->height());
        m_changed = true;
        return false;
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
        // Drawn again in the new palette.
        Changed();
        return false;
    case QEvent::Paint: {
        if (m_changed && !m_image.isNull()) {
            // Cleared before the callback, so a change reported while m_paint runs stays pending
            // for the next paint event.
            m_changed = false;
            m_image.fill(CPalette::Current().Role(CPalette::Background));
            QPainter p(&m_image);
            CDrawnTexts::NewPicture();
            m_paint(p);
        }
        QPainter p(m_host);
        p.drawImage(0, 0, m_image);
        return true;
    }
    default:
        return false;
    }
}

void CPagePicture::TextAt(QPainter& p, int x, int y, const QString& text) {
    // Wide and tall enough for any line of a page; nothing wraps.
    CDrawnTexts::Draw(p, QRect(x, y, 4000, 4000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void CPagePicture::TextOnHalo(QPainter& p, int x, int y, const QString& text, const QColor& background) {
    CDrawnTexts::DrawOnHalo(p, QRect(x, y, 4000, 4000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text,
                            background);
}

void CPagePicture::Changed() {
    m_changed = true;
    if (m_host && m_host->isVisible())
        m_host->update();
}
