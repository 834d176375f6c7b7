// The RPM-vs-data and pump pages against the virtual controller: the bands and samples of a
// simulated run, both saves, and the pump page's drive with its limits, ramps and stops.
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "DialogRig.h"
#include "UiFixture.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "ecu/ECUStatus.h"
#include "sim/VirtualECU.h"
#include "ui/ControlId.h"
#include "ui/DemoController.h"
#include "ui/JetvaneDlg.h"
#include "ui/LangControls.h"
#include "ui/controls/ColorFlag.h"
#include "ui/pages/DialogPump.h"
#include "ui/pages/DialogRpmTemp.h"
#include "ui/UiText.h"
#include "resources/AppLangTable.h"

namespace {

using PumpPage = CDialogPump;
using Values = std::vector<uint16_t>;

// The pump commands (output channel 11) the controller received since trace entry `since`,
// as its trace shows them: the values of each, in order.
std::vector<Values> PumpCommands(CVirtualECU& v, uint64_t since = 0) {
    std::vector<Values> out;
    for (const SSimTraceEntry& e : v.Trace().Since(since)) {
        if (!e.write || e.reg != 1 || e.bytes.size() < 4 || e.bytes[0] != 2 ||
            e.bytes[1] != CPumpDrive::kPumpChannel)
            continue;
        Values values;
        for (size_t i = 2; i + 1 < e.bytes.size(); i += 2)
            values.push_back(uint16_t(e.bytes[i] | e.bytes[i + 1] << 8));
        out.push_back(values);
    }
    return out;
}

Values Drive(int mv) {
    return {uint16_t(mv), CPumpDrive::kDriveValue2, 0, 0};
}
const Values kStop = {0};

template <typename T = QWidget> T* Find(const QWidget* page, int id) {
    return CControlId::Find<T>(page, id);
}
QString Caption(const QWidget* page, int id) {
    return CLangControls::GetCaption(Find(page, id));
}
void ClickArrow(const QWidget* page, int spinId, const char* which) {
    auto* arrow = Find(page, spinId)->findChild<QToolButton*>(which);
    ASSERT_NE(arrow, nullptr);
    arrow->click();
}

// A save target in a folder of its own, and what the page said.
struct SSaveProbe {
    QTemporaryDir dir;
    QString asked;    // the default name the page offered
    QStringList told; // messages shown
    QString path;     // what the chooser answers (empty = cancelled)
    void Attach(CPageFileSave& save) {
        save.SetChooser([this](QWidget*, const QString& name, const QString& filter) {
            asked = name + " | " + filter;
            return path;
        });
        save.SetNotifier([this](QWidget*, const QString& text) { told << text; });
    }
};

std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<cannot read>";
    return f.readAll().toStdString();
}

int FilledBands(const CRpmBandTable& t) {
    int n = 0;
    for (int i = 0; i < t.Count(); ++i)
        n += t.Band(i).egt != 0;
    return n;
}

