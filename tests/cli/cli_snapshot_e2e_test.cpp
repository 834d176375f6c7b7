// Parameter snapshots through the built jetvane-cli: save, diff and restore against the virtual
// ECU, with the controller's values changed behind the tool's back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CliAgainstSim.h"

namespace {

using json = nlohmann::json;

// The flat version is filled in for the paged kind too. The callers here pass the flag alone and
// so get version 3, the number that the reasons in SKindCase quote.
SVirtualECUOptions Generation(bool flat, int flatVersion = 3) {
    SVirtualECUOptions o;
    o.ecuOptions.flat = flat;
    o.ecuOptions.flat_version = flatVersion;
    return o;
}

// The shared virtual ECU, with the controller's own parameter changes at hand.
class SnapshotRig : public CliAgainstSim {
  public:
    explicit SnapshotRig(bool flat) : CliAgainstSim(Generation(flat)) {}
    explicit SnapshotRig(const SVirtualECUOptions& o) : CliAgainstSim(o) {}
    // Takes a new snapshot on every call, so the result follows whatever the tool or Change did in
    // between. The id is used as the array index as it stands, without a range check.
    double Value(int id) { return Snapshot().params.value[id]; }
    // ASSERT_TRUE needs a function returning void, and it leaves just this function: a change the
    // controller refuses marks the test failed, but the calling test runs on.
    void Change(int id, double value) { ASSERT_TRUE(Ecu().Ecu()->ChangeParameter(id, value)); }
    // A running total, so a test notes it before a command and compares afterwards.
    size_t CommandsSeen() { return Snapshot().applied_commands.size(); }
    // Every parameter value the controller holds: unchanged when nothing reached it (the flat
    // generation writes whole images, which the command count does not see).
    std::vector<double> Values() {
        // One copy must serve both ends of the range below. Two calls to Snapshot() would give
        // pointers into two different arrays.
        const SECUParams p = Snapshot().params;
        // Slot 0 is left out, so the value of id n sits at index n - 1: kParamA, id 19, is element
        // 18 of the result.
        return std::vector<double>(p.value + 1, p.value + kECUParamSlots);
    }
};

// A file that cannot be opened gives empty text, on which json::parse throws, so a missing
// snapshot ends the test at this point.
json ReadJson(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return json::parse(ss.str());
}

void WriteJson(const std::string& path, const json& j) {
    // The stream is a temporary that closes at the end of the statement. The text is therefore on
    // disk before the next run of the tool opens the file, and older content is replaced.
    std::ofstream(path) << j.dump(2);
}

// Sets one parameter's text in a loaded snapshot; false when the file does not hold the id.
bool SetText(json& j, int id, const std::string& text) {
    // The loop works on references into j, so the change lands in the caller's document. The
    // caller still has to write it back to the file.
    for (auto& p : j["parameters"])
        if (p["id"] == id) {
            // The rest of the entry stays as saved, which leaves a well-formed file whose single
            // oddity is the value asked for.
            p["text"] = text;
            return true;
        }
    return false;
}

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Counts line ends, so a last line without one is not included. The tests use it for the diff
// output, which has one line per difference.
int CountLines(const std::string& text) {
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// Two numeric parameters every generation has (a voltage and an rpm; the rpm reads back in
// whole steps, so changes to it are large).
constexpr int kParamA = 19;
constexpr int kParamB = 22;

} // namespace

// The parameter is the flat flag: false runs a test on the paged controller, true on the flat one.
// The tests put the generation into their file names so that the two runs do not share a snapshot.
class SnapshotGeneration : public testing::TestWithParam<bool> {};

// The one saved file is the reference throughout: diff must find nothing, then exactly the two
// changes made here, then nothing again after the restore. Exit code 0 stands for no difference
// and 1 for some.
TEST_P(SnapshotGeneration, SaveDiffRestoreRoundTrip) {
    const bool flat = GetParam();
    SnapshotRig rig(flat);
    const std::string file = TempPath(flat ? "flat.json" : "paged.json");

    // Has to come before the values are changed, since the file must hold the state the restore is
    // to bring back.
    const SCliRun save = rig.Run({"params", "save", file});
    ASSERT_EQ(save.status, 0) << save.err;
    const json j = ReadJson(file);
    EXPECT_EQ(j["format"], "jetvane-parameters");
    EXPECT_EQ(j["version"], 1);
    EXPECT_EQ(j["controller"]["generation"], flat ? "flat" : "paged");
    EXPECT_EQ(j["controller"]["version"], "APP:V2.03.14");
    ASSERT_TRUE(j["parameters"].is_array());
    EXPECT_GT(j["parameters"].size(), 10u);
    for (const auto& p : j["parameters"]) {
        EXPECT_TRUE(p["id"].is_number_integer());
        EXPECT_TRUE(p["text"].is_string());
        EXPECT_FALSE(p["name"].get<std::string>().empty()) << p.dump();
    }

    const SCliRun same = rig.Run({"params", "diff", file});
    EXPECT_EQ(same.status, 0) << same.err << same.out;
    EXPECT_TRUE(same.out.empty()) << same.out;

    // Read before the changes, because these are the values expected back after the restore.
    const double a = rig.Value(kParamA), b = rig.Value(kParamB);
    rig.Change(kParamA, a + 1);
    // 1000 is a whole number of steps in both generations, ten of 100 or five of 200, so the
    // controller holds the changed rpm exactly.
    rig.Change(kParamB, b + 1000);
    const SCliRun differs = rig.Run({"params", "diff", file});
    EXPECT_EQ(differs.status, 1) << differs.err;
    EXPECT_EQ(CountLines(differs.out), 2) << differs.out;
    // rfind with position 0 can match only at the start of the text, which makes this a prefix
    // test. The space after the id keeps 19 from matching a longer number such as 190.
    EXPECT_EQ(differs.out.rfind(std::to_string(kParamA) + " ", 0), 0u) << differs.out;
    EXPECT_NE(differs.out.find("\n" + std::to_string(kParamB) + " "), std::string::npos) << differs.out;

    const SCliRun restore = rig.Run({"--json", "params", "restore", file, "--yes"});
    ASSERT_EQ(restore.status, 0) << restore.err;
    const auto lines = restore.JsonLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["ok"], true);
    // The file holds more than ten parameters, yet just the two that differ from the controller
    // are listed as restored.
    EXPECT_EQ(lines[0]["restored"].size(), 2u);
    EXPECT_DOUBLE_EQ(rig.Value(kParamA), a);
    EXPECT_DOUBLE_EQ(rig.Value(kParamB), b);
    // Asks the tool as well as the virtual ECU: a value restored wrongly outside the two checked
    // above would show up here.
    EXPECT_EQ(rig.Run({"params", "diff", file}).status, 0);
    std::remove(file.c_str());
}

