#include "ui/controls/DrawFonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStringList>

namespace {
// Chinese glyphs come from the font database's own fallback (fontconfig), which picks an
// installed CJK face per character; naming one here would also take symbols like the degree
// sign from it.
QFont WithFamilies(const QStringList& families, int pixelSize) {
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(qMax(1, pixelSize));
    return f;
}

const QStringList kSans{"Arial", "Liberation Sans", "DejaVu Sans"};
const QStringList kSerif{"Times New Roman", "Liberation Serif", "DejaVu Serif"};

int CellAt(QFont font, int pixelSize) {
    font.setPixelSize(pixelSize);
    const QFontMetrics fm(font);
    return fm.ascent() + fm.descent();
}
} // namespace

int CDrawFonts::PixelSizeForCell(QFont font, int cellHeight) {
    const int cell = qMax(1, cellHeight);
    // Ascent + descent grows about linearly with the em: start from that guess and step to the
    // largest size that still fits.
    const int atCell = CellAt(font, cell);
    int size = atCell > 0 ? qMax(1, cell * cell / atCell) : cell;
    while (size > 1 && CellAt(font, size) > cell)
        --size;
    while (size < 4 * cell && CellAt(font, size + 1) <= cell)
        ++size;
    return size;
}

QFont CDrawFonts::FitCell(QFont font, int cellHeight) {
    font.setPixelSize(PixelSizeForCell(font, cellHeight));
    return font;
}

QFont CDrawFonts::Sans(int cellHeight) {
    return FitCell(WithFamilies(kSans, cellHeight), cellHeight);
}

QFont CDrawFonts::Serif(int cellHeight) {
    return FitCell(WithFamilies(kSerif, cellHeight), cellHeight);
}

QFont CDrawFonts::SansEm(int em) {
    return WithFamilies(kSans, em);
}

QFont CDrawFonts::SerifEm(int em) {
    return WithFamilies(kSerif, em);
}

QFont CDrawFonts::PointTenths(int tenths) {
    QFont f = QApplication::font();
    f.setPointSizeF(qMax(1, tenths) / 10.0);
    return f;
}
