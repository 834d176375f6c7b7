#pragma once
#include <QFont>

// Fonts for owner drawing, by family with fallbacks, so that Latin and Chinese captions both
// render whatever fonts the machine has.
//
// Two kinds of size reach the drawing code. A "height" is a cell height: ascent plus descent,
// the line the text was laid out for. A character height is the em, which is what Qt's pixel
// size means. A cell height taken for the em makes every text about an eighth too big.
class CDrawFonts {
  public:
    // "Arial" face whose ascent + descent is at most cellHeight pixels.
    static QFont Sans(int cellHeight);
    // "Times New Roman" face whose ascent + descent is at most cellHeight pixels.
    static QFont Serif(int cellHeight);
    // The same faces at an em (character height) of em pixels.
    static QFont SansEm(int em);
    static QFont SerifEm(int em);
    // The largest pixel size (em) at which font's ascent + descent is at most cellHeight, for
    // the face the font resolves to here, with its weight and style; at least 1.
    static int PixelSizeForCell(QFont font, int cellHeight);
    // font at that pixel size.
    static QFont FitCell(QFont font, int cellHeight);
    // The default face at a size given in tenths of a point.
    static QFont PointTenths(int tenths);
};
