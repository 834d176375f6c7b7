// Parameter snapshots through the built jetvane-cli: save, diff and restore against the virtual
// ECU, with the controller's values changed behind the tool's back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "CliAgainstSim.h"

namespace {

using json = nlohmann::json;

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
    double Value(int id) { return Snapshot().params.value[id]; }
    void Change(int id, double value) { ASSERT_TRUE(Ecu().Ecu()->ChangeParameter(id, value)); }
    size_t CommandsSeen() { return Snapshot().applied_commands.size(); }
};

json ReadJson(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return json::parse(ss.str());
}

void WriteJson(const std::string& path, const json& j) {
    std::ofstream(path) << j.dump(2);
}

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

class SnapshotGeneration : public testing::TestWithParam<bool> {};

TEST_P(SnapshotGeneration, SaveDiffRestoreRoundTrip) {
    const bool flat = GetParam();
    SnapshotRig rig(flat);
    const std::string file = TempPath(flat ? "flat.json" : "paged.json");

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

    const double a = rig.Value(kParamA), b = rig.Value(kParamB);
    rig.Change(kParamA, a + 1);
    rig.Change(kParamB, b + 1000);
    const SCliRun differs = rig.Run({"params", "diff", file});
    EXPECT_EQ(differs.status, 1) << differs.err;
    EXPECT_EQ(CountLines(differs.out), 2) << differs.out;
    EXPECT_EQ(differs.out.rfind(std::to_string(kParamA) + " ", 0), 0u) << differs.out;
    EXPECT_NE(differs.out.find("\n" + std::to_string(kParamB) + " "), std::string::npos) << differs.out;

    const SCliRun restore = rig.Run({"--json", "params", "restore", file, "--yes"});
    ASSERT_EQ(restore.status, 0) << restore.err;
    const auto lines = restore.JsonLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["ok"], true);
    EXPECT_EQ(lines[0]["restored"].size(), 2u);
    EXPECT_DOUBLE_EQ(rig.Value(kParamA), a);
    EXPECT_DOUBLE_EQ(rig.Value(kParamB), b);
    EXPECT_EQ(rig.Run({"params", "diff", file}).status, 0);
    std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(PagedAndFlat, SnapshotGeneration, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "flat" : "paged"; });

TEST(Snapshot, OnlyRestoresTheChosenIds) {
    SnapshotRig rig(false);
    const std::string file = TempPath("only.json");
    ASSERT_EQ(rig.Run({"params", "save", file}).status, 0);
    const double a = rig.Value(kParamA), b = rig.Value(kParamB);
    rig.Change(kParamA, a + 1);
    rig.Change(kParamB, b + 1000);

    const SCliRun r = rig.Run({"params", "restore", file, "--only", std::to_string(kParamB), "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_DOUBLE_EQ(rig.Value(kParamA), a + 1) << "not chosen, so left as the controller has it";
    EXPECT_DOUBLE_EQ(rig.Value(kParamB), b);

    for (const char* bad : {"", "0", "99", "4,x", "4,,5"})
        EXPECT_EQ(rig.Run({"params", "restore", file, "--only", bad, "--yes"}).status, 2) << bad;
    std::remove(file.c_str());
}

TEST(Snapshot, AnotherGenerationIsRefusedUnlessForced) {
    const std::string file = TempPath("generation.json");
    {
        SnapshotRig flat(true);
        ASSERT_EQ(flat.Run({"params", "save", file}).status, 0);
    }
    SnapshotRig paged(false);
    const double a = paged.Value(kParamA);
    paged.Change(kParamA, a + 1);
    const size_t commandsBefore = paged.CommandsSeen();

    const SCliRun refused = paged.Run({"params", "restore", file, "--yes"});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("nothing sent"), std::string::npos) << refused.err;
    EXPECT_DOUBLE_EQ(paged.Value(kParamA), a + 1);
    EXPECT_EQ(paged.CommandsSeen(), commandsBefore);

    // Forced, and limited to a value both generations keep alike.
    const SCliRun forced =
        paged.Run({"params", "restore", file, "--yes", "--force", "--only", std::to_string(kParamA)});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_DOUBLE_EQ(paged.Value(kParamA), a);
    std::remove(file.c_str());
}

TEST(Snapshot, AValueOutOfRangeSendsNothing) {
    SnapshotRig rig(false);
    const std::string file = TempPath("range.json");
    ASSERT_EQ(rig.Run({"params", "save", file}).status, 0);
    const double a = rig.Value(kParamA);
    rig.Change(kParamA, a + 1);

    json j = ReadJson(file);
    for (auto& p : j["parameters"])
        if (p["id"] == kParamB)
            p["text"] = "1e9";
    WriteJson(file, j);
    const SCliRun r = rig.Run({"params", "restore", file, "--yes"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(std::to_string(kParamB)), std::string::npos) << r.err;
    EXPECT_DOUBLE_EQ(rig.Value(kParamA), a + 1) << "a valid value must not go out beside a refused one";
    std::remove(file.c_str());
}

TEST(Snapshot, FilesThatAreNotSnapshots) {
    SnapshotRig rig(false);
    const std::string file = TempPath("bad.json");
    struct Case {
        const char* content;
    } cases[] = {{""}, {"{"}, {"[]"}, {R"({"format":"other","version":1})"},
                 {R"({"format":"jetvane-parameters","version":1,"parameters":[{"id":"x"}]})"}};
    for (const auto& c : cases) {
        std::ofstream(file) << c.content;
        const SCliRun diff = rig.Run({"params", "diff", file});
        EXPECT_EQ(diff.status, 1) << c.content;
        EXPECT_NE(diff.err.find(file), std::string::npos) << c.content << "\n" << diff.err;
        EXPECT_EQ(rig.Run({"params", "restore", file, "--yes"}).status, 2) << c.content;
    }
    EXPECT_EQ(rig.Run({"params", "diff", "/nonexistent/params.json"}).status, 1);
    EXPECT_EQ(rig.Run({"params", "save", "/nonexistent/params.json"}).status, 1);
    std::remove(file.c_str());
}
