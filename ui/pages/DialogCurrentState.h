#pragma once
#include <QColor>
#include <QString>

#include "ui/pages/DialogPage.h"
#include "ui/pages/GraphDraw.h"

class CRecordPanel;
class QLabel;

// The state page (tab 0): the live chart on its host frame 1067, filling the page.
// Double-clicking the page freezes and releases the chart's time panels (a mark at the chart's
// top says so while they are frozen). Under the chart, the
// live recording's button and line.
class CDialogCurrentState : public CDialogPage {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 137;
    static constexpr int kFrameId = 1067;

    explicit CDialogCurrentState(QWidget* parent = nullptr);

    void SetStateLine(const QString& text, const QColor& colour, float current, int throttle);
    void SetErrorLine(const QString& text, const QColor& colour);
    void SetAlternator(bool present, float voltage);
    CGraphDraw& Chart() { return m_chart; }
    QWidget* Frame() const { return m_frame; }
    CRecordPanel* Recording() const { return m_record; }
    // Freezes or releases the chart's time panels, with the mark over the chart that says so.
    void ToggleHold();
    // The mark shown while the hold is on.
    QLabel* HoldMark() const { return m_holdMark; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    CGraphDraw m_chart;
    QWidget* m_frame = nullptr;
    CRecordPanel* m_record = nullptr;
    QLabel* m_holdMark = nullptr;
};
