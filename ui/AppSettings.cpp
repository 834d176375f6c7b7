/*
 * Keeps the app's choices in one QSettings store and has the store's file made private ahead of
 * writes. The constructor picks the given INI file or the application's default store, and
 * tightens a file that already exists. Setters go through MakePrivate, which remembers success in
 * m_private and then returns at once. Getters read the store directly and leave the file's access
 * rights alone.
 */
#include "ui/AppSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <cstdio>
#include <vector>

#include "runtime/PrivateFile.h"

namespace {
// These names are the stored form: after a rename, values saved under the old key read as not set.
constexpr const char* kLanguageKey = "language";
constexpr const char* kGeometryKey = "window/geometry";
constexpr const char* kLinkKey = "link";
constexpr const char* kPaletteKey = "palette";
} // namespace

CAppSettings::CAppSettings(const QString& file)
    : m_settings(file.isEmpty() ? std::make_unique<QSettings>()
                                : std::make_unique<QSettings>(file, QSettings::IniFormat)),
      m_ownFolder(file.isEmpty()) {
    // One found open to others is closed before anything else happens; a missing one is made
    // at the first write only, so a run that keeps nothing leaves nothing behind.
    if (QFileInfo::exists(FileName()))
        MakePrivate();
}

CAppSettings::~CAppSettings() {
    m_settings->sync();
}

QString CAppSettings::FileName() const {
    return m_settings->fileName();
}

bool CAppSettings::MakePrivate(std::string* error) {
    // Only success is remembered. After a failure the next setter tries again, and its notes are
    // printed again. On this early return `error` is left untouched.
    if (m_private)
        return true;
    std::vector<std::string> notes;
    std::string why;
    m_private = CPrivateFile::Prepare(FileName().toStdString(), m_ownFolder, notes, why);
    for (const std::string& note : notes)
        std::fprintf(stderr, "jetvane: note: %s\n", note.c_str());
    if (error)
        *error = why;
    return m_private;
}

int CAppSettings::Language() const {
    bool ok = false;
    const int v = m_settings->value(kLanguageKey).toInt(&ok);
    // A missing value or one that is no number clears `ok`, and a number such as 7 fails the range
    // test; both read as -1.
    return ok && (v == 0 || v == 1) ? v : -1;
}

void CAppSettings::SetLanguage(int language) {
    // Any other value, -1 included, is ignored and the stored language stays.
    if (language == 0 || language == 1) {
        MakePrivate();
        m_settings->setValue(kLanguageKey, language);
    }
}

QByteArray CAppSettings::Geometry() const {
    return m_settings->value(kGeometryKey).toByteArray();
}

void CAppSettings::SetGeometry(const QByteArray& geometry) {
    MakePrivate();
    m_settings->setValue(kGeometryKey, geometry);
}

std::string CAppSettings::LinkChoice() const {
    return m_settings->value(kLinkKey).toString().toStdString();
}

void CAppSettings::SetLinkChoice(const std::string& choice) {
    MakePrivate();
    m_settings->setValue(kLinkKey, QString::fromStdString(choice));
}

QString CAppSettings::PaletteChoice() const {
    return m_settings->value(kPaletteKey).toString();
}

void CAppSettings::SetPaletteChoice(const QString& choice) {
    MakePrivate();
    m_settings->setValue(kPaletteKey, choice);
}

void CAppSettings::Sync() {
    m_settings->sync();
}
