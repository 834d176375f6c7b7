#pragma once
#include <QFont>

// Fonts for owner drawing, by family with fallbacks, so that Latin and Chinese captions both
// render whatever fonts the machine has.
class CDrawFonts {
  public:
    // "Arial" face, height in pixels.
    static QFont Sans(int pixelHeight);
    // "Times New Roman" face, height in pixels.
    static QFont Serif(int pixelHeight);
    // The default face at a size given in tenths of a point.
    static QFont PointTenths(int tenths);
};
