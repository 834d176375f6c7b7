#include "ui/pages/GraphOverlay.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogEvents.h"
#include "ecu/FlightLogStats.h"
#include "ecu/LangText.h"
#include "resources/AppLangTable.h"
#include "runtime/MMutex.h"
#include "ui/UiText.h"
#include "ui/controls/DrawFonts.h"
#include "ui/controls/Palette.h"
#include "ui/pages/DeviceColumns.h"
#include "ui/pages/PagePicture.h"

namespace {
constexpr int kBlock = 8;        // records per small block of minima and maxima
constexpr int kLargeBlock = 64;  // records per large block
static_assert(kLargeBlock % kBlock == 0, "a large block is whole small blocks");
constexpr int kRunState = 5;
constexpr double kFade = 0.5;   // share of the background in a faded pen
constexpr int kPanelWidth = 370, kRowHeight = 15, kPanelFont = 13, kTitleHeight = 18;
constexpr int kPanelAlpha = 215;

// The read-out compares these channels (when shown), in this order.
const char* const kReadOutColumns[] = {"engine_rpm", "temperature", "pump_vol", "pump_rpm", "thrust",
                                       "current",    "engine_vol",  "rc_input1", "fuel_press"};

// The channels of the block table: the statistics' table, its length fixed so that a merge
// of a block runs as a few vector instructions.
constexpr int kChannels = CFlightLogStats::kChannelCount;
int ChannelCount() {
    return kChannels;
}

// Lowers lo and raises hi to a block's minima and maxima, channel by channel.
inline void MergeBlock(const int32_t* __restrict minima, const int32_t* __restrict maxima, int32_t* __restrict lo,
                       int32_t* __restrict hi) {
    for (int c = 0; c < kChannels; ++c) {
        lo[c] = std::min(lo[c], minima[c]);
        hi[c] = std::max(hi[c], maxima[c]);
    }
}

int ChannelOf(int32_t CDeviceECUTItem::*field) {
    const auto& c = CFlightLogStats::Channels();
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i].field == field)
            return int(i);
    return -1;
}
} // namespace

CGraphOverlay::CGraphOverlay() = default;
CGraphOverlay::~CGraphOverlay() = default;

SFlightLogResult CGraphOverlay::Load(const std::string& path, const QString& name) {
    auto list = std::make_unique<CDeviceECUTracker>();
    const SFlightLogResult r = CFlightLogFile::Load(path, *list);
    if (r.Ok())
        Adopt(std::move(list), name);
    return r;
}

void CGraphOverlay::Adopt(std::unique_ptr<CDeviceECUTracker> list, const QString& name) {
    if (!list)
        return;
    {
        CMLockGuard g(list->Mutex());
        m_count = list->Count();
        m_anchor = m_count > 0 ? m_count - 1 : 0;
        for (const CFlightLogEvents::SEvent& e : CFlightLogEvents::Scan(*list, false))
            if (e.kind == CFlightLogEvents::kState && e.code == kRunState) {
                m_anchor = e.index;
                break;
            }
    }
    m_list = std::move(list);
    m_name = name;
    m_shift = 0;
    BuildBlocks();
    ++m_serial;
}

void CGraphOverlay::Clear() {
    m_list.reset();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_largeBlocks.clear();
    m_largeBlocks.shrink_to_fit();
    m_name.clear();
    m_count = 0;
    m_anchor = 0;
    m_shift = 0;
    ++m_serial;
}

void CGraphOverlay::ShiftBy(int records) {
    if (!m_list || records == 0)
        return;
    m_shift = int(std::clamp<int64_t>(int64_t(m_shift) + records, INT_MIN / 2, INT_MAX / 2));
    ++m_serial;
}

bool CGraphOverlay::RecordAt(int64_t index, CDeviceECUTItem* out) const {
    if (!m_list || index < 0 || index >= m_count)
        return false;
    CMLockGuard g(m_list->Mutex());
    const CDeviceECUTItem* r = m_list->ItemAt(int(index));
    if (r && out)
        *out = *r;
    return r != nullptr;
}

void CGraphOverlay::BuildBlocks() {
    const int n = ChannelCount();
    const auto& channels = CFlightLogStats::Channels();
    CMLockGuard g(m_list->Mutex());
    const size_t blocks = size_t(m_count / kBlock);
    m_blocks.assign(blocks * 2 * size_t(n), 0);
    for (size_t b = 0; b < blocks; ++b) {
        int32_t* lo = &m_blocks[b * 2 * size_t(n)];
        int32_t* hi = lo + n;
        std::fill(lo, hi, INT32_MAX);
        std::fill(hi, hi + n, INT32_MIN);
        for (int i = int(b) * kBlock; i < int(b + 1) * kBlock; ++i) {
            const CDeviceECUTItem* r = m_list->ItemAt(i);
            for (int c = 0; c < n && r; ++c) {
                const int32_t v = r->*(channels[size_t(c)].field);
                lo[c] = std::min(lo[c], v);
                hi[c] = std::max(hi[c], v);
            }
        }
    }
    const size_t large = size_t(m_count / kLargeBlock);
    constexpr size_t kPerLarge = kLargeBlock / kBlock;
    m_largeBlocks.assign(large * 2 * size_t(n), 0);
    for (size_t b = 0; b < large; ++b) {
        int32_t* lo = &m_largeBlocks[b * 2 * size_t(n)];
        int32_t* hi = lo + n;
        std::fill(lo, hi, INT32_MAX);
        std::fill(hi, hi + n, INT32_MIN);
        for (size_t k = b * kPerLarge; k < (b + 1) * kPerLarge; ++k) {
            const int32_t* e = &m_blocks[k * 2 * size_t(n)];
            MergeBlock(e, e + n, lo, hi);
        }
    }
}

