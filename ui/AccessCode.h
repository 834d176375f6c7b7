#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>

class QSettings;
class CAppSettings;

// The engineering access code: four characters, compared without regard to letter case.
// It is kept in the app's settings only as a memory-hard hash (Argon2id, with its salt and
// cost in the one stored text), never in the clear, and never logged or shown. A code stored
// by an older version as a salted SHA-256 chain is still read, and replaced by the new form at
// the next store. The environment variable JETVANE_ACCESS_CODE, when set and not empty,
// replaces the stored code for one run (tests and bench set-ups).
//
// Threading: user-interface thread (or the command line before any window exists).
class CAccessCode {
  public:
    static constexpr int kLength = 4;
    static constexpr const char* kEnvironmentVariable = "JETVANE_ACCESS_CODE";
    static constexpr const char* kCodeKey = "engineering/access_code"; // the Argon2id text
    static constexpr const char* kSaltKey = "engineering/access_salt"; // older form: salt
    static constexpr const char* kHashKey = "engineering/access_hash"; // older form: hash

    // The derivation's cost: passes and memory. About half a second per try on the machines
    // the app is built on, so that the 1.7 million four-character codes take weeks, not
    // minutes.
    struct SCost {
        unsigned long long passes;
        size_t memoryBytes;
    };
    static constexpr SCost kCost{4, size_t(256) << 20};

    explicit CAccessCode(QSettings& settings) : m_settings(settings) {}

    // A code from the environment or the settings exists.
    bool IsSet() const;
    // The entered text equals the code, ignoring letter case. False when no code is set.
    bool Matches(const QString& entered) const;
    // Four characters, none of them a control character.
    static bool IsWellFormed(const QString& code);
    // Stores a new code (fresh salt, the current cost) and drops an older form. False for a
    // code that is not well formed or a store that cannot be written.
    bool Store(const QString& code);

    // `jetvane [--settings FILE] --set-access-code`: asks twice on the terminal without echo
    // and stores the code in these settings. Returns the process exit code; messages go to
    // standard error.
    static int SetFromTerminal(CAppSettings& settings);

    // Tests only: a cheaper cost for the codes this process stores (verification reads the
    // cost from the stored text).
    static void SetCostForTests(SCost cost);

  private:
    static QByteArray LegacyDigest(const QByteArray& salt, const QString& code);

    QSettings& m_settings;
};
