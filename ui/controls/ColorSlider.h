#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

// Vertical throttle slider: a bar, a thumb band with throttle and speed texts, operated by
// mouse drag and wheel. Every value change made by the user emits Changed(); the owner reads
// GetDragValue() or GetSpeed().
class CColorSlider : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWheelStep = 10;

    explicit CColorSlider(QWidget* parent = nullptr);

    void SetRange(int a, int b);
    void SetValue(int v);
    // Refused (false) when unchanged or when low >= high.
    bool SetSpeedRange(int low, int high);
    // Refused (false) while the speed range is empty.
    bool SetValueFromSpeed(int speed);
    int GetSpeed() const;
    void SetSpeedStep(int step) {
        m_speedStep = step > 0 ? step : 1;
        update();
    }
    void SetDisplayFlags(int flags) {
        m_displayFlags = flags & 3;
        update();
    }
    void SetBarColor(const QColor& c) {
        m_barColour = c;
        update();
    }
    void EnableAndRedraw(bool on);

    int GetMinimum() const { return m_min; }
    int GetMaximum() const { return m_max; }
    int GetSpan() const { return m_span; }
    int GetPosition() const { return m_position; }
    int GetDragOffset() const { return m_dragOffset; }
    bool IsReversed() const { return m_reversed; }
    bool IsDragging() const { return m_dragging; }
    // Position including the drag in progress: what the owner reads on Changed().
    int GetDragValue() const { return m_position + m_dragOffset; }
    // The texts of the thumb band: "Throttle:%d.%01d%%" and "RPM:%d".
    QString ThrottleText() const;
    QString SpeedText() const;

  signals:
    void Changed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void EndDrag();

    QColor m_barColour; // not set: the palette's slider bar
    int m_displayFlags = 3;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_span = 100;
    int m_dragOffset = 0;
    bool m_reversed = false;
    int m_dragStart = 0;
    bool m_dragging = false;
    int m_speedLow = 0;
    int m_speedHigh = 0;
    int m_speedStep = 1;
    int m_wheelRemainder = 0;
};
