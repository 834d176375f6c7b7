// The shared file writer: a killed save leaves nothing behind, links are followed, leftovers
// of an earlier killed save are cleared by the next one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "runtime/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

// A missing or empty file both read as an empty string, so the tests compare against non-empty
// content to prove that a file is there.
std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Probes the directory by opening it with O_TMPFILE, which makes a file without a name that
// vanishes at close, so the probe adds no entry. Any failure to open counts as no, whatever the
// reason.
bool UnnamedFilesWork(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class AtomicFile : public testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's directory. Removing it first clears what an earlier process with the same id may
        // have left.
        m_dir = fs::temp_directory_path() / ("jv-atomic-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // The switch belongs to the class, not to one object, so it would carry over into the next
        // test of this process if it were not set back here.
        CAtomicFile::ForceNamedTemporary(false);
        fs::remove_all(m_dir);
    }

    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.insert(e.path().filename().string());
        return names;
    }

    // A child process that opens a save to `target`, writes a megabyte, reports, and waits to
    // be killed. Returns its id once the write is done; -1 on failure.
    pid_t StartSaveAndWait(const fs::path& target) {
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        // The child inherits the ForceNamedTemporary setting in force at this moment, so a test
        // has to choose it before calling this method.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            CAtomicFile file(target.string());
            int error = 0;
            const bool ok = file.Open(error) && file.Write(std::string(1 << 20, 'n'));
            const char c = ok ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            // The child must never leave this function: it would run the rest of the test a second
            // time, and the destructor of `file` would turn the killed save into an ordinary
            // abandoned one.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        // Blocks until the child reports. The parent has closed its own write end by now, so a
        // child that dies early makes read return 0 instead of hanging. When fork failed, pid is
        // -1 and the read is skipped.
        const bool started = pid > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
        // A child that reported 'n' sits in the endless pause as well, so it has to be killed and
        // reaped here. On success that duty passes to the caller, who gets the id.
        if (!started && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        return started ? pid : -1;
    }

    fs::path m_dir;
};

// Each row saves in a child, kills it midway and then saves again from this process. The directory
// is counted before the kill, after it and after the second save, which separates what the system
// cleans up from what the next save has to clear.
TEST_F(AtomicFile, AKilledSaveLeavesNothingBehind) {
    struct SCase {
        const char* name;
        bool named;               // the file system has no unnamed files
        bool visibleWhileWriting; // the temporary file shows in the directory during the save
    } cases[] = {
        {"unnamed temporary file", false, false},
        {"named temporary file, cleared by the next save", true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the unnamed row depends on the file system. It fails loudly rather than skipping,
        // and `continue` still lets the named row run.
        if (!c.named && !UnnamedFilesWork(m_dir)) {
            ADD_FAILURE() << "no O_TMPFILE in " << m_dir << "; this row needs a file system that has it";
            continue;
        }
        CAtomicFile::ForceNamedTemporary(c.named);
        const fs::path target = m_dir / "engine_log.csv";
        WriteAll(target, "precious");
        const pid_t pid = StartSaveAndWait(target);
        ASSERT_GT(pid, 0);
        // The target itself is one entry; a named temporary file makes it two.
        EXPECT_EQ(Entries().size(), c.visibleWhileWriting ? 2u : 1u);
        ::kill(pid, SIGKILL);
        int status = 0;
        // Reaping the child makes sure that it is gone before the next save looks at its
        // leftovers. WIFSIGNALED then confirms that the kill ended it and not an exit of its own.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));

        EXPECT_EQ(ReadAll(target), "precious") << "the target is untouched by the killed save";
        // The counts match those before the kill: an unnamed file disappears with its last
        // descriptor, while a named one outlives its process.
        EXPECT_EQ(Entries().size(), c.visibleWhileWriting ? 2u : 1u);
        // The next save to the same target, by any process, clears what the killed one left.
        EXPECT_EQ(CAtomicFile::WriteWhole(target.string(), "new"), "");
        EXPECT_EQ(ReadAll(target), "new");
        EXPECT_EQ(Entries(), std::set<std::string>{"engine_log.csv"});
        fs::remove(target);
    }
}

// The counterpart of the killed save: here the child is still alive during the second save, so its
// temporary file must not be taken for a leftover. The loop varies only the second save's kind of
// temporary file.
TEST_F(AtomicFile, TheNextSaveLeavesALiveSaveAlone) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        CAtomicFile::ForceNamedTemporary(true); // the live save's file must be visible
        const fs::path target = m_dir / "log.csv";
        const pid_t pid = StartSaveAndWait(target);
        ASSERT_GT(pid, 0);
        // The target does not exist yet, so the single entry is the child's temporary file, and
        // its name can be taken from the set without knowing how it is built.
        ASSERT_EQ(Entries().size(), 1u);
        const std::string live = *Entries().begin();

        // The child took its setting at the fork, so this switch affects only the save made here.
        CAtomicFile::ForceNamedTemporary(named);
        EXPECT_EQ(CAtomicFile::WriteWhole(target.string(), "mine"), "");
        EXPECT_EQ(Entries(), (std::set<std::string>{live, "log.csv"}))
            << "a save still running keeps its file";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // The killed child's file and log.csv must both go, or the next round would not find
        // exactly one entry.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
}

