#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "ecu/ParamSnapshot.h"
#include "ecu/SnapshotHistory.h"
#include "ui/SnapshotGuard.h"

class CDeviceECU;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

// The snapshot history of the parameter dialog: the snapshots kept before each write, newest
// first; for the chosen one, the parameters whose values differ from the controller's; and
// Restore, which writes those values back (after keeping the controller's set in its turn),
// naming and skipping the ones the controller cannot take.
//
// Threading: the user-interface thread only; the controller is reached through the ECU client.
class CDialogHistory : public QDialog {
    Q_OBJECT
  public:
    using Notice = std::function<void(QWidget* parent, const QString& text)>;

    explicit CDialogHistory(CDeviceECU* ecu, QWidget* parent = nullptr);

    // Reads the history again and chooses the entry with this file (the newest when empty).
    void Reload(const QString& select = QString());
    // A line above the list (the upgrade's summary, say).
    void SetHeadline(const QString& text);
    // Opened after an upgrade: the new firmware's settings are read a moment after it starts, so
    // the differences are looked at again every second, and the headline counts them.
    void FollowUpgrade();
    // Writes the chosen snapshot's differing values; false when nothing could be written.
    bool RestoreChosen();
    void Recaption();

    void SetNotice(Notice notice) { m_notice = std::move(notice); }
    void SetAsk(CSnapshotGuard::Ask ask) { m_ask = std::move(ask); }
    QListWidget* List() const { return m_list; }
    QTableWidget* Differences() const { return m_table; }
    QPushButton* RestoreButton() const { return m_restore; }
    const std::vector<SParamDifference>& ChosenDifferences() const { return m_differences; }

  public slots:
    // Event 302: the controller's values may have changed; the differences are shown again.
    void OnParametersRead();

  private:
    void ShowChosen();
    void Tell(const QString& text);

    CDeviceECU* m_ecu;
    std::vector<CSnapshotHistory::SEntry> m_entries;
    std::vector<SParamDifference> m_differences;
    SParamSnapshot m_loaded;  // the chosen entry's set, read from m_loadedPath
    std::string m_loadedPath; // "" until one was read
    QLabel* m_headline = nullptr;
    QListWidget* m_list = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_state = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_close = nullptr;
    Notice m_notice;
    CSnapshotGuard::Ask m_ask;
    bool m_followUpgrade = false;
};
