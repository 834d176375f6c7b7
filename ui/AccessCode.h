#pragma once
#include <QByteArray>
#include <QString>

class QSettings;

// The engineering access code: four characters, compared without regard to letter case.
// It is kept in the app's settings only as a salted hash, never in the clear, and never
// logged or shown. The environment variable JETVANE_ACCESS_CODE, when set and not empty,
// replaces the stored code for one run (tests and bench set-ups).
//
// Threading: user-interface thread (or the command line before any window exists).
class CAccessCode {
  public:
    static constexpr int kLength = 4;
    static constexpr const char* kEnvironmentVariable = "JETVANE_ACCESS_CODE";
    static constexpr const char* kSaltKey = "engineering/access_salt";
    static constexpr const char* kHashKey = "engineering/access_hash";

    explicit CAccessCode(QSettings& settings) : m_settings(settings) {}

    // A code from the environment or the settings exists.
    bool IsSet() const;
    // The entered text equals the code, ignoring letter case. False when no code is set.
    bool Matches(const QString& entered) const;
    // Four characters, none of them a control character.
    static bool IsWellFormed(const QString& code);
    // Stores a new code (fresh salt). False for a code that is not well formed.
    bool Store(const QString& code);

    // `jetvane --set-access-code`: asks twice on the terminal without echo and stores the
    // code in these settings. Returns the process exit code; messages go to standard error.
    static int SetFromTerminal(QSettings& settings);

  private:
    static QByteArray Digest(const QByteArray& salt, const QString& code);

    QSettings& m_settings;
};
