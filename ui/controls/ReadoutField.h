#pragma once
#include <QImage>
#include <QLineEdit>
#include <QRect>
#include <QSize>
#include <QString>

class QStyle;

// A read-only value field of the status panel that paints its whole rectangle itself. The
// style's line edit leaves its rounded corners to what lies under it, so every changed value
// would paint the group box under the field again (and the style's group box frame costs far
// more than the field). This field keeps a picture of what its parent paints under it, made
// again only when the parent's look or the field's place can have changed, lays it down first
// and paints the line edit over it: the same pixels, with the parent left alone.
class CReadoutField : public QLineEdit {
    Q_OBJECT
  public:
    explicit CReadoutField(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // What the picture under the field was made for.
    struct SUnderKey {
        QRect geometry;
        QSize parentSize;
        qint64 palette = 0;
        qreal ratio = 0;
        QString title; // a group box's frame starts under its title
        bool enabled = false;
        const QStyle* style = nullptr;
        bool operator==(const SUnderKey&) const = default;
    };
    SUnderKey UnderKey() const;

    QImage m_under;
    SUnderKey m_underKey;
};
