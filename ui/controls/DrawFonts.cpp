#include "ui/controls/DrawFonts.h"

#include <QApplication>
#include <QStringList>

namespace {
// Chinese glyphs come from the font database's own fallback (fontconfig), which picks an
// installed CJK face per character; naming one here would also take symbols like the degree
// sign from it.
QFont WithFamilies(const QStringList& families, int pixelHeight) {
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(qMax(1, pixelHeight));
    return f;
}
} // namespace

QFont CDrawFonts::Sans(int pixelHeight) {
    return WithFamilies({"Arial", "Liberation Sans", "DejaVu Sans"}, pixelHeight);
}

QFont CDrawFonts::Serif(int pixelHeight) {
    return WithFamilies({"Times New Roman", "Liberation Serif", "DejaVu Serif"}, pixelHeight);
}

QFont CDrawFonts::PointTenths(int tenths) {
    QFont f = QApplication::font();
    f.setPointSizeF(qMax(1, tenths) / 10.0);
    return f;
}
