#pragma once
#include <QString>
#include <QWidget>

class CDialogTrack;
class CGraphTrack;
class QMimeData;

// The widget the flight-log chart shows in (control 1068): it presents the chart's picture
// and takes dropped files, handing the first one's path to its tab. Mouse input is not its
// own: it passes every mouse event on to the tab, as a transparent control would.
class CStaticTrack : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kControlId = 1068;

    explicit CStaticTrack(QWidget* parent = nullptr);

    // The owning tab (null until the tab's initialisation sets it) and the chart to present.
    void SetOwner(CDialogTrack* owner, CGraphTrack* chart);
    // The local path of the first file of a drop, "" when the drop carries no local file.
    static QString DroppedPath(const QMimeData* data);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    CDialogTrack* m_owner = nullptr;
    CGraphTrack* m_chart = nullptr;
};
