// The snapshot history against the virtual ECU: set, restore and upgrade each keep the set as
// it was just before, history lists them, @latest brings the controller back, a snapshot that
// cannot be written stops the write, and an upgrade that resets settings reports exactly those.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "CliAgainstSim.h"
#include "ecu/ParamSnapshot.h"

namespace {

// Each test keeps its history in a folder of its own.
class CliHistory : public testing::Test {
  protected:
    // The folder takes the running test's name, so no two tests of this fixture share one. It is
    // cleared here as well as in TearDown because a run that was killed leaves its snapshots
    // behind, and the tests count history entries exactly.
    void SetUp() override {
        m_state = TempPath("state_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_state);
    }
    void TearDown() override { std::filesystem::remove_all(m_state); }

    // Every run that should see the same history must be given these options: the child finds its
    // state folder only through this variable. A test that wants another folder builds its own
    // options instead.
    SCliRunOptions Options() const {
        SCliRunOptions o;
        o.env = {"XDG_STATE_HOME=" + m_state};
        return o;
    }
    // Uses EXPECT and not ASSERT because gtest's ASSERT macros need a function returning void. The
    // entries come newest first, so index 0 is the latest write.
    std::vector<nlohmann::json> History(CliAgainstSim& sim) {
        const SCliRun h = sim.Run({"--json", "params", "history"}, Options());
        EXPECT_EQ(h.status, 0) << h.err;
        return h.JsonLines();
    }
    std::string m_state;
};

// Reads the whole set afresh from the controller and searches it by id, so the result is what the
// ECU holds now and not what a command claimed to write. An id that is not in the set gives
// "<missing>"; at(0) throws if nothing was printed.
std::string ParamText(CliAgainstSim& sim, int id, const SCliRunOptions& o) {
    const SCliRun p = sim.Run({"--json", "params"}, o);
    EXPECT_EQ(p.status, 0) << p.err;
    const auto lines = p.JsonLines();
    for (const auto& e : lines.at(0)["parameters"])
        if (e["id"] == id)
            return e["text"];
    return "<missing>";
}

TEST_F(CliHistory, SetAndRestoreKeepTheSetAsItWasAndLatestBringsItBack) {
    CliAgainstSim sim;
    const std::string before19 = ParamText(sim, 19, Options());
    // A reference saved by hand, apart from the history, so that the restore can be judged without
    // trusting the snapshots under test.
    const std::string original = TempPath("original.json");
    ASSERT_EQ(sim.Run({"params", "save", original}, Options()).status, 0);

    const SCliRun set = sim.Run({"set", "19=2.5"}, Options());
    ASSERT_EQ(set.status, 0) << set.err;
    auto history = History(sim);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["cause"], "set");
    EXPECT_EQ(history[0]["ref"], "@1");
    // Only the one parameter named on the command line may be listed as written, although the
    // snapshot itself holds the set.
    ASSERT_EQ(history[0]["written"].size(), 1u);
    EXPECT_EQ(history[0]["written"][0]["id"], 19);
    EXPECT_EQ(history[0]["written"][0]["value"], "2.5");
    // The snapshot holds the set of just before the write.
    SParamSnapshot kept;
    std::string error;
    ASSERT_TRUE(CParamSnapshot::Load(history[0]["file"], kept, error)) << error;
    ASSERT_NE(kept.Find(19), nullptr);
    EXPECT_EQ(kept.Find(19)->text, before19);
    // The diff exits with 1 when the sets differ and with 0 when they are equal. This check proves
    // that the write took effect; without it the equal diff after the restore would show nothing.
    EXPECT_EQ(sim.Run({"params", "diff", original}, Options()).status, 0 + 1) << "19 differs now";

    // Here @latest must mean the snapshot kept by the set, which still has the old value of 19.
    // The restore keeps a snapshot of its own too, so the history grows from one entry to two.
    const SCliRun restore = sim.Run({"params", "restore", "@latest", "--yes"}, Options());
    ASSERT_EQ(restore.status, 0) << restore.err;
    const SCliRun diff = sim.Run({"params", "diff", original}, Options());
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    history = History(sim);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["cause"], "restore");
    // The snapshot of the restore holds 2.5, the value just before it ran, so a restore can itself
    // be undone.
    SParamSnapshot beforeRestore;
    ASSERT_TRUE(CParamSnapshot::Load(history[0]["file"], beforeRestore, error)) << error;
    EXPECT_EQ(beforeRestore.Find(19)->text, "2.5");
    EXPECT_EQ(history[1]["cause"], "set");

