#include "ui/controls/DrawnTexts.h"

#include <QPaintDevice>
#include <QPainter>

namespace {
bool g_recording = false;
int g_picture = 0;
std::vector<CDrawnTexts::SText> g_texts;

void Record(QPainter& p, const QRect& drawn, const QString& text) {
    if (!g_recording || text.isEmpty())
        return;
    const QPaintDevice* d = p.device();
    const QRect bounds = d ? QRect(0, 0, d->width(), d->height()) : QRect();
    g_texts.push_back({g_picture, p.transform().mapRect(drawn), bounds, text});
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
    QRect drawn;
    p.drawText(rect, flags, text, &drawn);
    Record(p, drawn, text);
}

void CDrawnTexts::DrawOnHalo(QPainter& p, const QRect& rect, int flags, const QString& text,
                             const QColor& background) {
    if (text.isEmpty())
        return;
    const QRect drawn = p.boundingRect(rect, flags, text);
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
    out.swap(g_texts);
    return out;
}

std::vector<QString> CDrawnTexts::Overlaps(const std::vector<SText>& texts) {
    std::vector<QString> out;
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (texts[i].picture == texts[j].picture && texts[i].rect.intersects(texts[j].rect))
                out.push_back(Described(texts[i]) + " / " + Described(texts[j]));
    return out;
}
