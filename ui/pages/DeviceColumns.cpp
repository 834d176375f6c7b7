/*
 * Works out the picture's size in its own units and, unless the ratio is 1, the device pixel
 * boundaries that Fill looks up for its columns and rows.
 */
#include "ui/pages/DeviceColumns.h"

#include <cmath>

namespace {
// Device pixel where unit i starts: floor(i x ratio), within the image.
std::vector<int> Starts(int units, int pixels, qreal ratio) {
    std::vector<int> out(size_t(units) + 1);
    for (int i = 0; i <= units; ++i)
        out[size_t(i)] = std::clamp(int(std::floor(i * ratio + 1e-9)), 0, pixels);
    // The last unit takes the remainder: 3 units on 5 pixels at ratio 1.5 would otherwise end at
    // 4.
    out[size_t(units)] = pixels;
    return out;
}
} // namespace

CDeviceColumns::CDeviceColumns(QImage& image)
    : m_bits(image.bits()), m_stride(image.bytesPerLine()),
      m_width(int(std::floor(image.width() / image.devicePixelRatio() + 1e-9))),
      m_height(int(std::floor(image.height() / image.devicePixelRatio() + 1e-9))),
      m_whole(image.devicePixelRatio() == 1.0) {
    const qreal ratio = image.devicePixelRatio();
    if (m_whole)
        return;
    m_x = Starts(m_width, image.width(), ratio);
    m_y = Starts(m_height, image.height(), ratio);
}
