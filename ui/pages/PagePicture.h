#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <functional>

class QEvent;
class QPainter;
class QWidget;

// The picture behind a page's chart: an image the size of its host widget, painted by the page
// only when it changed and shown by the host's paint event.
//
//   m_picture.Attach(host, [this](QPainter& p) { Paint(p); });
//   // in the page's event filter, for the host:
//   if (m_picture.HostEvent(event)) return true;
class CPagePicture {
  public:
    using PaintFn = std::function<void(QPainter&)>;

    // paint draws the whole picture on an image of the host's size, filled with the palette's
    // background.
    void Attach(QWidget* host, PaintFn paint);
    // The host's events: a resize or a palette change makes the picture paint again; a paint
    // shows the picture, painting it first when it changed. True when the event was handled here.
    bool HostEvent(QEvent* event);
    // Marks the picture changed; it is painted when the host next shows it.
    void MarkChanged() { m_changed = true; }
    // Marks it changed and asks a visible host to show it.
    void Changed();
    bool IsChanged() const { return m_changed; }
    const QImage& Image() const { return m_image; }

    // One line of text with its top left corner at (x, y), in the painter's font and pen.
    static void TextAt(QPainter& p, int x, int y, const QString& text);
    // The same on a halo of background, for a text that curves may pass under.
    static void TextOnHalo(QPainter& p, int x, int y, const QString& text, const QColor& background);

  private:
    QWidget* m_host = nullptr;
    PaintFn m_paint;
    QImage m_image;
    bool m_changed = true;
};