    // A reference that names no snapshot is a file that cannot be read.
    EXPECT_EQ(sim.Run({"params", "restore", "@9", "--yes"}, Options()).status, 2);
    std::remove(original.c_str());
}

TEST_F(CliHistory, ASnapshotThatCannotBeWrittenStopsTheSetWithNothingSent) {
    CliAgainstSim sim;
    const std::string before = ParamText(sim, 19, Options());
    // A regular file where a folder must be: no snapshot can be made under it, root or not.
    const std::string blocker = TempPath("not_a_folder");
    // The unnamed stream closes at the end of the statement, so the file is on disk before the
    // command starts.
    std::ofstream(blocker) << "x";
    SCliRunOptions o;
    o.env = {"XDG_STATE_HOME=" + blocker + "/state"};
    const SCliRun set = sim.Run({"set", "19=2.5"}, o);
    EXPECT_EQ(set.status, 1) << set.err;
    EXPECT_NE(set.err.find("nothing sent"), std::string::npos) << set.err;
    // Read with the fixture's own options, and from the controller: the message alone would not
    // prove that nothing was sent.
    EXPECT_EQ(ParamText(sim, 19, Options()), before);
    // The same value and the same blocked folder, with only the flag added: this shows that the
    // missing snapshot was what stopped the first try.
    const SCliRun forced = sim.Run({"set", "19=2.5", "--no-snapshot"}, o);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ParamText(sim, 19, Options()), "2.5");
    std::remove(blocker.c_str());
}

TEST_F(CliHistory, AnUpgradeThatResetsSettingsReportsExactlyThoseAndRestoresThemOnRequest) {
    SVirtualECUOptions o;
    o.ecuOptions.reset_on_upgrade = {19, 22, 33};
    o.loader.eraseMs = 20;
    o.loader.eraseTime = 2;
    CliAgainstSim sim(o);
    // Three settings are written so that the later reset has something to change. --no-snapshot
    // keeps the history empty, so the single entry counted after the upgrade can only be the
    // upgrade's.
    ASSERT_EQ(sim.Run({"set", "19=2.5", "22=6000", "33=60", "--no-snapshot"}, Options()).status, 0);
    const std::string saved = TempPath("before_upgrade.json");
    ASSERT_EQ(sim.Run({"params", "save", saved}, Options()).status, 0);
    const std::string image = TempPath("fw.bin");
    {
        std::ofstream f(image, std::ios::binary);
        // Adding i / 256 makes the 256-byte blocks differ, since i * 7 alone repeats every 256
        // bytes: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in the low eight bits.
        for (int i = 0; i < 4096; ++i)
            f.put(static_cast<char>(i * 7 + i / 256));
    }
    const SCliRun up = sim.Run({"--json", "upgrade", image, "--yes"}, Options());
    ASSERT_EQ(up.status, 0) << up.err;
    // A set, so the order of the report does not matter, but one id too few or too many fails the
    // comparison.
    std::set<int> changed;
    for (const auto& line : up.JsonLines())
        if (line.contains("settings_changed"))
            for (const auto& c : line["settings_changed"])
                changed.insert(c["id"].get<int>());
    EXPECT_EQ(changed, (std::set<int>{19, 22, 33})) << up.err;
    EXPECT_NE(up.err.find("params restore"), std::string::npos) << "the way back is named";
    EXPECT_EQ(sim.Run({"params", "diff", saved}, Options()).status, 1) << "nothing restored without asking";
    auto history = History(sim);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["cause"], "upgrade");

    // The same again, with the settings put back.
    ASSERT_EQ(sim.Run({"params", "restore", saved, "--yes", "--no-snapshot"}, Options()).status, 0);
    // The settings equal the saved file again before this run, and the upgrade resets the same
    // three. An equal diff afterwards therefore means that the command put them back.
    const SCliRun again = sim.Run({"--json", "upgrade", image, "--yes", "--restore-settings"}, Options());
    ASSERT_EQ(again.status, 0) << again.err;
    const SCliRun diff = sim.Run({"params", "diff", saved}, Options());
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    std::remove(saved.c_str());
    std::remove(image.c_str());
}

} // namespace
