/*
 * Turns the outcome of a download into short English text: a fixed phrase for the way it ended and
 * a list of the missing counter ranges.
 */
#include "ecu/ECUDownloadResult.h"

const char* SECUDownloadResult::EndText(EECUDownloadEnd end) {
    switch (end) {
    case EECUDownloadEnd::kNone:
        return "no download ended";
    case EECUDownloadEnd::kComplete:
        return "complete";
    case EECUDownloadEnd::kIncomplete:
        return "records are missing";
    case EECUDownloadEnd::kDeviceLost:
        return "the link or the controller was lost";
    case EECUDownloadEnd::kErase:
        return "an erase was requested";
    case EECUDownloadEnd::kEngineStart:
        return "the engine started";
    case EECUDownloadEnd::kStopRequest:
        return "the download was stopped";
    case EECUDownloadEnd::kStopping:
        return "the client is shutting down";
    }
    // Reached by a value that is not one of the enumerators.
    return "unknown";
}

std::string SECUDownloadResult::MissingText(size_t limit) const {
    std::string text;
    for (size_t i = 0; i < missing.size(); ++i) {
        // The limit is tested before a range is added, so limit 2 with three ranges gives "12-15,
        // 40, ...".
        if (i == limit) {
            text += ", ...";
            break;
        }
        if (i)
            text += ", ";
        text += std::to_string(missing[i].first);
        if (missing[i].last != missing[i].first)
            text += "-" + std::to_string(missing[i].last);
    }
    return text;
}
