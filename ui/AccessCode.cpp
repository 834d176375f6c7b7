/*
 * Checks and stores the engineering access code. Store draws a random salt and saves it with the
 * digest of the code, both as hex; Matches recomputes the digest of the entered text with that
 * salt and compares the two. A non-empty environment variable takes precedence over the settings
 * in IsSet and Matches. SetFromTerminal reads the code twice and passes it on to Store.
 */
#include "ui/AccessCode.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {
// Rounds of the salted hash: makes a stolen settings file slower to test against.
constexpr int kHashRounds = 20000;
// Must stay a multiple of 4, since Store fills the salt as 32-bit words: 16 bytes are 4 words.
constexpr int kSaltBytes = 16;

// Digest applies this to stored and entered codes alike, which is what makes the comparison ignore
// letter case.
QString Normalised(const QString& code) {
    return code.toUpper();
}

// Both byte strings of the same length compared without an early exit.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all positions; it stays 0 only if every pair of bytes is
    // equal.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// One line from the terminal with echo off (plain read when standard input is no terminal).
bool ReadSecretLine(const char* prompt, std::string& line) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // The saved settings are valid only when this is true, so the later restore depends on the
    // same flag.
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    line.clear();
    bool ok = false;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c == '\n') {
            ok = true;
            break;
        }
        line.push_back(char(c));
    }
    // Input that ends without a newline still counts as a line if it held characters. An empty
    // line also succeeds here and is turned down later by IsWellFormed.
    if (!ok && !line.empty())
        ok = true;
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's own Enter was not echoed, so the cursor is moved to the next line here.
        std::fputc('\n', stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return ok;
}
} // namespace

bool CAccessCode::IsSet() const {
    const char* env = std::getenv(kEnvironmentVariable);
    if (env && *env)
        return true;
    return m_settings.contains(kHashKey) && m_settings.contains(kSaltKey);
}

bool CAccessCode::Matches(const QString& entered) const {
    const char* env = std::getenv(kEnvironmentVariable);
    if (env && *env) {
        // A fixed salt will do because both digests are made on the spot and neither is stored.
        const QByteArray salt = "environment";
        return SameBytes(Digest(salt, entered), Digest(salt, QString::fromUtf8(env)));
    }
    if (!IsSet())
        return false;
    const QByteArray salt = QByteArray::fromHex(m_settings.value(kSaltKey).toByteArray());
    const QByteArray stored = QByteArray::fromHex(m_settings.value(kHashKey).toByteArray());
    // A salt that is missing or not hex decodes to nothing and is refused before any hashing.
    return !salt.isEmpty() && SameBytes(Digest(salt, entered), stored);
}

bool CAccessCode::IsWellFormed(const QString& code) {
    // The size counts UTF-16 units, so a character outside the basic plane counts as two.
    if (code.size() != kLength)
        return false;
    for (QChar c : code)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool CAccessCode::Store(const QString& code) {
    if (!IsWellFormed(code))
        return false;
    QByteArray salt(kSaltBytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
    m_settings.setValue(kSaltKey, salt.toHex());
    m_settings.setValue(kHashKey, Digest(salt, code).toHex());
    // Forces the write now, so that the status below reflects its outcome.
    m_settings.sync();
    return m_settings.status() == QSettings::NoError;
}

// Starts from salt plus upper-cased code, then hashes salt plus the previous result 20000 times,
// giving 32 bytes. Changing the rounds or the normalisation makes codes already stored stop
// matching.
QByteArray CAccessCode::Digest(const QByteArray& salt, const QString& code) {
    QByteArray h = salt + Normalised(code).toUtf8();
    for (int i = 0; i < kHashRounds; ++i)
        h = QCryptographicHash::hash(salt + h, QCryptographicHash::Sha256);
    return h;
}

int CAccessCode::SetFromTerminal(QSettings& settings) {
    std::string first, second;
    if (!ReadSecretLine("New engineering access code (4 characters): ", first) ||
        !ReadSecretLine("Type it again: ", second)) {
        std::fputs("jetvane: no access code read; nothing changed\n", stderr);
        return 1;
    }
    // The raw entries are compared, so "abcd" and "ABCD" differ here although either would later
    // match the other.
    if (first != second) {
        std::fputs("jetvane: the two entries differ; nothing changed\n", stderr);
        return 1;
    }
    const QString code = QString::fromUtf8(first.c_str());
    if (!IsWellFormed(code)) {
        std::fputs("jetvane: the access code must be exactly 4 characters; nothing changed\n", stderr);
        return 2;
    }
    CAccessCode access(settings);
    if (!access.Store(code)) {
        std::fputs("jetvane: the settings file cannot be written; nothing changed\n", stderr);
        return 1;
    }
    std::fprintf(stderr, "jetvane: access code stored (as a salted hash) in %s\n",
                 settings.fileName().toLocal8Bit().constData());
    return 0;
}
