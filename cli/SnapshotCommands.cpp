/*
 * Saves the controller's parameters to a file, lists where a file and the controller differ, and
 * writes a file's differing values back. The three commands wait for the parameter set before
 * capturing the controller's side; diff and restore load their file first, so an unusable file
 * ends them before that wait. Restore is a chain of gates: kind of controller, value checks,
 * confirmation and a snapshot of the present state all come before the first value is staged.
 * After the commit it captures the controller again and judges success by what was read back.
 */
#include "cli/SnapshotCommands.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <vector>

#include "cli/CliConfirm.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/HistoryCommands.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "ecu/ParamSnapshot.h"

using json = nlohmann::ordered_json;

namespace {
SParamSnapshot ControllerSnapshot(CCliSession& s) {
    return CParamSnapshot::Capture(s.Ecu());
}

// A path, or @latest / @N of the snapshot history.
bool LoadFile(const std::string& given, SParamSnapshot& file) {
    // Both steps share one error string; the second runs only if the first succeeded, so the
    // message belongs to the step that failed.
    std::string error, path;
    if (CSnapshotHistory::Resolve(given, path, error) && CParamSnapshot::Load(path, file, error))
        return true;
    std::fprintf(stderr, "jetvane-cli: %s\n", error.c_str());
    return false;
}

json DifferenceObject(const SParamDifference& d) {
    json o;
    o["id"] = d.id;
    o["name"] = d.name;
    o["file"] = CParamSnapshot::Shown(d.file);
    // Null tells a reader of the JSON that the controller lacks the parameter, as opposed to
    // holding an empty value.
    o["controller"] = d.available ? json(CParamSnapshot::Shown(d.controller)) : json(nullptr);
    return o;
}

// One line per difference in text mode; one object per line with --json.
void PrintDifference(CCliOutput& out, const SParamDifference& d) {
    if (out.Json()) {
        out.Emit(DifferenceObject(d));
        return;
    }
    std::printf("%d %s: file %s, controller %s\n", d.id, d.name.c_str(), CParamSnapshot::Shown(d.file).c_str(),
                d.available ? CParamSnapshot::Shown(d.controller).c_str() : "(not on this controller)");
}

} // namespace

// Accepts a comma-separated list of ids from 1 to kECUParamIdMax, without spaces. "3,7,3" gives
// the set 3 and 7; "3,,7", "3," and an empty text are refused. On a refusal the set may already
// hold the ids read before the bad one, so callers must not use it then.
bool CSnapshotCommands::ParseIds(const std::string& text, std::set<int>& ids) {
    ids.clear();
    size_t start = 0;
    // The bound includes the text's size so that a trailing comma leads to one more, empty item:
    // for "3," the second turn starts at 2, finds nothing to parse and refuses the list.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        int id = 0;
        const char* b = text.data() + start;
        const char* e = text.data() + comma;
        auto [end, ec] = std::from_chars(b, e, id);
        if (b == e || ec != std::errc() || end != e || id < 1 || id > kECUParamIdMax)
            return false;
        ids.insert(id);
        start = comma + 1;
    }
    return !ids.empty();
}

int CSnapshotCommands::Save(CCliSession& s, CCliOutput& out, const std::string& path) {
    if (!s.WaitParameters())
        return kExitFailure;
    const SParamSnapshot snap = ControllerSnapshot(s);
    const std::string error = CParamSnapshot::Save(path, snap);
    if (!error.empty()) {
        std::fprintf(stderr, "jetvane-cli: params save: %s\n", error.c_str());
        return kExitFailure;
    }
    out.Emit({{"file", path}, {"parameters", snap.parameters.size()}, {"version", snap.version_text}});
    return kExitOk;
}

// Works like a comparison tool: the exit code is a failure as soon as one parameter differs. A
// different kind of controller or engine name is only noted on standard error and does not change
// the result by itself.
int CSnapshotCommands::Diff(CCliSession& s, CCliOutput& out, const std::string& path) {
    SParamSnapshot file;
    if (!LoadFile(path, file))
        return kExitUsage; // as restore: the file, not the controller, is at fault
    if (!s.WaitParameters())
        return kExitFailure;
    const SParamSnapshot controller = ControllerSnapshot(s);
    std::string why;
    if (!CParamSnapshot::SameKind(file, controller, why))
        std::fprintf(stderr, "jetvane-cli: params diff: note: %s\n", why.c_str());
    const auto differences = CParamSnapshot::Diff(file, controller);
    for (const auto& d : differences)
        PrintDifference(out, d);
    if (file.engine_name != controller.engine_name)
        std::fprintf(stderr, "jetvane-cli: params diff: engine name: file \"%s\", controller \"%s\"\n",
                     file.engine_name.c_str(), controller.engine_name.c_str());
    std::fprintf(stderr, "jetvane-cli: params diff: %zu difference(s)\n", differences.size());
    return differences.empty() ? kExitOk : kExitFailure;
}

