// The messages of a flight-log or table file that could not be saved or loaded: each failure
// and system reason in the language chosen, with nothing of the other language in it.
#include <QRegularExpression>
#include <cerrno>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "ecu/FlightLogFile.h"
#include "ecu/LangText.h"
#include "ui/UiText.h"
#include "ui/pages/FileMessage.h"

namespace {

const QString kPath = QStringLiteral("/media/log/engine_log.csv");

// The message with the path taken out: what is left must be in one language.
QString WithoutPath(const QString& message) {
    QString rest = message;
    EXPECT_TRUE(rest.contains(kPath) || !message.contains(QLatin1Char('/'))) << message.toStdString();
    return rest.remove(kPath);
}

TEST(FileMessage, EveryFailureAndReasonInOneLanguage) {
    EnsureApp();
    using R = SFlightLogResult;
    const struct {
        R::Code code;
        int error;
        bool namesPath;
    } cases[] = {
        {R::kOpenFailed, ENOENT, true}, {R::kOpenFailed, EACCES, true}, {R::kOpenFailed, 0, true},
        {R::kReadFailed, EIO, true},    {R::kWriteFailed, ENOSPC, true}, {R::kWriteFailed, EROFS, true},
        {R::kWriteFailed, EISDIR, true}, {R::kBadHeader, 0, false},      {R::kEmpty, 0, false},
        {R::kInterrupted, 0, false},    {R::kNoRecords, 0, false},
    };
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        SCOPED_TRACE(c.error);
        R r;
        r.code = c.code;
        r.error = c.error;
        // The reason the core gives is English: it must not reach a Chinese message.
        r.reason = "cannot open " + kPath.toStdString() + ": Permission denied";
        CUiText::SetLanguage(CLangText::kChinese);
        const QString chinese = CFileMessage::Text(r, kPath);
        CUiText::SetLanguage(CLangText::kEnglish);
        const QString english = CFileMessage::Text(r, kPath);
        EXPECT_EQ(chinese.contains(kPath), c.namesPath) << chinese.toStdString();
        EXPECT_EQ(english.contains(kPath), c.namesPath) << english.toStdString();
        EXPECT_FALSE(WithoutPath(chinese).contains(latin)) << chinese.toStdString();
        EXPECT_FALSE(WithoutPath(english).contains(cjk)) << english.toStdString();
        EXPECT_FALSE(WithoutPath(english).isEmpty());
        // A system reason ends the message.
        if (c.error != 0 && c.code != R::kOpenFailed) {
            EXPECT_TRUE(english.endsWith(CFileMessage::ErrorText(c.error))) << english.toStdString();
        }
    }
    EXPECT_NE(CFileMessage::ErrorText(ENOENT), CFileMessage::ErrorText(EACCES));
    EXPECT_TRUE(CFileMessage::ErrorText(0).isEmpty());
    // An error without a wording of its own still says which one it was.
    EXPECT_TRUE(CFileMessage::ErrorText(EIO).contains(QString::number(EIO)));
    // A table that could not be written: the path, then the reason.
    CUiText::SetLanguage(CLangText::kChinese);
    const QString table = CFileMessage::WriteFailed(kPath, EACCES);
    EXPECT_TRUE(table.contains(kPath));
    EXPECT_TRUE(table.endsWith(CFileMessage::ErrorText(EACCES)));
    EXPECT_FALSE(WithoutPath(table).contains(latin)) << table.toStdString();
}

} // namespace
