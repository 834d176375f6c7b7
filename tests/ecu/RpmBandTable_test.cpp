/*
 * Checks a table that keeps the latest readings for each 1000 rpm band of a range, and the file
 * written from it. SetRange() lays out empty bands for a new range, Add() finds the band from the
 * rpm and stores exhaust temperature, pump voltage and thrust, and FileText() and Save() turn the
 * bands into a file. Both SetRange() and Add() return whether something changed, so repeating a
 * call with equal values gives false.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestData.h"
#include "ecu/RpmBandTable.h"

namespace fs = std::filesystem;

namespace {

fs::path DataDir() {
    return TestDataDir();
}

std::string ReadAll(const fs::path& p) {
    return ReadWholeFile(p);
}

TEST(RpmBandTable, StartsWith111BandsFrom50000) {
    CRpmBandTable t;
    EXPECT_TRUE(t.HasTable());
    // (160000 - 50000) / 1000 is 110 steps, plus one band that starts at the maximum itself.
    EXPECT_EQ(t.Count(), 111);
    EXPECT_EQ(t.MinRpm(), 50000);
    EXPECT_EQ(t.MaxRpm(), 160000);
    EXPECT_EQ(t.BandRpm(110), 160000);
}

// Which band an rpm falls into, for ranges that do and do not divide into whole bands.
TEST(RpmBandTable, BandOfAtTheEdges) {
    // band is -1 for an rpm outside the range or without a table. The range end counts even in a
    // partial band: 50500 to 52000 has two bands, and 52000 falls into the second, (52000 - 50500)
    // / 1000 = 1.
    struct Case {
        int min, max;
        int count; // 0 = no table
        int64_t rpm;
        int band;
    } cases[] = {
        {50000, 160000, 111, 49999, -1},
        {50000, 160000, 111, 50000, 0},
        {50000, 160000, 111, 50999, 0},
        {50000, 160000, 111, 51000, 1},
        {50000, 160000, 111, 159999, 109},
        {50000, 160000, 111, 160000, 110},
        {50000, 160000, 111, 160001, -1},
        {50000, 160000, 111, 0, -1},
        {35000, 120000, 86, 120000, 85},
        {50000, 51001, 2, 51001, 1},
        {50500, 52000, 2, 52000, 1},
        {50000, 51500, 2, 51499, 1},
        // A range of one band or less, or upside down, keeps no table.
        {50000, 51000, 0, 50500, -1},
        {50000, 50000, 0, 50000, -1},
        {60000, 50000, 0, 55000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " rpm " << c.rpm);
        CRpmBandTable t;
        t.SetRange(c.min, c.max);
        EXPECT_EQ(t.Count(), c.count);
        EXPECT_EQ(t.HasTable(), c.count > 0);
        // Without a table both limits read 0, whatever range was asked for.
        EXPECT_EQ(t.MinRpm(), c.count ? c.min : 0);
        EXPECT_EQ(t.MaxRpm(), c.count ? c.max : 0);
        EXPECT_EQ(t.BandOf(c.rpm), c.band);
    }
}

TEST(RpmBandTable, BandsHoldTheLastValuesOfTheirRange) {
    CRpmBandTable t;
    ASSERT_TRUE(t.SetRange(35000, 120000));
    EXPECT_TRUE(t.Add(35000, 480, 1500, 0.5f));
    EXPECT_TRUE(t.Add(35999, 490, 1550, 0.6f)); // same band, newer values
    EXPECT_FALSE(t.Add(35500, 490, 1550, 0.6f)) << "the same values change nothing";
    EXPECT_TRUE(t.Add(120000, 700, 9000, 14.0f)); // the last band's lower edge is max
    EXPECT_FALSE(t.Add(120001, 720, 9100, 14.5f)) << "beyond the last band";
    EXPECT_FALSE(t.Add(34999, 300, 100, 0.1f)) << "below the first band";
    EXPECT_EQ(t.Band(0).egt, 490);
    EXPECT_EQ(t.Band(0).pump_vol, 1550);
    EXPECT_FLOAT_EQ(t.Band(0).thrust, 0.6f);
    EXPECT_EQ(t.Band(85).egt, 700);
    // The bands between the two filled ones must still hold zero; the refused values must not have
    // landed in a neighbour.
    for (int i = 1; i < 85; ++i)
        EXPECT_EQ(t.Band(i).egt, 0) << i;
}

TEST(RpmBandTable, OnlyANewRangeDiscardsTheBands) {
    CRpmBandTable t;
    ASSERT_TRUE(t.Add(60000, 500, 2000, 1.0f));
    EXPECT_FALSE(t.SetRange(50000, 160000)) << "the current range changes nothing";
    // (60000 - 50000) / 1000 is band 10, and the repeated range must not have wiped it.
    EXPECT_EQ(t.Band(10).egt, 500);
    // A one-band range drops the table, which counts as a change; the (0, 0) below then finds no
    // table to drop.
    EXPECT_TRUE(t.SetRange(50000, 51000));
    EXPECT_FALSE(t.HasTable());
    EXPECT_FALSE(t.Add(50500, 500, 2000, 1.0f));
    EXPECT_FALSE(t.SetRange(0, 0)) << "no table already";
    EXPECT_TRUE(t.SetRange(50000, 160000));
    // Returning to the first range builds new bands, so the 500 stored earlier is gone.
    EXPECT_EQ(t.Band(10).egt, 0);
    EXPECT_FALSE(t.Add(0, 0, 0, 0)) << "the zeros of a missing controller land nowhere";
}

// Bands 0..4 empty, 5 and 6 with data, 7 empty, 8 with data: rows 5, 6, 7 (zeros) and 8.
TEST(RpmBandTable, FileBytesMatchTheFixture) {
    CRpmBandTable t;
    ASSERT_TRUE(t.Add(55000, 612, 4175, 2.5f));
    ASSERT_TRUE(t.Add(56999, 640, 4300, 3.25f));
    ASSERT_TRUE(t.Add(58500, 701, 5120, 7.126f));
    EXPECT_EQ(t.FileText(), ReadAll(DataDir() / "rmp_vs_data.csv"));
}

TEST(RpmBandTable, FileWithoutTemperaturesHasNoRows) {
    CRpmBandTable t;
    ASSERT_TRUE(t.SetRange(35000, 120000));
    // Pump and thrust alone make no row: a band counts from its exhaust temperature.
    ASSERT_TRUE(t.Add(40000, 0, 3000, 2.0f));
    const std::string header = "\xD7\xAA\xCB\xD9, \xCE\xC2\xB6\xC8, \xD3\xCD\xB1\xC3, \xCD\xC6\xC1\xA6\r\n";
    EXPECT_EQ(t.FileText(), "MIN RPM,35000\r\nMAX RPM,120000\r\n" + header);
    // A span of 1 rpm keeps no table, so the text is empty, without even the header.
    ASSERT_TRUE(t.SetRange(1, 2));
    EXPECT_EQ(t.FileText(), "");
}

class RpmBandFile : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name give each test its own folder; clearing it first removes
        // what an aborted run may have left.
        m_dir = fs::temp_directory_path() / ("jv-rpmband-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(RpmBandFile, SaveWritesTheBytesOrSaysWhyNot) {
    CRpmBandTable t;
    ASSERT_TRUE(t.Add(55000, 612, 4175, 2.5f));
    const fs::path target = m_dir / CRpmBandTable::kDefaultName;
    EXPECT_EQ(t.Save(target.string()), "");
    EXPECT_EQ(ReadAll(target), t.FileText());

    // A directory in the way, a missing folder: a reason naming the file, the target untouched.
    fs::create_directories(m_dir / "taken");
    for (const fs::path& bad : {m_dir / "taken", m_dir / "missing" / "x.csv"}) {
        const std::string reason = t.Save(bad.string());
        EXPECT_NE(reason.find(bad.string()), std::string::npos) << reason;
    }
    EXPECT_TRUE(fs::is_directory(m_dir / "taken"));

    // Dropping the table makes Save() return a reason, and it must not create an empty file
    // either.
    ASSERT_TRUE(t.SetRange(50000, 51000));
    const fs::path none = m_dir / "none.csv";
    EXPECT_FALSE(t.Save(none.string()).empty()) << "no table, no file";
    EXPECT_FALSE(fs::exists(none));
}

} // namespace