bool HasColour(const QImage& image, const QRect& area, const QColor& colour) {
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

// The simulated engine's start and spool-up fill the bands between idle and the speed it
// reached, and the pump's samples; both pages draw them and both saves write their files.
TEST(PagesRun, AStartFillsTheBandsAndThePumpSamplesAndBothSavesWriteThem) {
    CWindowRig rig;
    CJetvaneDlg& dlg = rig.Dlg();
    auto* rpmPage = qobject_cast<CDialogRpmTemp*>(dlg.Page(2));
    auto* pumpPage = qobject_cast<PumpPage*>(dlg.Page(3));
    ASSERT_NE(rpmPage, nullptr);
    ASSERT_NE(pumpPage, nullptr);
    SSaveProbe rpmSave, pumpSave;
    rpmSave.Attach(rpmPage->FileSave());
    pumpSave.Attach(pumpPage->FileSave());
    ASSERT_TRUE(rig.WaitReady());

    // The range follows the controller's idle and maximum rpm settings.
    const SECUParams params = dlg.ECU().GetParams();
    const CRpmBandTable& bands = rpmPage->Bands();
    EXPECT_EQ(bands.MinRpm(), int(params.value[54]));
    EXPECT_EQ(bands.MaxRpm(), int(params.value[55]));
    EXPECT_EQ(bands.Count(), (bands.MaxRpm() - bands.MinRpm()) / 1000 + 1);
    // At rest there is nothing yet: the pump page says so and asks for no file.
    EXPECT_EQ(pumpPage->Samples().Count(), 0);
    pumpSave.path = pumpSave.dir.filePath("never.csv");
    EXPECT_FALSE(pumpPage->Save());
    EXPECT_EQ(pumpSave.told, QStringList{CUiText::Get(kTextNoData)});
    EXPECT_TRUE(pumpSave.asked.isEmpty());

    ASSERT_TRUE(rig.WaitRunning());
    uint32_t topRpm = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            topRpm = std::max(topRpm, dlg.ECU().GetStatus().engine_rpm);
            return FilledBands(bands) >= 4 && pumpPage->Samples().Count() >= 20;
        },
        60000))
        << FilledBands(bands) << " bands, " << pumpPage->Samples().Count() << " samples";
    for (int i = 0; i < bands.Count(); ++i) {
        const SRpmBand& b = bands.Band(i);
        if (b.egt == 0)
            continue;
        SCOPED_TRACE(testing::Message() << "band " << i);
        EXPECT_LE(bands.BandRpm(i), int(topRpm) + 1000) << "no band above the speed reached";
        EXPECT_GT(b.egt, 200);
        EXPECT_LT(b.egt, 1000);
        EXPECT_GT(b.pump_vol, 500) << "millivolts";
        EXPECT_GE(b.thrust, 0.0f);
    }
    // Samples in hundredths of a volt: the simulated pump turns at 0.9 rpm per millivolt. The
    // speed and the voltage come from status pages read a moment apart, so while the pump speeds
    // up a sample's speed may belong to a voltage of its neighbours: each speed is checked against
    // the voltages of the sample and the ones beside it. A unit off by ten is far outside.
    const CPumpSampleTable& samples = pumpPage->Samples();
    for (int i = 0; i < samples.Count(); ++i) {
        const SPumpSample& s = samples.At(i);
        ASSERT_GT(s.voltage, 0);
        EXPECT_LT(s.voltage, 1200);
        int low = s.voltage, high = s.voltage;
        for (int j : {i - 1, i + 1})
            if (j >= 0 && j < samples.Count()) {
                low = std::min(low, samples.At(j).voltage);
                high = std::max(high, samples.At(j).voltage);
            }
        EXPECT_GE(s.rpm, low * 9 - low * 9 / 10 - 20) << i << ": " << s.voltage;
        EXPECT_LE(s.rpm, high * 9 + high * 9 / 10 + 20) << i << ": " << s.voltage;
    }

    // Both pictures carry their curves once their tabs are shown.
    dlg.Tabs()->setCurrentIndex(2);
    ASSERT_TRUE(WaitUntil([&] {
        const auto& g = rpmPage->Geometry();
        return HasColour(rpmPage->Image(), QRect(QPoint(g.left, g.top), QPoint(g.right, g.bottom)),
                         QColor(255, 0, 0));
    })) << "the red temperature curve";
    dlg.Tabs()->setCurrentIndex(3);
    ASSERT_TRUE(WaitUntil([&] {
        const auto& g = pumpPage->Geometry();
        return HasColour(pumpPage->Image(), QRect(QPoint(g.right - 40, g.top), QPoint(g.right, g.bottom)),
                         QColor(118, 36, 255));
    })) << "the rpm curve ends at the right edge";

    // Saves: the default names and filters, the bytes of the tables, the pump page's message.
    rpmSave.path = rpmSave.dir.filePath("rmp_vs_data.csv");
    ASSERT_TRUE(rpmPage->Save());
    EXPECT_EQ(rpmSave.asked, "rmp_vs_data.csv | rmp_vs_data (*.csv)");
    const std::string rpmFile = ReadFile(rpmSave.path);
    EXPECT_EQ(rpmFile, bands.FileText());
    EXPECT_EQ(rpmFile.rfind("MIN RPM,35000\r\nMAX RPM,120000\r\n\xD7\xAA\xCB\xD9, ", 0), 0u) << rpmFile;
    EXPECT_TRUE(rpmSave.told.isEmpty()) << "no message on success";

    pumpSave.told.clear();
    pumpSave.path = pumpSave.dir.filePath("pump_rpm.csv");
    ASSERT_TRUE(pumpPage->Save());
    EXPECT_EQ(pumpSave.asked, "pump_rpm.csv | pump_rpm (*.csv)");
    const std::string pumpFile = ReadFile(pumpSave.path);
    const SPumpSample first = pumpPage->Samples().At(0);
    EXPECT_EQ(pumpFile.rfind(
                  QString::asprintf("%d,%d.%02d\r\n", first.rpm, first.voltage / 100, first.voltage % 100)
                      .toStdString(),
                  0),
              0u);
    EXPECT_EQ(std::count(pumpFile.begin(), pumpFile.end(), '\n'), pumpPage->Samples().Count());
    EXPECT_EQ(pumpSave.told, QStringList{CUiText::Get(kTextSaved)});

    // A target that cannot be written: the reason is shown, the old file stays.
    for (SSaveProbe* probe : {&rpmSave, &pumpSave}) {
        probe->told.clear();
        probe->path = probe->dir.filePath("missing/folder.csv");
    }
    EXPECT_FALSE(rpmPage->Save());
    EXPECT_FALSE(pumpPage->Save());
    ASSERT_EQ(rpmSave.told.size(), 1);
    ASSERT_EQ(pumpSave.told.size(), 1);
    EXPECT_TRUE(rpmSave.told[0].contains("missing/folder.csv")) << rpmSave.told[0].toStdString();
    EXPECT_TRUE(pumpSave.told[0].contains("missing/folder.csv")) << pumpSave.told[0].toStdString();
    EXPECT_EQ(ReadFile(rpmSave.dir.filePath("rmp_vs_data.csv")), rpmFile);
    // Cancelling the file dialog writes nothing and says nothing.
    pumpSave.told.clear();
    pumpSave.path.clear();
    EXPECT_FALSE(pumpPage->Save());
    EXPECT_TRUE(pumpSave.told.isEmpty());
}

