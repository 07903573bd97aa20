// The car profile (车型) of a port: chosen from the window menu, remembered for that port across
// starts, refused whole when it cannot be read, and driving the route preview: its distances
// and totals (the same as korvala-send's on that car) and how far off its end may be.
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <cmath>
#include <cstdlib>

#include "console/overview.h"
#include "console/overviewmodel.h"
#include "console/routepreview.h"
#include "console_support.h"
#include "link/portsettings.h"
#include "res/resource.h"
#include "route/spread.h"

namespace {

struct Step {
    std::uint16_t code;
    std::uint16_t durationMs;
};

// 400 mm/s after a lag of 100 ms straight ahead: 前 for 2600 ms drives 1.0 m.
QByteArray SlowCar(const char* name, const char* spreads = "")
{
    QByteArray text = QByteArray("车型 ") + name + "\n";
    for (const char* straight : {"前", "后"})
        text += QByteArray(straight) + " 速度 400 毫米每秒" + spreads + " 延迟 100 毫秒\n";
    for (const char* turn : {"左", "右"})
        text += QByteArray(turn) + " 转速 90 度每秒 延迟 100 毫秒\n";
    for (const char* diagonal : {"左前", "右前", "左后", "右后"})
        text += QByteArray(diagonal) + " 速度 300 毫米每秒 转速 40 度每秒 延迟 100 毫秒\n";
    return text;
}

class CarProfileTest : public ConsoleTest {
protected:
    // 车型… by its key; `file` is chosen in the file dialog, when one opens.
    void ChooseCar(const QString& file = {})
    {
        if (!file.isEmpty())
            m_files->Choose(file);
        Console().activateWindow();
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(Console().focusWidget(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    }
    CRoutePreview* OpenPreview()
    {
        Console().activateWindow();
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(Console().focusWidget(), Qt::Key_R, Qt::ControlModifier);
        return Console().RoutePreview();
    }
    // The working group: 前 for `ms`.
    void ComposeForward(const char* ms)
    {
        Compose(IDC_DIR_FORWARD, QString::fromLatin1(ms));
        Press(IDC_ADD_TO_GROUP);
    }
};

TEST_F(CarProfileTest, ACarChosenForAPortDrivesThePreviewAndIsThatPortsAfterARestart)
{
    CarOnCom1 car;
    ChoosePort1();
    WriteFile(QStringLiteral("慢车.txt"), SlowCar("慢车"));
    ChooseCar(QStringLiteral("慢车.txt"));
    ASSERT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
    EXPECT_EQ(Console().Car().name, "慢车");
    EXPECT_TRUE(Console().windowTitle().endsWith(U("车型：慢车"))) << Console().windowTitle().toStdString();

    ComposeForward("2600");
    CRoutePreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_NEAR(preview->GetRoute().DistanceMm(), 1000.0, 0.01);
    EXPECT_NEAR(preview->GetRoute().GetPose().y, 1000.0, 0.01);
    EXPECT_NEAR(preview->GetRoute().GetPose().x, 0.0, 0.01);
    EXPECT_EQ(preview->Totals(), U("按车型“慢车”：总时间 2.6 秒，距离 1.00 米"));
    EXPECT_EQ(preview->GroupFigures(),
              QStringList{U("1：2.6 秒，1.00 米，停在 (0.0, 100.0) 厘米，朝向 90.0 度")});

    // The next start chooses COM1 again, and with it its car.
    const QString file = Console().CarFile();
    OpenConsole();
    EXPECT_EQ(Console().CarFile(), file);
    EXPECT_EQ(Console().Car().name, "慢车");
    EXPECT_TRUE(Console().windowTitle().endsWith(U("车型：慢车")));

    // A car whose file went away since is the built-in one, and the run line says so.
    ASSERT_TRUE(QFile::remove(file));
    OpenConsole();
    EXPECT_TRUE(Console().CarFile().isEmpty());
    EXPECT_EQ(Console().Car(), profile::BuiltIn());
    EXPECT_TRUE(Text(IDC_RUN_STATUS).startsWith(U("车型文件读不出"))) << Text(IDC_RUN_STATUS).toStdString();
}

TEST_F(CarProfileTest, AProfileThatCannotBeReadIsRefusedWithItsLineAndTheCarBeforeStays)
{
    CarOnCom1 car;
    ChoosePort1();
    WriteFile(QStringLiteral("慢车.txt"), SlowCar("慢车"));
    ChooseCar(QStringLiteral("慢车.txt"));
    WriteFile(QStringLiteral("坏.txt"), "车型 坏\n前 速度 -5 毫米每秒\n");
    ChooseCar(QStringLiteral("坏.txt"));
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("第 2 行第 6 列"))) << m_messages->Texts()[0].toStdString();
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("仍按“慢车”计算")));
    EXPECT_EQ(Console().Car().name, "慢车");
    // Nor is it remembered for the port.
    OpenConsole();
    EXPECT_EQ(Console().Car().name, "慢车");
}

