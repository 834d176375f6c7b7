#pragma once
#include <QString>

struct SFlightLogResult;

// The user's message for a flight-log file that could not be saved or loaded, in the current
// language: what failed, on which file, and the system's reason where there is one.
class CFileMessage {
  public:
    static QString Text(const SFlightLogResult& result, const QString& path);
    // A table that could not be written to path, with the system's error number.
    static QString WriteFailed(const QString& path, int error);
    // The system's reason for an error number, in the current language ("" for 0).
    static QString ErrorText(int error);
};
