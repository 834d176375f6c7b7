#pragma once
#include <string>

class CCliSession;
class CCliOutput;

// `status --record FILE`: whole status passes into a live recording (CStatusRecorder) until
// the count or the time is reached, or until Ctrl-C when neither is given. A lost controller
// leaves a gap row and the recording goes on when it is back.
class CRecordCommand {
  public:
    struct SRequest {
        std::string path;
        int count = 0;        // passes to record; 0: no count
        double seconds = 0;   // how long to record; 0: no limit
        int intervalMs = 0;   // at least this long between recorded passes
    };
    // Before connecting: true when the file can be written; the reason on standard error.
    static bool CheckTarget(const std::string& path);
    static int Run(CCliSession& s, CCliOutput& out, const SRequest& request);
};
