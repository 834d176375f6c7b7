#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <string>

class QSettings;

// What the app keeps between runs: the language, the main window's geometry, the link choice,
// the palette and the engineering access code's hash (CAccessCode works on Store()). Stored with QSettings
// in the application's own user settings, or in a file of its own (tests, --settings). A value
// never stored reads as "not set".
//
// The store holds a secret, so it is kept private: the file 0600, the application's own folder
// 0700, whatever the umask. A store found open to others is closed at once with a note on
// standard error; a new one is made private before its first write.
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
    // A palette choice as --palette takes it (light, dark, system); empty when not set.
    QString PaletteChoice() const;
    void SetPaletteChoice(const QString& choice);
    // Writes what is pending to storage.
    void Sync();

    // The file (and the folders it needs) made and made private, once; false with the reason
    // when it cannot be made. Every setter calls it before its write.
    bool MakePrivate(std::string* error = nullptr);
    // The QSettings object behind it (the access code's keys live there too).
    QSettings& Store() { return *m_settings; }
    QString FileName() const;

  private:
    std::unique_ptr<QSettings> m_settings;
    bool m_ownFolder;
    bool m_private = false;
};