// Where each curve of the RPM-vs-data chart lies: the temperature is not clipped at the top,
// the thrust is held to the full scale, the pump voltage to 12 V.
TEST(RpmChart, CurveHeightsAtTheEdgesOfTheirScales) {
    const CDialogRpmTemp::SGeometry g = CDialogRpmTemp::ComputeGeometry(960, 640);
    EXPECT_EQ(g.left, 176);
    EXPECT_EQ(g.top, 80);
    EXPECT_EQ(g.right, 900);
    EXPECT_EQ(g.bottom, 600);
    const double mid = (g.top + g.bottom) / 2.0;
    struct Case {
        const char* name;
        double y, expected;
    } cases[] = {
        {"EGT 250 on the bottom line", CDialogRpmTemp::EgtY(g, 250), 600},
        {"EGT 300 on the bottom line", CDialogRpmTemp::EgtY(g, 300), 600},
        {"EGT 750 half way", CDialogRpmTemp::EgtY(g, 750), mid},
        {"EGT 1300 above the top", CDialogRpmTemp::EgtY(g, 1300), 600 - 1000.0 * 520 / 900},
        {"thrust 10 of 20 half way", CDialogRpmTemp::ThrustY(g, 10, 20), mid},
        {"thrust 30 of 20 on the top line", CDialogRpmTemp::ThrustY(g, 30, 20), 80},
        {"pump 6 V half way", CDialogRpmTemp::PumpY(g, 6000), mid},
        {"pump 15 V on the top line", CDialogRpmTemp::PumpY(g, 15000), 80},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.y, c.expected) << c.name;
    EXPECT_LT(CDialogRpmTemp::EgtY(g, 1300), g.top);
}

