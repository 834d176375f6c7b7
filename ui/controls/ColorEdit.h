#pragma once
#include <QColor>
#include <QLineEdit>

// An edit box that turns light red with a red frame while its value is out of range
// (result fields of the hardware test dialog).
class CColorEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit CColorEdit(QWidget* parent = nullptr);

    void SetAlarm(bool on);
    void SetTextAndAlarm(const QString& text, bool on);
    // "Arial" at that pixel height, normal weight.
    void SetFontHeight(int height);

    bool GetAlarm() const { return m_alarm; }
    QColor GetBackground() const { return m_background; }
    // How many times the alarm state actually changed (each change repaints once).
    int GetAlarmChanges() const { return m_alarmChanges; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void ApplyBackground();

    bool m_alarm = false;
    int m_alarmChanges = 0;
    QColor m_background;
};