QColor CGraphOverlay::Faded(const QColor& c) {
    return CPalette::Current().Faded(c, kFade);
}

void CGraphOverlay::Draw(QImage& image, const std::vector<SCurve>& curves, const SView& v) const {
    if (!m_list || curves.empty() || m_count == 0 || image.isNull())
        return;
    CMLockGuard g(m_list->Mutex());
    const int per = v.zoom > 0 ? 1 : -v.zoom, dx = v.zoom > 0 ? v.zoom : 1;
    const int h = v.bottom - v.curveTop;
    // Rows per unit of each curve: a multiplication per value, not a division.
    std::vector<double> perUnit(curves.size());
    for (size_t k = 0; k < curves.size(); ++k)
        perUnit[k] = curves[k].span > 0 ? double(h) / double(curves[k].span) : 0.0;
    CDeviceColumns pixels(image); // the picture in its own units, at its device pixel ratio
    const double floor = pixels.Height() + 10;
    std::vector<double> zeroRow(curves.size()); // the row of the value 0
    for (size_t k = 0; k < curves.size(); ++k)
        zeroRow[k] = v.bottom + double(curves[k].base) * perUnit[k];
    auto rowOf = [&](size_t k, int64_t value) {
        const double y = zeroRow[k] - double(value) * perUnit[k];
        return int(std::clamp(y, double(v.curveTop), floor));
    };
    auto row = [&](const SCurve& c, int64_t value) { return rowOf(size_t(&c - curves.data()), value); };
    std::vector<int> channel(curves.size());
    for (size_t k = 0; k < curves.size(); ++k)
        channel[k] = ChannelOf(curves[k].field);

    if (v.zoom > 0) {
        // One record per point: faded polylines, broken where the comparison has no record.
        QPainter p(&image);
        for (size_t k = 0; k < curves.size(); ++k) {
            p.setPen(QPen(Faded(curves[k].colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            std::vector<QPoint> line;
            auto flush = [&] {
                if (line.size() > 1)
                    p.drawPolyline(line.data(), int(line.size()));
                else if (line.size() == 1)
                    p.drawPoint(line[0]);
                line.clear();
            };
            for (int64_t i = v.offset, x = v.right; x > v.left; ++i, x -= dx) {
                const int64_t j = IndexFor(int(std::min<int64_t>(i, INT_MAX)), v.mainAnchor);
                const CDeviceECUTItem* r = j >= 0 && j < m_count ? m_list->ItemAt(int(j)) : nullptr;
                if (!r) {
                    flush();
                    if (j >= m_count)
                        break;
                    continue;
                }
                line.emplace_back(int(x), row(curves[k], r->*(curves[k].field)));
            }
            flush();
        }
        return;
    }

    // Many records per column: the envelope's upper and lower edge, one pixel wide, written
    // straight into the picture's rows.
    auto fill = [&](int px, int top, int bottom, uint32_t rgb) {
        if (top > bottom)
            std::swap(top, bottom);
        pixels.Fill(px, top, bottom, rgb);
    };
    // Each column's minima and maxima of all channels at once, then the envelope of each curve
    // drawn from them. A column of at least a block takes the whole blocks nearest its ends:
    // neighbouring columns share the blocks out between them, so every record is in exactly
    // one column, at most half a block (less than a pixel) from where it lies.
    const int n = ChannelCount();
    const auto& fields = CFlightLogStats::Channels();
    int32_t lo[kChannels], hi[kChannels];
    std::vector<uint32_t> rgb(curves.size());
    for (size_t k = 0; k < curves.size(); ++k)
        rgb[k] = Faded(curves[k].colour).rgb();
    std::vector<int> prevTop(curves.size()), prevBottom(curves.size());
    // The table a column reads: large blocks once a column spans one, else small ones.
    const bool large = per >= kLargeBlock;
    const std::vector<int32_t>& table = large ? m_largeBlocks : m_blocks;
    const int size = large ? kLargeBlock : kBlock;
    const int blockCount = int(table.size() / (2 * size_t(n)));
    const int blocked = blockCount * size; // records from here on are in no block
    auto records = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (const CDeviceECUTItem* r = m_list->ItemAt(i))
                for (int c = 0; c < n; ++c) {
                    const int32_t value = r->*(fields[size_t(c)].field);
                    lo[c] = std::min(lo[c], value);
                    hi[c] = std::max(hi[c], value);
                }
    };
    auto blocks = [&](int from, int to) {
        for (int b = from; b < to; ++b) {
            const int32_t* e = &table[size_t(b) * 2 * kChannels];
            MergeBlock(e, e + kChannels, lo, hi);
        }
    };
    auto dot = [&](int px, int y, uint32_t colour) { pixels.Fill(px, y, y, colour); };
    bool joined = false;
    for (int64_t i = v.offset, x = v.right; x > v.left; i += per, --x) {
        const int64_t first = IndexFor(int(std::min<int64_t>(i, INT_MAX)), v.mainAnchor);
        const int64_t j0 = std::max<int64_t>(first, 0), j1 = std::min<int64_t>(first + per, m_count);
        if (j0 >= j1) {
            joined = false;
            if (j0 >= m_count)
                break;
            continue;
        }
        std::fill(lo, lo + n, INT32_MAX);
        std::fill(hi, hi + n, INT32_MIN);
        if (per >= kBlock) {
            const int64_t b0 = (j0 + size / 2) / size, b1 = std::min<int64_t>((j1 + size / 2) / size, blockCount);
            blocks(int(b0), int(b1));
            if (j1 > blocked)
                records(int(std::max<int64_t>(j0, blocked)), int(j1));
        } else {
            records(int(j0), int(j1));
        }
        for (size_t k = 0; k < curves.size(); ++k) {
            if (channel[k] < 0 || lo[channel[k]] > hi[channel[k]])
                continue;
            const int top = rowOf(k, hi[channel[k]]), bottom = rowOf(k, lo[channel[k]]);
            // The column's two edges, and the gap to the column before where the two do not
            // meet: a thin outline that keeps every spike and costs a few pixels a column.
            dot(int(x), top, rgb[k]);
            if (bottom != top)
                dot(int(x), bottom, rgb[k]);
            if (joined && top > prevBottom[k] + 1)
                fill(int(x), prevBottom[k] + 1, top - 1, rgb[k]);
            else if (joined && bottom < prevTop[k] - 1)
                fill(int(x), bottom + 1, prevTop[k] - 1, rgb[k]);
            prevTop[k] = top;
            prevBottom[k] = bottom;
        }
        joined = true;
    }
}

std::vector<CGraphOverlay::SRow> CGraphOverlay::Rows(const CDeviceECUTItem& own, const CDeviceECUTItem& other,
                                                     uint32_t mask) {
    std::vector<SRow> rows;
    const auto& channels = CFlightLogStats::Channels();
    for (const char* column : kReadOutColumns)
        for (size_t c = 0; c < channels.size(); ++c) {
            if (std::string(channels[c].column) != column || !(mask & channels[c].bit))
                continue;
            const double d = channels[c].divisor;
            rows.push_back({int(c), own.*(channels[c].field) / d, other.*(channels[c].field) / d});
        }
    return rows;
}

void CGraphOverlay::DrawPanel(QPainter& p, QPoint topLeft, const QString& title, const std::vector<SRow>& rows) {
    const int height = kTitleHeight + kRowHeight * int(rows.size()) + 4;
    // At the device pixel ratio of the picture it goes on, so that its text is as sharp.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    QImage panel(int(std::ceil(kPanelWidth * ratio)), int(std::ceil(height * ratio)), QImage::Format_RGB32);
    panel.setDevicePixelRatio(ratio);
    const CPalette& palette = CPalette::Current();
    panel.fill(palette.Role(CPalette::ComparePanel));
    QPainter q(&panel);
    q.setPen(palette.Role(CPalette::CompareBorder));
    q.drawRect(0, 0, kPanelWidth - 1, height - 1);
    QFont bold = CDrawFonts::Sans(kPanelFont);
    bold.setBold(true);
    q.setFont(bold);
    q.setPen(palette.Role(CPalette::Text));
    CPagePicture::TextAt(q, 5, 2, title);
    q.setFont(CDrawFonts::Sans(kPanelFont));
    const auto& channels = CFlightLogStats::Channels();
    const QString diff = CUiText::Get(kTextCompareDiff);
    int y = kTitleHeight;
    for (const SRow& r : rows) {
        const auto& c = channels[size_t(r.channel)];
        CPagePicture::TextAt(q, 5, y, CUiText::Get(c.titleId));
        const QString values = QString::fromStdString(CFlightLogStats::Value(r.channel, r.own) + " / " +
                                                      CFlightLogStats::Value(r.channel, r.other));
        CPagePicture::TextAt(q, 110, y, values);
        const double d = r.own - r.other;
        q.setPen(palette.Role(d > 0 ? CPalette::GoodText : d < 0 ? CPalette::AlarmText : CPalette::Text));
        CPagePicture::TextAt(q, 250, y,
                             diff + " " + QString::fromStdString((d > 0 ? "+" : "") + CFlightLogStats::Value(r.channel, d)) +
                                 " " + QString::fromUtf8(c.unit));
        q.setPen(palette.Role(CPalette::Text));
        y += kRowHeight;
    }
    q.end();
    p.save();
    p.setOpacity(kPanelAlpha / 255.0);
    p.drawImage(topLeft, panel);
    p.restore();
}
