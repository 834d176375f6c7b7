/*
 * Checks an entered access code against the one in force and stores a new one. A check takes the
 * first source present, in the order environment variable, Argon2id text, older salt and hash
 * pair, and that source alone decides. Storing writes the Argon2id text and then drops the older
 * pair. The terminal path reads the code twice, has the settings file made private and only then
 * stores. The code is put in upper case on the storing and the checking side alike, and the two
 * must stay in step.
 */
#include "ui/AccessCode.h"

#include "ui/AppSettings.h"

#include <QCryptographicHash>
#include <QSettings>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {
// The older form: rounds of a salted SHA-256 chain.
constexpr int kLegacyRounds = 20000;

// The cost of the codes this process stores; only tests lower it.
CAccessCode::SCost g_cost = CAccessCode::kCost;

// sodium_init gives 0 the first time, 1 when it was done before and -1 on failure, so both 0 and 1
// are good. The static keeps the first result, a failure too, for the rest of the process.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The code as the hash takes it: upper case, UTF-8. Wiped when it goes.
struct SSecretBytes {
    // "ab1z" and "AB1Z" give the same bytes, which is what makes the letter case not matter.
    // Stored codes depend on this conversion; changing it would lock out their owners.
    explicit SSecretBytes(const QString& code) : bytes(code.toUpper().toUtf8()) {}
    // data() detaches a shared QByteArray, so with another copy of `bytes` alive the wipe would
    // hit a fresh copy and leave the shared one. Pass the struct by reference and do not copy the
    // member.
    ~SSecretBytes() { sodium_memzero(bytes.data(), size_t(bytes.size())); }
    QByteArray bytes;
};

// Both byte strings of the same length compared without an early exit.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    // Collects every differing bit: 0x41 against 0x43 leaves 0x02, and no later byte can clear it.
    // The loop therefore takes the same number of steps wherever the difference lies.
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
    // `saved` is filled only when this is true, so the settings are put back under the same
    // condition.
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        // Only the echo is turned off; the terminal still edits by line, so backspace works.
        // TCSAFLUSH also drops input typed before the prompt.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    line.clear();
    bool ok = false;
    // `c` is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c; (c = std::getchar()) != EOF;) {
        if (c == '\n') {
            ok = true;
            break;
        }
        line.push_back(char(c));
    }
    // A last line without a line break still counts, as with piped input "ab1z" and then the end.
    // An end of input with nothing read is a failure, while an empty line is read well and is
    // turned down later for its length.
    if (!ok && !line.empty())
        ok = true;
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the line break is written here.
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
    return m_settings.contains(kCodeKey) || (m_settings.contains(kHashKey) && m_settings.contains(kSaltKey));
}

bool CAccessCode::Matches(const QString& entered) const {
    const char* env = std::getenv(kEnvironmentVariable);
    if (env && *env) {
        // Both digests are made on the spot and neither is kept, so the salt only has to be the
        // same on both sides. Hashing also gives two values of 32 bytes whatever length was typed.
        const QByteArray salt = "environment";
        return SameBytes(LegacyDigest(salt, entered), LegacyDigest(salt, QString::fromUtf8(env)));
    }
    if (m_settings.contains(kCodeKey)) {
        // The stored text carries its own salt and cost.
        const QByteArray stored = m_settings.value(kCodeKey).toString().toLatin1();
        const SSecretBytes code(entered);
        // The verify call returns 0 for a match. A text that does not match gives false right
        // here; the older pair is not tried after it.
        return SodiumReady() && !stored.isEmpty() &&
               crypto_pwhash_str_verify(stored.constData(), code.bytes.constData(),
                                        static_cast<unsigned long long>(code.bytes.size())) == 0;
    }
    if (!IsSet())
        return false;
    const QByteArray salt = QByteArray::fromHex(m_settings.value(kSaltKey).toByteArray());
    const QByteArray stored = QByteArray::fromHex(m_settings.value(kHashKey).toByteArray());
    // An empty salt, from a blank or unreadable hex value, is refused. A stored hash of the wrong
    // length fails in SameBytes.
    return !salt.isEmpty() && SameBytes(LegacyDigest(salt, entered), stored);
}

bool CAccessCode::IsWellFormed(const QString& code) {
    // size() counts UTF-16 units, so a character outside the basic plane takes two of the four.
    if (code.size() != kLength)
        return false;
    for (QChar c : code)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool CAccessCode::Store(const QString& code) {
    if (!IsWellFormed(code) || !SodiumReady())
        return false;
    const SSecretBytes bytes(code);
    char text[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(text, bytes.bytes.constData(), static_cast<unsigned long long>(bytes.bytes.size()),
                          g_cost.passes, g_cost.memoryBytes) != 0)
        return false; // out of memory
    m_settings.setValue(kCodeKey, QString::fromLatin1(text));
    m_settings.remove(kSaltKey);
    m_settings.remove(kHashKey);
    m_settings.sync();
    // setValue reports no error by itself; the status tells of a failed write only after sync.
    return m_settings.status() == QSettings::NoError;
}

void CAccessCode::SetCostForTests(SCost cost) {
    g_cost = cost;
}

// Starts from salt + code and replaces it kLegacyRounds times by SHA-256(salt + previous value).
// Codes stored in the older form can be checked only while the rounds, the order and the upper
// case stay as they are.
QByteArray CAccessCode::LegacyDigest(const QByteArray& salt, const QString& code) {
    QByteArray h = salt + code.toUpper().toUtf8();
    for (int i = 0; i < kLegacyRounds; ++i)
        h = QCryptographicHash::hash(salt + h, QCryptographicHash::Sha256);
    return h;
}

// Returns 0 when stored, 2 for a code that is not well formed, and 1 for a failed read, differing
// entries or a file that cannot be written.
int CAccessCode::SetFromTerminal(CAppSettings& settings) {
    std::string first, second;
    // A failed first read ends the condition, so the second prompt does not appear.
    if (!ReadSecretLine("New engineering access code (4 characters): ", first) ||
        !ReadSecretLine("Type it again: ", second)) {
        std::fputs("jetvane: no access code read; nothing changed\n", stderr);
        return 1;
    }
    if (first != second) {
        std::fputs("jetvane: the two entries differ; nothing changed\n", stderr);
        return 1;
    }
    const QString code = QString::fromUtf8(first.c_str());
    if (!IsWellFormed(code)) {
        std::fputs("jetvane: the access code must be exactly 4 characters; nothing changed\n", stderr);
        return 2;
    }
    std::string why;
    // Comes before Store so that the file is private before the hash goes into it, and so that the
    // reason for a failure can be printed.
    if (!settings.MakePrivate(&why)) {
        std::fprintf(stderr, "jetvane: the settings file cannot be written (%s); nothing changed\n", why.c_str());
        return 1;
    }
    CAccessCode access(settings.Store());
    if (!access.Store(code)) {
        std::fputs("jetvane: the settings file cannot be written; nothing changed\n", stderr);
        return 1;
    }
    std::fprintf(stderr, "jetvane: access code stored (as an Argon2id hash) in %s\n",
                 settings.FileName().toLocal8Bit().constData());
    return 0;
}
