/*
 * Typed getters and setters over one QSettings object, picked at construction: the application's
 * default store for an empty path, otherwise an INI file. Sync and the destructor write pending
 * changes out.
 */
#include "ui/AppSettings.h"

#include <QSettings>

namespace {
constexpr const char* kLanguageKey = "language";
constexpr const char* kGeometryKey = "window/geometry";
constexpr const char* kLinkKey = "link";
} // namespace

CAppSettings::CAppSettings(const QString& file)
    : m_settings(file.isEmpty() ? std::make_unique<QSettings>()
                                : std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

CAppSettings::~CAppSettings() {
    m_settings->sync();
}

int CAppSettings::Language() const {
    bool ok = false;
    const int v = m_settings->value(kLanguageKey).toInt(&ok);
    // A missing or non-numeric entry leaves ok false, and a number such as 2 is out of range; both
    // read as -1.
    return ok && (v == 0 || v == 1) ? v : -1;
}

void CAppSettings::SetLanguage(int language) {
    // Other values are ignored, so passing back the -1 of an unset language leaves the store
    // unchanged.
    if (language == 0 || language == 1)
        m_settings->setValue(kLanguageKey, language);
}

QByteArray CAppSettings::Geometry() const {
    return m_settings->value(kGeometryKey).toByteArray();
}

void CAppSettings::SetGeometry(const QByteArray& geometry) {
    m_settings->setValue(kGeometryKey, geometry);
}

std::string CAppSettings::LinkChoice() const {
    return m_settings->value(kLinkKey).toString().toStdString();
}

void CAppSettings::SetLinkChoice(const std::string& choice) {
    m_settings->setValue(kLinkKey, QString::fromStdString(choice));
}

void CAppSettings::Sync() {
    m_settings->sync();
}
