#pragma once
#include <QString>
#include <QWidget>
#include <functional>

#include "ecu/StatusRecorder.h"

class QLabel;
class QPushButton;
class QTimer;

// The state page's live recording: a Record button (Stop while it runs) and a line with the
// file's name, the duration and the size. Whole status passes come in through AddPass, an
// outage through ControllerLost; a write that fails stops the recording with the reason and
// leaves the rows written before it.
class CRecordPanel : public QWidget {
    Q_OBJECT
  public:
    // Tests replace the file dialog and the message box.
    struct SHooks {
        std::function<QString(QWidget* parent, const QString& defaultName)> chooseFile;
        std::function<void(QWidget* parent, const QString& text)> message;
    };

    explicit CRecordPanel(QWidget* parent = nullptr);

    // Asks for the file and starts; `paged` picks the generation's columns.
    void Start(bool paged);
    // Starts into `path` without asking; false (with the reason shown) when it cannot be written.
    bool StartInto(const QString& path, bool paged);
    void Stop();
    bool IsRecording() const { return m_recorder.IsOpen(); }

    void AddPass(const SECUStatus& status, const SECUThrust& thrust);
    void ControllerLost();
    void Recaption();

    SHooks& Hooks() { return m_hooks; }
    QPushButton* Button() const { return m_button; }
    QLabel* StateLabel() const { return m_state; }
    const CStatusRecorder& Recorder() const { return m_recorder; }

  signals:
    // The button asks for a recording; the owner answers with Start(paged) or nothing.
    void StartRequested();

  private:
    void Refresh();
    void Fail(const std::string& reason);

    CStatusRecorder m_recorder;
    SHooks m_hooks;
    QPushButton* m_button = nullptr;
    QLabel* m_state = nullptr;
    QTimer* m_timer = nullptr;
    QString m_lastText;
};
