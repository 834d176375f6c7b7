// The snapshot history's folder, names, pruning and references, on a folder of the test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ecu/SnapshotHistory.h"

namespace {

// Gives each test an empty history under a root named after the process id, so runs side by side
// do not share files. SetUp only clears the root and points the history at a folder below it;
// making the folders is left to the history, so their modes can be checked.
class SnapshotHistory : public testing::Test {
  protected:
    void SetUp() override {
        m_root = testing::TempDir() + "jv_history_" + std::to_string(::getpid());
        std::filesystem::remove_all(m_root);
        CSnapshotHistory::SetFolderForTests(m_root + "/jetvane/snapshots");
    }
    void TearDown() override {
        CSnapshotHistory::SetFolderForTests("");
        std::filesystem::remove_all(m_root);
    }
    // n is stored as the text of parameter 19, so a loaded file tells which set it came from. The
    // saved_utc given is the same each time and cannot tell newer from older.
    static SParamSnapshot Set(int n) {
        SParamSnapshot s;
        s.device_type = 2;
        s.version_text = "APP:V2.03.14";
        s.saved_utc = "2027-01-02T10:00:00Z";
        SParamSnapshotEntry e;
        e.id = 19;
        e.text = std::to_string(n);
        s.parameters.push_back(e);
        return s;
    }
    std::string m_root;
};

// Gives the permission bits alone, or 0 when stat fails, so a missing path does not pass for a
// private one.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST_F(SnapshotHistory, TheFolderIsPrivateWhateverTheUmaskAndTheNewestTwoHundredAreKept) {
    // Under umask 022 a folder asked for with 0777 comes out as 0755, so 0700 cannot come from the
    // umask.
    const mode_t old = ::umask(022);
    std::string error;
    CSnapshotHistory::SEntry first;
    ASSERT_TRUE(CSnapshotHistory::Take(Set(0), "set", first, error)) << error;
    ::umask(old);
    EXPECT_EQ(ModeOf(m_root + "/jetvane"), 0700u);
    EXPECT_EQ(ModeOf(m_root + "/jetvane/snapshots"), 0700u);
    EXPECT_EQ(ModeOf(first.path), 0600u);
    ASSERT_TRUE(CSnapshotHistory::NoteWritten(first, {{19, "2.5"}}, error)) << error;
    // Together with set 0 above this takes kKeep + 3 sets, numbered 0 to kKeep + 2. Three are over
    // the limit, so set 3 is the oldest left.
    for (int n = 1; n < CSnapshotHistory::kKeep + 3; ++n) {
        CSnapshotHistory::SEntry e;
        ASSERT_TRUE(CSnapshotHistory::Take(Set(n), "set", e, error)) << error;
    }
    const auto entries = CSnapshotHistory::List(error);
    ASSERT_EQ(entries.size(), size_t(CSnapshotHistory::kKeep));
    // Newest first; the three oldest (0, 1, 2) are gone with their notes.
    SParamSnapshot newest;
    ASSERT_TRUE(CParamSnapshot::Load(entries.front().path, newest, error)) << error;
    EXPECT_EQ(newest.Find(19)->text, std::to_string(CSnapshotHistory::kKeep + 2));
    SParamSnapshot oldest;
    ASSERT_TRUE(CParamSnapshot::Load(entries.back().path, oldest, error)) << error;
    EXPECT_EQ(oldest.Find(19)->text, "3");
    EXPECT_FALSE(std::filesystem::exists(first.path));
    EXPECT_FALSE(std::filesystem::exists(first.path + ".written"));
}

TEST_F(SnapshotHistory, ReferencesNameEntriesFromTheNewest) {
    std::string error;
    CSnapshotHistory::SEntry a, b;
    ASSERT_TRUE(CSnapshotHistory::Take(Set(1), "set", a, error));
    ASSERT_TRUE(CSnapshotHistory::Take(Set(2), "restore", b, error));
    ASSERT_TRUE(CSnapshotHistory::NoteWritten(b, {{19, "7"}, {22, "5"}}, error));
    struct SCase {
        const char* text;
        bool ok;
        std::string path;
    };
    // b was taken last, so @1 and @latest both mean b and @2 means a. Counting starts at 1, which
    // rules out @0, and @3 is past the two entries. A name without @ comes back unchanged.
    for (const SCase& c : {SCase{"@latest", true, b.path}, SCase{"@1", true, b.path}, SCase{"@2", true, a.path},
                           SCase{"@3", false, ""}, SCase{"@0", false, ""}, SCase{"@x", false, ""},
                           SCase{"plain.json", true, "plain.json"}}) {
        std::string path;
        // Emptied so that a refusal must set its own text, not pass on one left from the case
        // before.
        error.clear();
        EXPECT_EQ(CSnapshotHistory::Resolve(c.text, path, error), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(path, c.path) << c.text;
        else
            EXPECT_FALSE(error.empty()) << c.text;
    }
    const auto entries = CSnapshotHistory::List(error);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].cause, "restore");
    EXPECT_EQ(entries[0].written, (std::vector<std::pair<int, std::string>>{{19, "7"}, {22, "5"}}));
    EXPECT_EQ(entries[1].cause, "set");
    EXPECT_TRUE(entries[1].written.empty());
}

} // namespace
