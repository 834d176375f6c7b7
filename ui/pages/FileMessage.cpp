/*
 * Turns an errno value or a flight-log result into one line for the user: what failed, then a
 * colon and the system's reason when there is one. Both message builders take the reason from the
 * same errno mapping, so an error number reads alike in either.
 */
#include "ui/pages/FileMessage.h"

#include <cerrno>

#include "ecu/FlightLogFile.h"
#include "resources/AppLangTable.h"
#include "ui/UiText.h"

QString CFileMessage::ErrorText(int error) {
    switch (error) {
    case 0:
        return QString();
    case ENOENT:
    case ENOTDIR:
        return CUiText::Get(kTextErrNoEntry);
    case EACCES:
    case EPERM:
        return CUiText::Get(kTextErrAccess);
    case ENOSPC:
    case EDQUOT:
        return CUiText::Get(kTextErrNoSpace);
    case EROFS:
        return CUiText::Get(kTextErrReadOnly);
    case EISDIR:
        return CUiText::Get(kTextErrIsFolder);
    default:
        // The number goes into the text, so that errors without their own wording can still be
        // told apart.
        return CUiText::Get(kTextErrOther).arg(error);
    }
}

QString CFileMessage::WriteFailed(const QString& path, int error) {
    // The reason is joined on after arg has run, so a "%1" inside the path is not taken for a
    // placeholder.
    const QString text = CUiText::Get(kTextFileCannotWrite).arg(path);
    const QString reason = ErrorText(error);
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

QString CFileMessage::Text(const SFlightLogResult& result, const QString& path) {
    QString text;
    QString reason = ErrorText(result.error);
    switch (result.code) {
    case SFlightLogResult::kOk:
        return QString();
    case SFlightLogResult::kNoRecords:
        return CUiText::Get(kTextNoData);
    case SFlightLogResult::kOpenFailed:
        text = CUiText::Get(kTextFileCannotOpen).arg(path);
        // Opened, but it is a folder, a pipe or a device rather than a file.
        if (result.error == 0)
            reason = CUiText::Get(kTextErrNotPlain);
        break;
    case SFlightLogResult::kReadFailed:
        text = CUiText::Get(kTextFileCannotRead).arg(path);
        break;
    case SFlightLogResult::kWriteFailed:
        text = CUiText::Get(kTextFileCannotWrite).arg(path);
        break;
    case SFlightLogResult::kBadHeader:
        text = CUiText::Get(kTextFileNotALog);
        break;
    case SFlightLogResult::kEmpty:
        text = CUiText::Get(kTextFileNoLine);
        break;
    case SFlightLogResult::kInterrupted:
        text = CUiText::Get(kTextFileInterrupted);
        break;
    }
    // A kWriteFailed with ENOSPC gives the cannot-write text, ": " and the no-space text; a
    // kBadHeader with error 0 stands alone, without the colon.
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}
