#include "ui/controls/DrawFonts.h"

#include <QApplication>
#include <QStringList>

namespace {
const QStringList kCjkFallbacks = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans SC"};

QFont WithFamilies(QStringList families, int pixelHeight) {
    families += kCjkFallbacks;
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
    QStringList families = f.families();
    if (families.isEmpty())
        families << f.family();
    families += kCjkFallbacks;
    f.setFamilies(families);
    f.setPointSizeF(qMax(1, tenths) / 10.0);
    return f;
}