TEST_F(CarProfileTest, WithoutAPortNoCarIsChosen)
{
    // The car goes with a port: without one, no file is asked for.
    ChooseCar();
    EXPECT_TRUE(m_files->Requests().empty());
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("请先在串口列表中选择")));
    EXPECT_EQ(Console().Car(), profile::BuiltIn());
}

// The end's error: unknown for the built-in car, and growing with the profile's spread.
TEST_F(CarProfileTest, ThePreviewSaysHowFarOffTheEndMayBe)
{
    ComposeForward("2600");
    CRoutePreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->ErrorText().contains(U("误差未知"))) << preview->ErrorText().toStdString();
    EXPECT_EQ(preview->findChild<QLabel*>(QStringLiteral("error"))->text(), preview->ErrorText());
    EXPECT_TRUE(preview->GetRoute().Band().Empty());

    // 2.5 s at a speed off by ±20 or ±40 mm/s: ±5 or ±10 cm, one standard deviation; the ellipse
    // that holds 95 ends in 100 reaches 2.45 times as far.
    const struct {
        const char* spread;
        const char* says;
    } rows[] = {{" ±20", "终点误差约 ±12 厘米"}, {" ±40", "终点误差约 ±24 厘米"}};
    for (const auto& row : rows) {
        profile::CarProfile car;
        std::string error;
        const QString file = QStringLiteral("误差%1.txt").arg(QString::fromUtf8(row.spread).trimmed());
        WriteFile(file, SlowCar("有误差", row.spread));
        ASSERT_TRUE(profile::ReadProfileFile(QFile::encodeName(file).toStdString(), &car, &error)) << error;
        // Every direction needs a spread for the band; the turns are given none here.
        for (profile::DirectionFigures& d : car.directions) {
            d.speedMmPerS.spread = d.speedMmPerS.spread.value_or(0.0);
            d.turnDegPerS.spread = 0.0;
            d.lagMs.spread = 0.0;
        }
        ASSERT_TRUE(car.SpreadKnown());
        preview->SetCar(car);
        EXPECT_EQ(preview->ErrorText(), U(row.says)) << row.spread;
        // The band drawn ends at the car's end, as wide as the error said.
        const route::ErrorBand& band = preview->GetRoute().Band();
        ASSERT_FALSE(band.Empty());
        EXPECT_NEAR(band.end.y, 1000.0, 0.01);
        EXPECT_NEAR(band.radiiMm.back(), std::atof(row.spread + 3) * 2.5 * route::kBandSigmas, 0.01)
            << row.spread;
        EXPECT_EQ(preview->findChild<QLabel*>(QStringLiteral("error"))->text(), U(row.says));
    }
}