// Both charts draw every curve their data has, in its colour, inside the plot; a thrust of
// 0.01 kg or less draws no thrust curve.
TEST(PageCharts, EachCurveOfTheDataIsDrawn) {
    EnsureApp();
    auto plotHas = [](const QImage& image, const auto& g, const QColor& colour) {
        return HasColour(image, QRect(QPoint(g.left + 1, g.top + 1), QPoint(g.right, g.bottom - 1)), colour);
    };
    for (float thrust : {5.0f, 0.01f}) {
        SCOPED_TRACE(thrust);
        CDialogRpmTemp page;
        EXPECT_EQ(page.FullScale(), CDialogRpmTemp::kStartFullScale) << "until a choice is made";
        page.resize(960, 640);
        page.show();
        // Bands 0, 10 and 20 of the start range 50000..160000.
        page.AddLiveValues(50500, 500, 4000, thrust);
        page.AddLiveValues(60500, 650, 6000, thrust * 2 > 0.02f ? thrust * 2 : thrust);
        page.AddLiveValues(70999, 800, 9000, thrust * 3 > 0.03f ? thrust * 3 : thrust);
        ASSERT_TRUE(WaitUntil([&] {
            return plotHas(page.Image(), page.Geometry(), QColor(255, 0, 0)) &&
                   plotHas(page.Image(), page.Geometry(), QColor(0, 255, 0));
        })) << "temperature and pump curves";
        Pump(100);
        EXPECT_EQ(plotHas(page.Image(), page.Geometry(), QColor(0, 0, 255)), thrust > 0.01f)
            << "thrust curve";
    }

    // Speed falling while the voltage rises: the two pump curves part and both show.
    PumpPage pump;
    pump.resize(960, 640);
    pump.show();
    for (int i = 0; i < 50; ++i)
        pump.AddPumpSample(1, uint32_t(5000 - 80 * i), uint32_t(1000 + 100 * i));
    ASSERT_EQ(pump.Samples().Count(), 50);
    EXPECT_TRUE(WaitUntil([&] {
        return plotHas(pump.Image(), pump.Geometry(), QColor(118, 36, 255)) &&
               plotHas(pump.Image(), pump.Geometry(), QColor(255, 161, 198));
    })) << "rpm and voltage curves";
}

// The pump page's drive on its own against a controller whose model time stands still, so that
// the pump test a command starts lasts as long as the test needs it.
class PumpDrive : public CAppTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(rig.WaitReady());
        page.SetECU(&rig.Ecu());
        page.ShowPumpControls();
    }
    QLineEdit* Edit() { return Find<QLineEdit>(&page, PumpPage::IdcVoltage); }
    QPushButton* Button(int id) { return Find<QPushButton>(&page, id); }
    void Type(const char* text) { Edit()->setText(QString::fromUtf8(text)); }
    std::vector<Values> Sent() { return PumpCommands(rig.Virtual(), mark); }
    void Mark() { mark = rig.Virtual().Trace().NextIndex(); }

    CDialogRig rig;
    PumpPage page;
    uint64_t mark = 0;
};

TEST_F(PumpDrive, StartSendsTheSetPointWithinItsLimitsAndStopSendsTheStop) {
    struct Case {
        const char* typed;
        std::vector<Values> sent; // on start
        const char* shown;
    } cases[] = {
        {"0.5", {Drive(500)}, "0.50"},
        {"0.05", {Drive(100)}, "0.10"},
        {"40", {Drive(32000)}, "32.00"},
        {"3.3", {Drive(3300)}, "3.30"},
        {"abc", {}, "abc"},
        {"0", {}, "0"},
    };
    EXPECT_TRUE(Find(&page, PumpPage::IdcStart)->isVisibleTo(&page)) << "shown after the unlock";
    EXPECT_EQ(Edit()->text(), "0.5");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(c.typed);
        Mark();
        Button(PumpPage::IdcStart)->click();
        EXPECT_TRUE(page.HasRunningActivity());
        EXPECT_EQ(Caption(&page, PumpPage::IdcStart), CUiText::Get(kTextPumpStop))
            << "also when nothing was sent";
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(Edit()->text(), c.shown);
        Button(PumpPage::IdcStart)->click();
        EXPECT_FALSE(page.HasRunningActivity());
        EXPECT_EQ(Caption(&page, PumpPage::IdcStart), CUiText::Get(kTextStart));
        std::vector<Values> all = c.sent;
        all.push_back(kStop);
        EXPECT_EQ(Sent(), all);
    }
    // Return in the edit applies what was typed, only while the pump runs.
    Type("1.234");
    Mark();
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_TRUE(Sent().empty());
    Button(PumpPage::IdcStart)->click();
    Type("2");
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(Sent(), (std::vector<Values>{Drive(1234), Drive(2000)}));
    EXPECT_EQ(Edit()->text(), "2.00");
    page.StopActivity();
    EXPECT_EQ(Sent().back(), kStop);
    Mark();
    page.StopActivity();
    EXPECT_TRUE(Sent().empty()) << "nothing left to stop";
}

