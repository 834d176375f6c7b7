#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <string>

class QSettings;

// What the app keeps between runs: the language, the main window's geometry and the link
// choice. Stored with QSettings in the application's own user settings (the store the access
// code lives in too), or in a file of its own (tests, --settings). A value never stored reads
// as "not set".
class CAppSettings {
  public:
    // Empty path: the application's user settings (its name set before).
    explicit CAppSettings(const QString& file = QString());
    ~CAppSettings();
    CAppSettings(const CAppSettings&) = delete;
    CAppSettings& operator=(const CAppSettings&) = delete;

    // 0 Chinese, 1 English; -1 when not set.
    int Language() const;
    void SetLanguage(int language);
    // QWidget::saveGeometry form; empty when not set.
    QByteArray Geometry() const;
    void SetGeometry(const QByteArray& geometry);
    // A link choice as --link takes it; empty when not set.
    std::string LinkChoice() const;
    void SetLinkChoice(const std::string& choice);
    // Writes what is pending to storage.
    void Sync();

  private:
    std::unique_ptr<QSettings> m_settings;
};
