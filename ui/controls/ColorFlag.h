#pragma once
#include <QColor>
#include <QWidget>

// A plain coloured rectangle: the link and device indicators of the main window.
class CColorFlag : public QWidget {
    Q_OBJECT
  public:
    explicit CColorFlag(QWidget* parent = nullptr);

    void SetColor(const QColor& colour);
    QColor GetColor() const { return m_colour; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_colour{255, 0, 0};
};
