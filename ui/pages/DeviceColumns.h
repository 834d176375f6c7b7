#pragma once
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <vector>

// Solid runs of single pixel columns, given in a picture's own units, written straight into
// the rows of its image at the image's device pixel ratio: a unit column or row covers the
// device pixels from floor(i x ratio) to floor((i + 1) x ratio), so neighbouring runs meet
// without gaps or overlaps at any ratio and a ratio of 1 writes exactly the pixels named.
// The charts' min/max columns come here: at full zoom-out there are tens of thousands of
// them, too many for the painter's per-call cost. The image must be 32 bits a pixel.
class CDeviceColumns {
  public:
    explicit CDeviceColumns(QImage& image);

    // The picture's size in its own units.
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Rows [top, bottom] of column px, clipped to the picture; nothing when top > bottom.
    void Fill(int px, int top, int bottom, uint32_t rgb) {
        if (px < 0 || px >= m_width)
            return;
        top = std::max(0, top);
        bottom = std::min(m_height - 1, bottom);
        if (top > bottom)
            return;
        if (m_whole) { // a ratio of 1: the units are the pixels
            uchar* line = m_bits + qsizetype(top) * m_stride + qsizetype(px) * 4;
            for (int y = top; y <= bottom; ++y, line += m_stride)
                *reinterpret_cast<uint32_t*>(line) = rgb;
            return;
        }
        const int x0 = m_x[size_t(px)], x1 = m_x[size_t(px) + 1];
        const int y0 = m_y[size_t(top)], y1 = m_y[size_t(bottom) + 1];
        uchar* line = m_bits + qsizetype(y0) * m_stride + qsizetype(x0) * 4;
        if (x1 - x0 == 1) {
            for (int y = y0; y < y1; ++y, line += m_stride)
                *reinterpret_cast<uint32_t*>(line) = rgb;
            return;
        }
        for (int y = y0; y < y1; ++y, line += m_stride)
            std::fill_n(reinterpret_cast<uint32_t*>(line), x1 - x0, rgb);
    }

  private:
    uchar* m_bits;
    qsizetype m_stride;
    int m_width, m_height;
    bool m_whole;              // the image's device pixel ratio is 1
    std::vector<int> m_x, m_y; // first device column / row of each unit one, and the end
};