#ifdef KORVALA_SEND_EXE
// What the preview totals for a program on a car is what korvala-send --dry-run --car says.
TEST_F(CarProfileTest, ThePreviewsTotalsAreKorvalaSendsOnTheSameCar)
{
    CarOnCom1 car;
    ChoosePort1();
    WriteFile(QStringLiteral("慢车.txt"), SlowCar("慢车"));
    ChooseCar(QStringLiteral("慢车.txt"));
    // 一米: 前 2600 ms (1.0 m), then 左 1100 ms and 前 1350 ms (0.5 m); 回来: 后 1350 ms.
    const std::pair<const char*, std::vector<Step>> planned[] = {{"一米", {{1, 2600}, {4, 1100}, {1, 1350}}},
                                                                 {"回来", {{2, 1350}}}};
    std::vector<GroupRecord> groups;
    for (const auto& [name, steps] : planned) {
        GroupRecord group = GroupImage(U(name), {});
        group.header.count = static_cast<std::uint32_t>(steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            group.slots[i].code = steps[i].code;
            group.slots[i].durationMs = steps[i].durationMs;
        }
        groups.push_back(group);
    }
    WriteFile(QStringLiteral("一米.rmc"), ProgramBytes(U("一米"), groups));
    m_files->Choose(QStringLiteral("一米.rmc"));
    Press(IDC_LOAD_PROGRAM);
    CRoutePreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);

    QProcess send;
    send.start(QStringLiteral(KORVALA_SEND_EXE), {QStringLiteral("--dry-run"), QStringLiteral("--car"),
                                                  QStringLiteral("慢车.txt"), QStringLiteral("一米.rmc")});
    ASSERT_TRUE(send.waitForFinished(20000));
    const QString out = QString::fromUtf8(send.readAllStandardOutput());
    ASSERT_EQ(send.exitCode(), 0) << out.toStdString() << send.readAllStandardError().toStdString();
    EXPECT_TRUE(out.endsWith(preview->Totals() + QLatin1Char('\n')))
        << out.toStdString() << " / " << preview->Totals().toStdString();
    EXPECT_TRUE(preview->Totals().contains(U("距离 2.00 米"))) << preview->Totals().toStdString();

    // Each group's own share, and where it leaves the car: 左 1100 ms turns 90° after its lag.
    EXPECT_EQ(preview->GroupFigures(),
              (QStringList{U("1 一米：5.0 秒，1.50 米，停在 (-50.0, 100.0) 厘米，朝向 180.0 度"),
                           U("2 回来：1.4 秒，0.50 米，停在 (0.0, 100.0) 厘米，朝向 180.0 度")}));

    // During a run the car is shown where this car would be: at 一米's end once it is answered
    // (the built-in car would be at about (-67, 119) cm).
    ProgramRecord run{};
    run.header.count = static_cast<std::uint32_t>(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        run.slots[i] = groups[i];
    preview->OnRunStarted(run);
    preview->OnGroupSent(0);
    preview->OnAcknowledged(0);
    EXPECT_NEAR(preview->EstimatedPose().x, -500.0, 0.01);
    EXPECT_NEAR(preview->EstimatedPose().y, 1000.0, 0.01);
    preview->OnRunEnded(RunEnd::Completed);

    // The overview gives the durations as distances on the same car, and follows a change of it.
    QTest::keyClick(Console().focusWidget(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_NE(Console().Overview(), nullptr);
    COverviewModel* model = Console().Overview()->ProgramTree()->Model();
    const QModelIndex first = model->GroupIndex(0);
    const auto tip = [model](const QModelIndex& at) { return model->data(at, Qt::ToolTipRole).toString(); };
    EXPECT_EQ(tip(first.siblingAtColumn(COverviewModel::TimeColumn)),
              U("按车型“慢车”：行驶 150.0 厘米，转过 90.0 度"));
    EXPECT_EQ(tip(model->index(0, COverviewModel::CountColumn, first)),
              U("按车型“慢车”：行驶 100.0 厘米，转过 0.0 度"));
    EXPECT_EQ(tip(model->index(1, COverviewModel::CountColumn, first)),
              U("按车型“慢车”：行驶 0.0 厘米，转过 90.0 度"));
    WriteFile(QStringLiteral("快车.txt"), SlowCar("快车").replace("400", "800"));
    ChooseCar(QStringLiteral("快车.txt"));
    EXPECT_EQ(tip(model->index(0, COverviewModel::CountColumn, first)),
              U("按车型“快车”：行驶 200.0 厘米，转过 0.0 度"));
    EXPECT_TRUE(preview->Totals().startsWith(U("按车型“快车”："))) << preview->Totals().toStdString();
}
#endif

}  // namespace
