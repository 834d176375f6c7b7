#pragma once
#include <QColor>
#include <QPushButton>

// A push button painted as a coloured tile with a large bold caption (engine start tiles).
class CColorButton : public QPushButton {
    Q_OBJECT
  public:
    explicit CColorButton(QWidget* parent = nullptr);

    void SetColor(const QColor& colour);
    QColor GetColor() const { return m_colour; }
    void SetItalic(bool italic) {
        m_italic = italic;
        update();
    }
    void SetFontDivisor(int divisor) {
        m_fontDivisor = divisor > 0 ? divisor : 1;
        update();
    }
    // Caption height in pixels: client width / font divisor.
    int CaptionHeight() const { return width() / m_fontDivisor; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool m_italic = true;
    int m_fontDivisor = 6;
    QColor m_colour{255, 0, 0};
};