TEST_F(PumpDrive, SpinButtonsAndRampsStayWithinTheTestMaximum) {
    ASSERT_TRUE(rig.Sim().ChangeParameter(CPumpDrive::kMaxTestVoltageParam, 0.6));
    ASSERT_TRUE(rig.WaitParameterRead());
    ASSERT_TRUE(WaitUntil([&] { return page.Drive().MaximumVolts() == 0.6; }));

    // The ramps need a running drive.
    Button(PumpPage::IdcAutoUp)->click();
    EXPECT_EQ(Caption(&page, PumpPage::IdcAutoUp), "AU");
    EXPECT_FALSE(page.Drive().IsAutoUp());
    // Steps while stopped change the set point and send nothing.
    Mark();
    ClickArrow(&page, PumpPage::IdcSpinCoarse, "up");
    EXPECT_EQ(Edit()->text(), "0.60");
    ClickArrow(&page, PumpPage::IdcSpinCoarse, "up");
    EXPECT_EQ(Edit()->text(), "0.60") << "held at the test maximum";
    ClickArrow(&page, PumpPage::IdcSpinFine, "down");
    EXPECT_EQ(Edit()->text(), "0.59");
    Type("0.25");
    ClickArrow(&page, PumpPage::IdcSpinCoarse, "down");
    EXPECT_EQ(Edit()->text(), "0.20") << "never below 0.2 V";
    EXPECT_TRUE(Sent().empty());

    Type("0.55");
    Button(PumpPage::IdcStart)->click();
    Button(PumpPage::IdcAutoUp)->click();
    EXPECT_EQ(Caption(&page, PumpPage::IdcAutoUp), "C");
    EXPECT_FALSE(Button(PumpPage::IdcAutoDown)->isEnabled()) << "one ramp at a time";
    // 0.01 V per tick up to the maximum, then held there.
    ASSERT_TRUE(WaitUntil([&] { return Sent().size() >= 9; }));
    std::vector<Values> sent = Sent();
    std::vector<Values> want = {Drive(550), Drive(560), Drive(570), Drive(580), Drive(590), Drive(600)};
    ASSERT_GE(sent.size(), want.size());
    EXPECT_EQ(std::vector<Values>(sent.begin(), sent.begin() + 6), want);
    for (size_t i = 6; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], Drive(600)) << i;
    EXPECT_EQ(Edit()->text(), "0.60");

    Button(PumpPage::IdcAutoUp)->click();
    EXPECT_EQ(Caption(&page, PumpPage::IdcAutoUp), "AU");
    EXPECT_TRUE(Button(PumpPage::IdcAutoDown)->isEnabled());
    Type("0.23");
    Mark();
    Button(PumpPage::IdcAutoDown)->click();
    EXPECT_FALSE(Button(PumpPage::IdcAutoUp)->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return Sent().size() >= 5; }));
    sent = Sent();
    want = {Drive(220), Drive(210), Drive(200), Drive(200)};
    EXPECT_EQ(std::vector<Values>(sent.begin(), sent.begin() + 4), want);

    // A spin step while the pump runs is applied at once.
    Button(PumpPage::IdcAutoDown)->click();
    Mark();
    ClickArrow(&page, PumpPage::IdcSpinFine, "up");
    EXPECT_EQ(Sent(), std::vector<Values>{Drive(210)});

    // Stop ends the ramps too and gives the buttons their captions back.
    Button(PumpPage::IdcAutoUp)->click();
    Button(PumpPage::IdcStart)->click();
    EXPECT_FALSE(page.Drive().IsAutoUp());
    EXPECT_EQ(Caption(&page, PumpPage::IdcAutoUp), "AU");
    EXPECT_TRUE(Button(PumpPage::IdcAutoDown)->isEnabled());
    Mark();
    Pump(3 * CPumpDrive::kRampPeriodMs);
    EXPECT_TRUE(Sent().empty()) << "no ramp after the stop";
}

