#include "ui/pages/StaticTrack.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "ui/ControlId.h"
#include "ui/controls/Palette.h"
#include "ui/pages/DialogTrack.h"
#include "ui/pages/GraphTrack.h"

CStaticTrack::CStaticTrack(QWidget* parent) : QWidget(parent) {
    CControlId::Set(this, kControlId);
    setAcceptDrops(true);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CStaticTrack::SetOwner(CDialogTrack* owner, CGraphTrack* chart) {
    m_owner = owner;
    m_chart = chart;
}

QString CStaticTrack::DroppedPath(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    // Only the first file counts; the others of the same drop are ignored.
    return !urls.isEmpty() && urls.front().isLocalFile() ? urls.front().toLocalFile() : QString();
}

void CStaticTrack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_chart && m_chart->IsAttached())
        m_chart->Present(p);
    else
        p.fillRect(rect(), CPalette::Current().Role(CPalette::Background));
}

void CStaticTrack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_owner)
        m_owner->ChartResized();
    else if (m_chart)
        m_chart->Relayout();
}

void CStaticTrack::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Paints are skipped while hidden: catch up with what changed meanwhile.
    if (m_chart)
        m_chart->Redraw();
}

void CStaticTrack::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CStaticTrack::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CStaticTrack::dropEvent(QDropEvent* event) {
    const QString path = DroppedPath(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    if (m_owner)
        m_owner->LoadLogFile(path);
}