TEST_F(AtomicFile, SavesThroughSymbolicLinks) {
    struct SCase {
        const char* name;
        // Empty stands for the absolute path of real.csv, filled in where the link is made.
        std::string linkText; // what "link.csv" points to
        const char* chained;  // when set, that name is itself a link to real.csv
        bool realExists;
    } cases[] = {
        {"relative link", "real.csv", nullptr, true},
        {"absolute link", "", nullptr, true},
        {"link to a link", "middle.csv", "middle.csv", true},
        {"link to a file not yet there", "real.csv", nullptr, false},
        {"link into a subfolder", "sub/../real.csv", nullptr, true},
    };
    for (bool named : {false, true}) {
        CAtomicFile::ForceNamedTemporary(named);
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (named ? ", named" : ", unnamed"));
            fs::remove_all(m_dir);
            // "sub" has to exist because "sub/../real.csv" is resolved by walking into it before
            // stepping back.
            fs::create_directories(m_dir / "sub");
            const fs::path real = m_dir / "real.csv";
            if (c.realExists) {
                WriteAll(real, "old");
                ::chmod(real.c_str(), 0640);
            }
            if (c.chained)
                fs::create_symlink("real.csv", m_dir / c.chained);
            // A relative link text is resolved from the directory that holds the link, not from
            // the working directory. In the chained row the path runs from link.csv to middle.csv
            // to real.csv.
            fs::create_symlink(c.linkText.empty() ? real.string() : c.linkText, m_dir / "link.csv");

            EXPECT_EQ(CAtomicFile::WriteWhole((m_dir / "link.csv").string(), "new"), "");
            // is_symlink looks at the entry itself without following it, so a save that renamed
            // its file over link.csv would fail here.
            EXPECT_TRUE(fs::is_symlink(m_dir / "link.csv")) << "the link stays a link";
            EXPECT_EQ(ReadAll(real), "new");
            if (c.realExists) {
                // These three bits are the 0640 set above, so the new content must come with the
                // old file's mode.
                EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            }
            // Comparing the whole set also catches a temporary file left beside the target.
            std::set<std::string> expect{"link.csv", "real.csv", "sub"};
            if (c.chained)
                expect.insert(c.chained);
            EXPECT_EQ(Entries(), expect);
        }
    }
}

TEST_F(AtomicFile, RefusedTargetsChangeNothing) {
    // The two links point at each other, so following either one never reaches a file and ends in
    // ELOOP. A link may be created before its target exists, which is what allows the first of the
    // pair.
    fs::create_symlink("loop-b", m_dir / "loop-a");
    fs::create_symlink("loop-a", m_dir / "loop-b");
    fs::create_directories(m_dir / "dir");
    fs::create_symlink("dir", m_dir / "to-dir");
    struct SCase {
        const char* name;
        // ENOENT comes from the missing folder, not from the missing file: a target that does not
        // exist yet is accepted, as the link test shows.
        int error;
    } cases[] = {{"loop-a", ELOOP}, {"dir", EISDIR}, {"to-dir", EISDIR}, {"missing/x.csv", ENOENT}};
    const std::set<std::string> before = Entries();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CAtomicFile file((m_dir / c.name).string());
        int error = 0;
        EXPECT_FALSE(file.Open(error));
        EXPECT_EQ(error, c.error);
        // WriteWhole reports failure as a non-empty text, where Open gives an errno value.
        EXPECT_NE(CAtomicFile::WriteWhole((m_dir / c.name).string(), "x"), "");
    }
    EXPECT_EQ(Entries(), before);
}

TEST_F(AtomicFile, AbandonedOrFailedSavesLeaveTheTargetAlone) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        CAtomicFile::ForceNamedTemporary(named);
        const fs::path target = m_dir / "t.csv";
        WriteAll(target, "old");
        {
            // The inner scope makes the destructor run before the checks; it must drop the
            // half-written file without touching the target.
            CAtomicFile file(target.string());
            int error = 0;
            ASSERT_TRUE(file.Open(error));
            file.Write("half");
        } // no Commit
        EXPECT_EQ(ReadAll(target), "old");
        EXPECT_EQ(Entries(), std::set<std::string>{"t.csv"});
        // An object that was never opened has nothing to put in place, so Commit must refuse and
        // not replace the target with an empty file.
        CAtomicFile never(target.string());
        int error = 0;
        EXPECT_FALSE(never.Commit(error)) << "Commit without Open";
        EXPECT_EQ(ReadAll(target), "old");
    }
}

} // namespace