// The main window stops a running drive when the pump tab is left, when the controller is lost
// and when the program quits; nothing is driven again afterwards.
TEST(PumpDriveStops, LeavingTheTabLosingTheControllerAndQuitting) {
    enum class EWay { LeaveTab, ControllerLost, Quit };
    struct Case {
        const char* name;
        EWay way;
        bool stopSent; // a lost controller cannot hear it
    } cases[] = {
        {"leave the tab", EWay::LeaveTab, true},
        {"controller lost", EWay::ControllerLost, false},
        {"quit", EWay::Quit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SSimECUOptions sim = CWindowRig::DefaultSim();
        sim.time_scale = 0.1; // a pump test started here lasts longer than the case
        CWindowRig rig(sim);
        CJetvaneDlg& dlg = rig.Dlg();
        ASSERT_TRUE(rig.WaitReady());
        ASSERT_TRUE(dlg.UnlockEngineering());
        auto* page = qobject_cast<PumpPage*>(dlg.Page(3));
        ASSERT_NE(page, nullptr);
        dlg.Tabs()->setCurrentIndex(3);
        CVirtualECU& vecu = rig.Demo().Virtual();
        const uint64_t mark = vecu.Trace().NextIndex();
        Find<QPushButton>(page, PumpPage::IdcStart)->click();
        Find<QPushButton>(page, PumpPage::IdcAutoUp)->click();
        ASSERT_TRUE(dlg.HasPageActivity());
        ASSERT_TRUE(WaitUntil([&] { return PumpCommands(vecu, mark).size() >= 2; }));

        switch (c.way) {
        case EWay::LeaveTab:
            dlg.Tabs()->setCurrentIndex(0);
            break;
        case EWay::ControllerLost: {
            SSimFaultOptions silent;
            silent.dropPercent = 100;
            vecu.SetFaults(silent);
            auto* flag = qobject_cast<CColorFlag*>(dlg.Control(CJetvaneDlg::IdcDeviceFlag));
            ASSERT_TRUE(WaitUntil([&] { return flag->GetColor() == QColor(255, 0, 0); }, 30000));
            break;
        }
        case EWay::Quit: {
            // A running drive makes the close ask first; yes stops it.
            QStringList asked;
            dlg.SetCloseQuestion([&](QWidget*, const QString& text) {
                asked << text;
                return true;
            });
            EXPECT_TRUE(dlg.close());
            ASSERT_EQ(asked.size(), 1);
            EXPECT_TRUE(asked[0].contains("Pump drive") || asked[0].contains(QString::fromUtf8("油泵驱动")))
                << asked[0].toStdString();
            break;
        }
        }
        EXPECT_FALSE(page->HasRunningActivity());
        EXPECT_FALSE(dlg.HasPageActivity());
        EXPECT_FALSE(page->Drive().IsAutoUp());
        EXPECT_EQ(Caption(page, PumpPage::IdcStart), CUiText::Get(kTextStart));
        EXPECT_EQ(Caption(page, PumpPage::IdcAutoUp), "AU");
        std::vector<Values> sent = PumpCommands(vecu, mark);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back() == kStop, c.stopSent);
        for (size_t i = 0; i + 1 < sent.size(); ++i)
            EXPECT_EQ(sent[i].size(), 4u) << "drive commands only, until the stop";

        if (c.way == EWay::ControllerLost) {
            // Back again: the drive stays off.
            vecu.SetFaults(SSimFaultOptions{});
            ASSERT_TRUE(rig.WaitReady(30000));
        }
        if (c.way != EWay::Quit) {
            const uint64_t after = vecu.Trace().NextIndex();
            Pump(3 * CPumpDrive::kRampPeriodMs);
            EXPECT_TRUE(PumpCommands(vecu, after).empty());
        }
    }
}

} // namespace