TEST_P(SnapshotGeneration, OnlyRestoresTheChosenIds) {
    const bool flat = GetParam();
    SnapshotRig rig(flat);
    const std::string file = TempPath(flat ? "only_flat.json" : "only_paged.json");
    ASSERT_EQ(rig.Run({"params", "save", file}).status, 0);
    const double a = rig.Value(kParamA), b = rig.Value(kParamB);
    // Both values are moved away from the file, so that leaving out --only, or reading it wrongly,
    // would show in kParamA.
    rig.Change(kParamA, a + 1);
    rig.Change(kParamB, b + 1000);

    const SCliRun r = rig.Run({"params", "restore", file, "--only", std::to_string(kParamB), "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_DOUBLE_EQ(rig.Value(kParamA), a + 1) << "not chosen, so left as the controller has it";
    EXPECT_DOUBLE_EQ(rig.Value(kParamB), b);

    // An empty list, ids outside the accepted range, a part that is no number and an empty part
    // between commas. 0 is refused here although diff prints the telemetry protocol under that id.
    for (const char* bad : {"", "0", "99", "4,x", "4,,5"})
        EXPECT_EQ(rig.Run({"params", "restore", file, "--only", bad, "--yes"}).status, 2) << bad;
    std::remove(file.c_str());
}

TEST_P(SnapshotGeneration, AValueOutOfRangeSendsNothing) {
    const bool flat = GetParam();
    SnapshotRig rig(flat);
    const std::string file = TempPath(flat ? "range_flat.json" : "range_paged.json");
    ASSERT_EQ(rig.Run({"params", "save", file}).status, 0);
    const double a = rig.Value(kParamA);
    // Gives the restore a valid difference to write. Without it, nothing being sent would prove
    // little about the order of checking and sending.
    rig.Change(kParamA, a + 1);
    // Taken after the change, so the expected state includes a + 1 for kParamA and not the saved
    // value.
    const std::vector<double> before = rig.Values();

    json j = ReadJson(file);
    ASSERT_TRUE(SetText(j, kParamB, "1e9"));
    WriteJson(file, j);
    const SCliRun r = rig.Run({"params", "restore", file, "--yes"});
    // 2 means refused before sending. A value that was sent but did not take gives 1, as the next
    // test shows.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(Holds(r.err, std::to_string(kParamB))) << r.err;
    EXPECT_EQ(rig.Values(), before) << "a valid value must not go out beside a refused one";
    std::remove(file.c_str());
}

// The rpm is kept in whole hundreds (paged) or two hundreds (flat): a value inside its range
// but between two steps is sent, and the read-back shows it did not take as asked.
TEST_P(SnapshotGeneration, AValueTheControllerKeepsOtherwiseIsNamed) {
    const bool flat = GetParam();
    SnapshotRig rig(flat);
    const std::string file = TempPath(flat ? "steps_flat.json" : "steps_paged.json");
    ASSERT_EQ(rig.Run({"params", "save", file}).status, 0);
    const double a = rig.Value(kParamA);
    rig.Change(kParamA, a + 1);
    json j = ReadJson(file);
    // 12345 lies between 12300 and 12400 in steps of 100, and between 12200 and 12400 in steps of
    // 200, so neither generation can hold it.
    ASSERT_TRUE(SetText(j, kParamB, "12345"));
    WriteJson(file, j);

    const SCliRun r = rig.Run({"--json", "params", "restore", file, "--yes"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Holds(r.err, std::to_string(kParamB) + " ")) << r.err;
    EXPECT_TRUE(Holds(r.err, "did not take: asked 12345")) << r.err;
    // The error text names the ids that failed, each followed by a space, so the id of the
    // restored voltage must not appear in that form.
    EXPECT_FALSE(Holds(r.err, std::to_string(kParamA) + " ")) << "the voltage took\n" << r.err;
    EXPECT_NE(rig.Value(kParamB), 12345);
    EXPECT_DOUBLE_EQ(rig.Value(kParamA), a) << "the value that can take is restored beside it";
    const auto lines = r.JsonLines();
    ASSERT_EQ(lines.size(), 1u) << r.out;
    // One value that did not take makes the whole result false, even though the other was
    // restored. The entries below tell the two apart.
    EXPECT_EQ(lines[0]["ok"], false);
    ASSERT_EQ(lines[0]["restored"].size(), 2u) << r.out;
    // The expected flag is computed from the id: true for kParamA, false for kParamB.
    for (const auto& o : lines[0]["restored"])
        EXPECT_EQ(o["took"], o["id"] != kParamB) << o.dump();
    std::remove(file.c_str());
}

// Engine name, telemetry protocol and the CAN settings travel beside the parameters; the
// telemetry protocol is compared as id 0 and written back.
TEST_P(SnapshotGeneration, TheValuesBesideTheParameters) {
    const bool flat = GetParam();
    SVirtualECUOptions o = Generation(flat);
    o.ecuOptions.can = true; // the paged controller then reports CAN values other than 0
    o.ecuOptions.engine_name = "Snap 7";
    SnapshotRig rig(o);
    const std::string file = TempPath(flat ? "beside_flat.json" : "beside_paged.json");
    // A second file carries the changed protocol, so the first stays an untouched record to
    // compare with and to go back to.
    const std::string other = TempPath(flat ? "beside_flat_other.json" : "beside_paged_other.json");
    ASSERT_EQ(rig.Run({"params", "save", file}).status, 0);
    // The expected values come from the virtual ECU itself and not from constants, since they
    // differ between the generations.
    const SECUParams p = rig.Snapshot().params;
    json j = ReadJson(file);
    EXPECT_EQ(j["engine_name"], "Snap 7");
    EXPECT_EQ(j["telemetry_protocol"], p.telemetry_protocol);
    EXPECT_EQ(j["can_flag"], p.can_flag);
    EXPECT_EQ(j["can_variant"], p.can_variant);
    // Makes sure the comparisons above mean something: on the paged controller both CAN values are
    // other than 0, while on the flat one at least one of them is 0.
    EXPECT_EQ(p.can_flag != 0 && p.can_variant != 0, !flat);
    const int saved = p.telemetry_protocol;
    // Picks a value sure to differ from the saved one: 3 becomes 4, and anything else becomes 3.
    const int changed = saved == 3 ? 4 : 3;

    j["telemetry_protocol"] = changed;
    WriteJson(other, j);
    const SCliRun toOther = rig.Run({"params", "restore", other, "--yes"});
    ASSERT_EQ(toOther.status, 0) << toOther.err;
    EXPECT_EQ(rig.Snapshot().params.telemetry_protocol, changed);

    const SCliRun diff = rig.Run({"params", "diff", file});
    EXPECT_EQ(diff.status, 1) << diff.err;
    // The whole output is compared, so this also shows that restoring the other file changed
    // nothing else the diff looks at.
    EXPECT_EQ(diff.out, "0 telemetry protocol: file " + std::to_string(saved) + ", controller " +
                            std::to_string(changed) + "\n");
    const SCliRun back = rig.Run({"params", "restore", file, "--yes"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(rig.Snapshot().params.telemetry_protocol, saved);
    EXPECT_EQ(rig.Run({"params", "diff", file}).status, 0);
    std::remove(file.c_str());
    std::remove(other.c_str());
}

INSTANTIATE_TEST_SUITE_P(PagedAndFlat, SnapshotGeneration, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "flat" : "paged"; });

// A snapshot from another generation (saved from the other kind of virtual ECU) or another
// device type (edited in the file) is refused with nothing sent, and taken with --force.
struct SKindCase {
    // Becomes part of the test name and of the file name, so it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    bool flat;            // the controller restored onto
    bool otherGeneration; // else another device type
    // Expected in the error text twice: when the restore is refused and when it is forced.
    const char* reason;
};

// googletest finds this function through the namespace of its argument, so it has to stay in the
// same one as SKindCase. Without it, a failure would show the case as raw bytes.
void PrintTo(const SKindCase& c, std::ostream* os) {
    *os << c.name;
}

class SnapshotOfAnotherKind : public testing::TestWithParam<SKindCase> {};

TEST_P(SnapshotOfAnotherKind, IsRefusedUnlessForced) {
    const SKindCase& c = GetParam();
    const std::string file = TempPath(std::string("kind_") + c.name + ".json");
    if (c.otherGeneration) {
        // The opposite generation writes the file. This virtual ECU is gone at the end of the
        // block, before the one to restore onto is started, and the file alone is carried over.
        SnapshotRig source(!c.flat);
        ASSERT_EQ(source.Run({"params", "save", file}).status, 0);
    }
    SnapshotRig rig(c.flat);
    if (!c.otherGeneration) {
        ASSERT_EQ(rig.Run({"params", "save", file}).status, 0);
        json j = ReadJson(file);
        // The edit to 3 makes a mismatch only if the saved type is another one, and the expected
        // reasons name type 2 for this controller.
        ASSERT_EQ(j["controller"]["device_type"], 2);
        j["controller"]["device_type"] = 3;
        WriteJson(file, j);
    }
    const double a = rig.Value(kParamA);
    rig.Change(kParamA, a + 1);
    const std::vector<double> before = rig.Values();
    // The count also catches a command that was sent but left every value as it was, which
    // comparing the values would miss.
    const size_t commandsBefore = rig.CommandsSeen();

    const SCliRun refused = rig.Run({"params", "restore", file, "--yes"});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_TRUE(Holds(refused.err, c.reason)) << refused.err;
    EXPECT_TRUE(Holds(refused.err, "nothing sent")) << refused.err;
    EXPECT_EQ(rig.Values(), before);
    EXPECT_EQ(rig.CommandsSeen(), commandsBefore);

    // Another generation: forced, and limited to a value both generations keep alike.
    std::vector<std::string> forced{"params", "restore", file, "--yes", "--force"};
    if (c.otherGeneration)
        forced.insert(forced.end(), {"--only", std::to_string(kParamA)});
    const SCliRun r = rig.Run(forced);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Holds(r.err, c.reason)) << "a forced restore still says what it overrides\n" << r.err;
    // Where the file comes from the other generation, the value written is that of the source. The
    // check thus relies on both kinds of virtual ECU starting with the same kParamA.
    EXPECT_DOUBLE_EQ(rig.Value(kParamA), a);
    std::remove(file.c_str());
}

// Both directions between the generations, then a foreign device type on each of them.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SnapshotOfAnotherKind,
    testing::Values(
        SKindCase{"paged_from_flat", false, true, "from a flat version 3 controller, this one is paged"},
        SKindCase{"flat_from_paged", true, true, "from a paged controller, this one is flat version 3"},
        SKindCase{"paged_other_type", false, false, "from device type 3, this is type 2"},
        SKindCase{"flat_other_type", true, false, "from device type 3, this is type 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lubrication is a group only some controllers report: its values in the file are skipped on
// one without it, and the rest is restored.
TEST(Snapshot, ValuesTheControllerDoesNotHaveAreSkippedWithANote) {
    const std::string file = TempPath("absent.json");
    {
        // The group is switched on for the source alone. The controller restored onto is built
        // below without it.
        SVirtualECUOptions o = Generation(false);
        o.ecuOptions.lubrication = true;
        SnapshotRig source(o);
        ASSERT_EQ(source.Run({"params", "save", file}).status, 0);
    }
    constexpr int kLubrication[] = {83, 84, 85, 86};
    const json j = ReadJson(file);
    // Confirms that the file really holds the group, so that a save which left it out is not
    // mistaken for a fault in the restore.
    for (int id : kLubrication) {
        bool found = false;
        for (const auto& p : j["parameters"])
            found = found || p["id"] == id;
        EXPECT_TRUE(found) << id;
    }

    SnapshotRig rig(false);
    const double a = rig.Value(kParamA);
    rig.Change(kParamA, a + 1);
    std::vector<double> expected = rig.Values();
    // The expected state is everything as it is now with the voltage put back. Values() leaves out
    // slot 0, hence the index one below the id.
    expected[kParamA - 1] = a;

    const SCliRun diff = rig.Run({"params", "diff", file});
    EXPECT_EQ(diff.status, 1);
    // Five lines: the changed voltage and the four values this controller lacks. The diff counts a
    // missing value as a difference, while the restore below passes over it and still ends with 0.
    EXPECT_EQ(CountLines(diff.out), 1 + int(std::size(kLubrication))) << diff.out;

    const SCliRun r = rig.Run({"--json", "params", "restore", file, "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int id : kLubrication)
        EXPECT_TRUE(Holds(r.err, "note: skipping " + std::to_string(id) + " ")) << r.err;
    EXPECT_TRUE(Holds(r.err, "not on this controller")) << r.err;
    const auto lines = r.JsonLines();
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0]["ok"], true);
    // Skipped values appear as notes in the error text and not in this list.
    ASSERT_EQ(lines[0]["restored"].size(), 1u) << r.out;
    EXPECT_EQ(lines[0]["restored"][0]["id"], kParamA);
    EXPECT_EQ(rig.Values(), expected) << "only the voltage changes";
    // The restore must not switch the group on in order to make its values fit.
    EXPECT_EQ(rig.Snapshot().params.lubrication, 0);
    std::remove(file.c_str());
}

// A later layout may mean something else by the same fields: it is refused before anything
// is read from or sent to the controller.
TEST(Snapshot, ANewerVersionIsRefused) {
    SnapshotRig rig(false);
    const std::string file = TempPath("newer.json");
    ASSERT_EQ(rig.Run({"params", "save", file}).status, 0);
    // Leaves a difference in place, so that a file accepted by mistake would have something to
    // write.
    rig.Change(kParamA, rig.Value(kParamA) + 1);
    const std::vector<double> before = rig.Values();
    const size_t commandsBefore = rig.CommandsSeen();
    for (int version : {2, 99}) {
        // The second pass reads the file with version 2 in it and replaces that with 99. Nothing
        // but the version ever changes.
        json j = ReadJson(file);
        j["version"] = version;
        WriteJson(file, j);
        const std::string why =
            "snapshot version " + std::to_string(version) + " is newer than this tool reads (1)";
        const SCliRun diff = rig.Run({"params", "diff", file});
        EXPECT_EQ(diff.status, 2) << diff.err;
        EXPECT_TRUE(Holds(diff.err, why)) << diff.err;
        EXPECT_TRUE(diff.out.empty()) << diff.out;
        // --force overrides a foreign generation or device type but not the version, so the
        // refusal is the same with it.
        const SCliRun restore = rig.Run({"params", "restore", file, "--yes", "--force"});
        EXPECT_EQ(restore.status, 2) << restore.err;
        EXPECT_TRUE(Holds(restore.err, why)) << restore.err;
    }
    EXPECT_EQ(rig.Values(), before);
    EXPECT_EQ(rig.CommandsSeen(), commandsBefore);
    std::remove(file.c_str());
}

TEST(Snapshot, FilesThatAreNotSnapshots) {
    SnapshotRig rig(false);
    const std::string file = TempPath("bad.json");
    // In order: nothing at all, a document cut short, valid JSON that is no object, an object of
    // another format, and the right format with an id that is not a number.
    struct Case {
        const char* content;
    } cases[] = {{""},
                 {"{"},
                 {"[]"},
                 {R"({"format":"other","version":1})"},
                 {R"({"format":"jetvane-parameters","version":1,"parameters":[{"id":"x"}]})"}};
    for (const auto& c : cases) {
        std::ofstream(file) << c.content;
        const SCliRun diff = rig.Run({"params", "diff", file});
        EXPECT_EQ(diff.status, 2) << c.content;
        // The message has to name the file, and the next check keeps the JSON library's own
        // exception text out of what the user sees.
        EXPECT_NE(diff.err.find(file), std::string::npos) << c.content << "\n" << diff.err;
        EXPECT_EQ(diff.err.find("json.exception"), std::string::npos) << diff.err;
        EXPECT_EQ(rig.Run({"params", "restore", file, "--yes"}).status, 2) << c.content;
    }
    // The file that cannot be read: one exit code for both commands.
    EXPECT_EQ(rig.Run({"params", "diff", "/nonexistent/params.json"}).status, 2);
    EXPECT_EQ(rig.Run({"params", "restore", "/nonexistent/params.json", "--yes"}).status, 2);
    // For save the path is an output, and failing to write it counts as a failed run, 1, unlike
    // the 2 for an input that cannot be used.
    EXPECT_EQ(rig.Run({"params", "save", "/nonexistent/params.json"}).status, 1);
    std::remove(file.c_str());
}

// Numbers that would wrap, round or hide behind a NUL: each file is refused by both commands,
// naming the field, and nothing reaches the controller.
TEST(Snapshot, MalformedNumbersAreRefusedBeforeAnythingIsSent) {
    SnapshotRig rig(false);
    const std::string saved = TempPath("whole.json");
    const std::string file = TempPath("malformed.json");
    ASSERT_EQ(rig.Run({"params", "save", saved}).status, 0);
    // A difference a wrong read would restore.
    rig.Change(kParamA, rig.Value(kParamA) + 1);
    const std::vector<double> before = rig.Values();
    const size_t commandsBefore = rig.CommandsSeen();
    // Returns a reference into j, so an assignment to the result edits the document itself.
    auto entry = [](json& j, int id) -> json& {
        for (auto& p : j["parameters"])
            if (p["id"] == id)
                return p;
        // The lambda has to return some element, so an id that is not in the list falls back to
        // the first entry.
        return j["parameters"][0];
    };
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        // A std::string and not a char pointer, because the tail may begin with a NUL. The case
        // below gives the length, 8, to take in the NUL and the seven letters after it.
        std::string tail; // bytes after the document
        const char* field;
    };
    // Cut to 32 bits, the large numbers turn into plausible ones: 4294967297 into 1, 1099511627776
    // into 0, 4294967298 into device type 2, and 8589934611 into 19, the id of kParamA. 19.5 would
    // round down to the same id. A reader that narrows before checking would accept them.
    const Case cases[] = {
        {"selector 2^32 + 1", [&](json& j) { entry(j, 49)["selector"] = 4294967297ULL; }, "", ".selector: 4294967297"},
        {"selector 2^40", [&](json& j) { entry(j, 49)["selector"] = 1099511627776ULL; }, "", ".selector: 1099511627776"},
        {"selector 1.5", [&](json& j) { entry(j, 49)["selector"] = 1.5; }, "", ".selector: 1.5"},
        {"device type 2^32 + 2", [](json& j) { j["controller"]["device_type"] = 4294967298ULL; }, "",
         "controller.device_type: 4294967298"},
        {"version 2^32 + 1", [](json& j) { j["version"] = 4294967297ULL; }, "", "snapshot version 4294967297"},
        {"id 2^33 + 19", [&](json& j) { entry(j, kParamB)["id"] = 8589934611ULL; }, "", ".id: 8589934611"},
        {"id 19.5", [&](json& j) { entry(j, kParamB)["id"] = 19.5; }, "", ".id: 19.5"},
        {"NUL and garbage", [](json&) {}, std::string("\0garbage", 8), "after the end of the JSON document"},
        {"no parameters", [](json& j) { j["parameters"] = json::array(); }, "", "parameters: the list is empty"},
    };
    for (const auto& c : cases) {
        // Starts from the whole snapshot for every case, so the edits do not add up.
        json j = ReadJson(saved);
        c.edit(j);
        // Binary mode and the string's own length bring the tail into the file byte for byte, NUL
        // included.
        std::ofstream(file, std::ios::binary) << j.dump(2) << c.tail;
        const SCliRun diff = rig.Run({"params", "diff", file});
        EXPECT_EQ(diff.status, 2) << c.what << "\n" << diff.err;
        EXPECT_TRUE(Holds(diff.err, c.field)) << c.what << "\n" << diff.err;
        EXPECT_TRUE(diff.out.empty()) << c.what << "\n" << diff.out;
        const SCliRun restore = rig.Run({"params", "restore", file, "--yes", "--force"});
        EXPECT_EQ(restore.status, 2) << c.what << "\n" << restore.err;
        EXPECT_TRUE(Holds(restore.err, c.field)) << c.what << "\n" << restore.err;
    }
    // Checked once after all cases. The voltage must still have its changed value, as any restore
    // that went through could have set it back.
    EXPECT_EQ(rig.Values(), before);
    EXPECT_EQ(rig.CommandsSeen(), commandsBefore);
    std::remove(file.c_str());
    std::remove(saved.c_str());
}
