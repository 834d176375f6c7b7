/*
 * Draws text for the owner-drawn controls and, while recording is on, notes where each text
 * landed, its pen colour and the colour beneath it. NewPicture numbers the pictures,
 * StartRecording and StopRecording bracket a list, and Overlaps and Outside then examine the list
 * handed over. All of it shares three globals without a lock, so the calls belong on one thread.
 */
#include "ui/controls/DrawnTexts.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>

namespace {
bool g_recording = false;
// Rises with every picture, recording or not, and is not reset by a new recording; only equality
// of two numbers matters.
int g_picture = 0;
std::vector<CDrawnTexts::SText> g_texts;

// The colour under a text about to be drawn: corners and middle of its rectangle, the middle one
// by lightness (a grid line or a curve under one corner does not count).
QColor Under(QPainter& p, const QRect& r) {
    const QPaintDevice* d = p.device();
    // Pixels can be read back only from an image, and this check is what makes the cast below
    // valid.
    if (!g_recording || !d || d->devType() != QInternal::Image)
        return QColor();
    const auto* image = static_cast<const QImage*>(d);
    const QRect m = p.transform().mapRect(r);
    const qreal ratio = image->devicePixelRatio();
    std::vector<QColor> samples;
    for (const QPoint& at : {m.topLeft(), m.topRight(), m.bottomLeft(), m.bottomRight(), m.center()}) {
        // The mapped rectangle is in logical units, while pixelColor wants device pixels.
        const QPoint pixel(int(at.x() * ratio), int(at.y() * ratio));
        if (image->rect().contains(pixel))
            samples.push_back(image->pixelColor(pixel));
    }
    // Happens when all five points lie outside the image; the invalid colour means unknown.
    if (samples.empty())
        return QColor();
    std::sort(samples.begin(), samples.end(),
              [](const QColor& a, const QColor& b) { return a.lightnessF() < b.lightnessF(); });
    // With all five samples this is the third by lightness, so up to two stray ones at either
    // extreme cannot decide it. With four samples it is the lighter of the middle two.
    return samples[samples.size() / 2];
}

void Record(QPainter& p, const QRect& drawn, const QString& text, const QColor& under) {
    if (!g_recording || text.isEmpty())
        return;
    const QPaintDevice* d = p.device();
    const QRect bounds = d ? QRect(0, 0, d->width(), d->height()) : QRect();
    g_texts.push_back({g_picture, p.transform().mapRect(drawn), bounds, text, p.pen().color(), under});
}

QString Described(const CDrawnTexts::SText& t) {
    return QStringLiteral("\"%1\" at %2,%3 %4x%5")
        .arg(t.text)
        .arg(t.rect.x())
        .arg(t.rect.y())
        .arg(t.rect.width())
        .arg(t.rect.height());
}
} // namespace

void CDrawnTexts::Draw(QPainter& p, const QRect& rect, int flags, const QString& text) {
    // Must run before drawText, or the samples could hit the glyphs themselves. The real rectangle
    // is not known yet, so boundingRect predicts it.
    const QColor under = g_recording ? Under(p, p.boundingRect(rect, flags, text)) : QColor();
    QRect drawn;
    p.drawText(rect, flags, text, &drawn);
    Record(p, drawn, text, under);
}

void CDrawnTexts::DrawOnHalo(QPainter& p, const QRect& rect, int flags, const QString& text,
                             const QColor& background) {
    if (text.isEmpty())
        return;
    const QRect drawn = p.boundingRect(rect, flags, text);
    // Widened by two pixels left and right only. As the halo is painted before Draw samples, the
    // recorded colour beneath is that of the halo.
    p.fillRect(drawn.adjusted(-2, 0, 2, 0), background);
    Draw(p, rect, flags, text);
}

std::vector<QString> CDrawnTexts::Outside(const std::vector<SText>& texts) {
    std::vector<QString> out;
    for (const SText& t : texts)
        if (!t.bounds.contains(t.rect))
            out.push_back(Described(t));
    return out;
}

void CDrawnTexts::NewPicture() {
    ++g_picture;
}

bool CDrawnTexts::IsRecording() {
    return g_recording;
}

void CDrawnTexts::StartRecording() {
    g_texts.clear();
    g_recording = true;
}

std::vector<CDrawnTexts::SText> CDrawnTexts::StopRecording() {
    g_recording = false;
    std::vector<SText> out;
    // The swap hands over the list without copying and leaves the global one empty.
    out.swap(g_texts);
    return out;
}

std::vector<QString> CDrawnTexts::Overlaps(const std::vector<SText>& texts) {
    std::vector<QString> out;
    // Starting j after i reports each pair once and never compares a text with itself.
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (texts[i].picture == texts[j].picture && texts[i].rect.intersects(texts[j].rect))
                out.push_back(Described(texts[i]) + " / " + Described(texts[j]));
    return out;
}