// Returns a usage error when the file or its values are at fault, and a failure when the
// controller, the confirmation or the snapshot beforehand stops it. With nothing to write it
// succeeds without asking.
int CSnapshotCommands::Restore(CCliSession& s, CCliOutput& out, const SRestore& r) {
    SParamSnapshot file;
    if (!LoadFile(r.path, file))
        return kExitUsage;
    if (!s.WaitParameters())
        return kExitFailure;
    CDeviceECU& ecu = s.Ecu();
    const SParamSnapshot controller = ControllerSnapshot(s);
    std::string why;
    if (!CParamSnapshot::SameKind(file, controller, why)) {
        if (!r.force) {
            std::fprintf(stderr, "jetvane-cli: params restore: %s; nothing sent (--force restores anyway)\n",
                         why.c_str());
            return kExitUsage;
        }
        std::fprintf(stderr, "jetvane-cli: params restore: note: %s (--force)\n", why.c_str());
    }
    for (int id : r.only)
        if (!file.Find(id))
            std::fprintf(stderr, "jetvane-cli: params restore: note: parameter %d is not in %s\n", id,
                         r.path.c_str());

    // What to stage: the differing values the controller has, each checked before anything goes out.
    std::vector<SParamDifference> staged;
    // A refused value does not end the loop, so one run names all of them. Unless refused values
    // are to be skipped, a single one blocks the whole restore, so the controller is not left with
    // part of a file.
    bool refused = false;
    for (const auto& d : CParamSnapshot::Diff(file, controller)) {
        if (!r.only.empty() && !r.only.count(d.id))
            continue;
        if (!d.available) {
            std::fprintf(stderr, "jetvane-cli: params restore: note: skipping %d %s, not on this controller\n", d.id,
                         d.name.c_str());
            continue;
        }
        SParamSnapshotEntry value = d.file;
        value.id = d.id;
        if (!CParamSnapshot::CheckValue(ecu, value, why)) {
            std::fprintf(stderr, "jetvane-cli: params restore: %s%s\n", why.c_str(),
                         r.skipRefused ? "; skipped" : "");
            refused = refused || !r.skipRefused;
            continue;
        }
        staged.push_back(d);
    }
    if (refused) {
        std::fprintf(stderr, "jetvane-cli: params restore: the snapshot holds values this controller cannot take; "
                             "nothing sent\n");
        return kExitUsage;
    }
    if (file.engine_name != controller.engine_name && r.only.empty())
        std::fprintf(stderr, "jetvane-cli: params restore: note: the engine name is not restored (\"%s\" stays)\n",
                     controller.engine_name.c_str());
    if (staged.empty()) {
        std::fprintf(stderr, "jetvane-cli: params restore: the controller already holds these values\n");
        out.Emit({{"restored", json::array()}, {"ok", true}});
        return kExitOk;
    }
    // Asked after the checks, so the number in the question is what will really be staged, without
    // filtered or skipped values.
    if (!r.yes && !CCliConfirm::Ask(s, "write " + std::to_string(staged.size()) + " value(s) from " + r.path + " to",
                                     "The controller's values are replaced.")) {
        std::fprintf(stderr, "jetvane-cli: params restore: not confirmed; nothing sent\n");
        return kExitFailure;
    }
    CSnapshotHistory::SEntry kept;
    // Must come before staging, so that the kept snapshot shows the values about to be replaced.
    // If it fails, the restore stops with nothing staged.
    if (!CHistoryCommands::SnapshotBefore(s, "restore", r.noSnapshot, kept))
        return kExitFailure;
    std::vector<std::pair<int, std::string>> written;
    for (const auto& d : staged) {
        CParamSnapshot::Stage(ecu, d);
        written.emplace_back(d.id, CParamSnapshot::Shown(d.file));
    }
    // Taken before the commit: a parameter event published while the commit is still running then
    // counts for the wait below, instead of being missed until the timeout.
    const uint64_t before = s.Events().Serial();
    const bool committed = ecu.CommitParameters();
    // Noted before the result is looked at, so the history entry names the values even when the
    // commit fails.
    CHistoryCommands::NoteWritten(kept, written);
    if (!committed) {
        std::fprintf(stderr, "jetvane-cli: params restore: the controller did not take the parameters\n");
        return kExitFailure;
    }
    if (!s.Events().WaitFor(CDeviceECU::kEventParameters, -1, before, s.Timeout(), g_cliInterrupted)) {
        std::fprintf(stderr, "jetvane-cli: params restore: the parameters were not read back\n");
        return kExitFailure;
    }
    // Verify every staged value against the set read back.
    const SParamSnapshot after = ControllerSnapshot(s);
    SParamSnapshot wanted = file;
    // This compares the whole file again, so it also lists values left out by the id filter or
    // skipped. Only ids that were staged are looked up in it, and those others do not count as
    // failures.
    const auto remaining = CParamSnapshot::Diff(wanted, after);
    json restored = json::array();
    int failed = 0;
    for (const auto& d : staged) {
        // A staged id missing from the remaining differences now matches the file. One that still
        // appears was refused, altered or is no longer available.
        bool took = true;
        for (const auto& left : remaining)
            if (left.id == d.id) {
                took = false;
                std::fprintf(stderr, "jetvane-cli: params restore: %d %s did not take: asked %s, holds %s\n", d.id,
                             d.name.c_str(), CParamSnapshot::Shown(left.file).c_str(),
                             left.available ? CParamSnapshot::Shown(left.controller).c_str() : "nothing");
            }
        failed += took ? 0 : 1;
        // Built from the difference found before the write, so "controller" shows the old value
        // even when "took" is true.
        json o = DifferenceObject(d);
        o["took"] = took;
        restored.push_back(o);
    }
    out.Emit({{"restored", restored}, {"ok", failed == 0}});
    return failed == 0 ? kExitOk : kExitFailure;
}
