// The 标定 window from the console's window menu, by its keys: with the test playing the car
// on a pseudo-terminal (the run's time on a fake clock), the walk sends each run only on the
// operator's go, the figures typed become the fits shown, a run can be left out or repeated,
// the profile saved reads back, figures the reader refuses are not saved, the square's legs
// follow the fit and its offsets correct the turn rates, and closing or the stop key stops
// the car. Then the whole calibration against the virtual car driving a hidden profile, its
// ruler read as the tape measure, and a 1 m square program on the figures it gave.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest/QTest>

#include <cmath>
#include <numbers>

#include "console/calibrationwindow.h"
#include "console/carchoice.h"
#include "console/routepreview.h"
#include "console_support.h"
#include "profile/carprofile.h"
#include "res/resource.h"
#include "script/directions.h"
#include "tests/support/virtualcar.h"

namespace {

using Kind = CCalibrationWindow::Kind;

// The car the pseudo-terminal tests measure, exactly (its ruler has no spread): what a tape
// measure would read after each run.
struct TrueCar {
    double speed;  // mm/s (or °/s for a turn in place)
    double turn;   // an arc's °/s
    double lagMs;
};
TrueCar TruthOf(std::uint16_t code)
{
    switch (code) {
    case direction::kForward:
        return {400, 0, 100};
    case direction::kBackward:
        return {350, 0, 120};
    case direction::kLeft:
        return {100, 0, 60};
    case direction::kRight:
        return {85, 0, 60};
    default:
        return {300, 40, code & direction::kForward ? 100.0 : 120.0};
    }
}
// The measurement of `run` on the true car: centimetres, degrees, or an arc's degrees and chord.
std::pair<QString, QString> Measure(const CCalibrationWindow::CalibrationRun& run)
{
    const TrueCar car = TruthOf(run.code);
    const double seconds = (run.ms - car.lagMs) / 1000.0;
    if (run.kind != Kind::Arc)
        return {QString::number(car.speed * seconds / (run.kind == Kind::Straight ? 10.0 : 1.0), 'f', 3), {}};
    const double turn = car.turn * seconds;
    const double radius = car.speed * seconds / (turn * std::numbers::pi / 180.0);
    const double chordCm = 2 * radius * std::sin(turn * std::numbers::pi / 360.0) / 10.0;
    return {QString::number(turn, 'f', 3), QString::number(chordCm, 'f', 3)};
}

class CalibrationTest : public OnFakeClock<ConsoleCarTest> {
protected:
    // Ctrl+K on the console, as the operator types it.
    CCalibrationWindow* Open()
    {
        Console().activateWindow();
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(Console().focusWidget(), Qt::Key_K, Qt::ControlModifier);
        CCalibrationWindow* window = Console().Calibration();
        EXPECT_NE(window, nullptr);
        return window;
    }
    QLineEdit* Field(const char* name) { return Console().Calibration()->findChild<QLineEdit*>(name); }
    // Return in the measurement field: the go while nothing is awaited.
    void ReturnKey() { QTest::keyClick(Field("measured"), Qt::Key_Return); }
    // Types the measurement (an arc's chord, or a square's left offset, in the second field)
    // and Return.
    void TypeMeasured(const QString& first, const QString& second = {})
    {
        Field("measured")->clear();
        Field("chord")->clear();
        TypeText(Field("measured"), first);
        if (!second.isEmpty())
            TypeText(Field("chord"), second);
        ReturnKey();
    }
    // The same, within the square, where the next leg follows.
    void CarAnswersLeg(std::uint16_t ms)
    {
        m_clock->Advance(ms + 8);
        m_car->Send(kAck);
    }
    // The car carries out the frame it was sent and answers.
    void CarAnswers(std::uint16_t ms)
    {
        CarAnswersLeg(ms);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Console().Calibration()->Moving(); }));
    }
    // Runs `count` runs of the walk from the current one, measured on the true car unless
    // `typed` says otherwise for a run's index.
    void Walk(int count, const std::function<std::optional<QString>(int)>& typed = nullptr)
    {
        CCalibrationWindow& w = *Console().Calibration();
        for (int n = 0; n < count; ++n) {
            const int i = w.Current();
            ASSERT_GE(i, 0);
            const CCalibrationWindow::CalibrationRun run = w.Runs()[i];
            EXPECT_TRUE(m_car->TakeAll().isEmpty()) << "nothing goes out before the go, run " << i;
            ReturnKey();
            EXPECT_EQ(m_car->Take(10), FrameOf({{run.code, run.ms}})) << "run " << i;
            CarAnswers(run.ms);
            const std::optional<QString> own = typed ? typed(i) : std::nullopt;
            const auto [first, second] = Measure(run);
            TypeMeasured(own.value_or(first), second);
            EXPECT_EQ(w.Runs()[i].measured.has_value(), true) << "run " << i;
        }
    }
    QStringList FolderFiles() const { return QDir(m_folder->Path()).entryList(QDir::Files); }
    // 车型… (Ctrl+Shift+M) on the console, `file` chosen in its file dialog: the port's car.
    void ChooseCar(const QString& file)
    {
        m_files->Choose(file);
        Console().activateWindow();
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(Console().focusWidget(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(Console().CarFile(), QFileInfo(file).absoluteFilePath())
            << m_messages->Texts().join('\n').toStdString();
    }
    // Saves the window's profile under `name` as the file `file`.
    void SaveAs(const QString& name, const QString& file)
    {
        CCalibrationWindow& w = *Console().Calibration();
        w.findChildren<QLineEdit*>().last()->setText(name);
        m_files->Choose(m_folder->Path(file));
        ASSERT_TRUE(w.Save()) << m_messages->Texts().join('\n').toStdString();
    }
};

// A car measured before, unlike the true car in every direction: 前 500 mm/s without a lag, so
// that 前 for 2600 ms drives 1.3 m on it and 1.0 m on the true car.
constexpr char kMeasuredBefore[] =
    "车型 旧车\n"
    "前 速度 500 毫米每秒  延迟 0 毫秒\n"
    "后 速度 333 毫米每秒  延迟 140 毫秒\n"
    "左 转速 111 度每秒  延迟 70 毫秒\n"
    "右 转速 77 度每秒  延迟 50 毫秒\n"
    "左前 速度 310 毫米每秒  转速 42 度每秒  延迟 90 毫秒\n"
    "右前 速度 330 毫米每秒  转速 47 度每秒  延迟 90 毫秒\n"
    "左后 速度 280 毫米每秒  转速 36 度每秒  延迟 130 毫秒\n"
    "右后 速度 265 毫米每秒  转速 39 度每秒  延迟 130 毫秒\n";

TEST_F(CalibrationTest, ItStartsFromThePortsCarAndWhatItSavesBecomesThatPortsCar)
{
    ChoosePort1();
    WriteFile(m_folder->Path(QStringLiteral("旧车.txt")), QByteArray(kMeasuredBefore));
    ChooseCar(m_folder->Path(QStringLiteral("旧车.txt")));
    const profile::CarProfile before = Console().Car();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    // Nothing measured yet: the port's car, under its own name.
    EXPECT_EQ(w->Profile(), before);
    EXPECT_TRUE(w->StartText().startsWith(QStringLiteral(
        "未量的方向沿用车型“旧车”的数字：前 500.0 毫米每秒，延迟 0.0 毫秒；后 333.0 毫米每秒")))
        << w->StartText().toStdString();
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("start"))->text(), w->StartText());

    // 前 measured again, the rest kept.
    Walk(6);
    EXPECT_FALSE(w->StartText().contains(QStringLiteral("前 500.0"))) << w->StartText().toStdString();
    EXPECT_TRUE(w->StartText().contains(QStringLiteral("后 333.0 毫米每秒，延迟 140.0 毫秒")));
    SaveAs(QStringLiteral("旧车二号"), QStringLiteral("旧车二号.txt"));

    // The file saved is the port's car at once: the title, and the preview by its figures.
    const QString saved = m_folder->Path(QStringLiteral("旧车二号.txt"));
    EXPECT_EQ(Console().CarFile(), QFileInfo(saved).absoluteFilePath());
    EXPECT_TRUE(Console().windowTitle().endsWith(QStringLiteral("车型：旧车二号")))
        << Console().windowTitle().toStdString();
    const profile::DirectionFigures& ahead = *Console().Car().Find(direction::kForward);
    EXPECT_NEAR(ahead.speedMmPerS.value, 400.0, 0.01);
    EXPECT_NEAR(ahead.lagMs.value, 100.0, 0.01);
    EXPECT_EQ(*Console().Car().Find(direction::kBackward), *before.Find(direction::kBackward));
    Compose(IDC_DIR_FORWARD, QStringLiteral("2600"));
    Press(IDC_ADD_TO_GROUP);
    Console().activateWindow();
    QApplication::setActiveWindow(&Console());
    QTest::keyClick(Console().focusWidget(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_NE(Console().RoutePreview(), nullptr);
    EXPECT_NEAR(Console().RoutePreview()->GetRoute().DistanceMm(), 1000.0, 0.01);

    // And the port's at the next start.
    OpenConsole();
    EXPECT_EQ(Console().CarFile(), QFileInfo(saved).absoluteFilePath());
    EXPECT_EQ(Console().Car().name, "旧车二号");
}

TEST_F(CalibrationTest, TheStartFollowsThePortsCarUntilARunIsMeasured)
{
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    // No car chosen for the port: the built-in car, and a name of the operator's own to give.
    EXPECT_EQ(w->Start(), profile::BuiltIn());
    EXPECT_EQ(w->findChildren<QLineEdit*>().last()->text(), QStringLiteral("我的小车"));
    EXPECT_TRUE(w->StartText().startsWith(QStringLiteral("未量的方向沿用车型“内置车型”的数字")))
        << w->StartText().toStdString();

    WriteFile(m_folder->Path(QStringLiteral("旧车.txt")), QByteArray(kMeasuredBefore));
    ChooseCar(m_folder->Path(QStringLiteral("旧车.txt")));
    EXPECT_EQ(w->Start(), Console().Car());
    EXPECT_EQ(w->findChildren<QLineEdit*>().last()->text(), QStringLiteral("旧车"));

    // Once a run is measured the calibration keeps the car it started from.
    Walk(1);
    QByteArray other(kMeasuredBefore);
    other.replace("旧车", "别的车");
    WriteFile(m_folder->Path(QStringLiteral("别的车.txt")), other);
    ChooseCar(m_folder->Path(QStringLiteral("别的车.txt")));
    EXPECT_EQ(w->Start().name, "旧车");
    EXPECT_EQ(w->Profile().name, "旧车");
}

TEST_F(CalibrationTest, TheCarSavedIsThatOfThePortItMeasuredNotOfOneChosenSince)
{
    PtyPeer second(true);
    struct Com2 {
        explicit Com2(const std::string& path) { ::setenv("KORVALA_COM2", path.c_str(), 1); }
        ~Com2() { ::unsetenv("KORVALA_COM2"); }
    } com2(second.Path());
    ChoosePort1();
    const QString measuredDevice = QString::fromStdString(m_car->Path());
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Walk(1);
    // COM2 chosen after the run, before saving.
    auto* ports = qobject_cast<QComboBox*>(Item(IDC_PORT_LIST));
    ports->setFocus();
    QTest::keyClick(ports, Qt::Key_Down);
    ASSERT_EQ(ports->currentText(), QStringLiteral(" COM2"));
    SaveAs(QStringLiteral("一号口的车"), QStringLiteral("一号口的车.txt"));
    const QString saved = QFileInfo(m_folder->Path(QStringLiteral("一号口的车.txt"))).absoluteFilePath();
    EXPECT_EQ(RememberedCarFile(measuredDevice), saved);
    EXPECT_TRUE(RememberedCarFile(QString::fromStdString(second.Path())).isEmpty());
    EXPECT_EQ(Console().Car(), profile::BuiltIn());
    EXPECT_TRUE(Console().CarFile().isEmpty());

    // COM1 again: its car is the one saved.
    QTest::keyClick(ports, Qt::Key_Up);
    ASSERT_EQ(ports->currentText(), QStringLiteral(" COM1"));
    EXPECT_EQ(Console().CarFile(), saved);
    EXPECT_EQ(Console().Car().name, "一号口的车");
}

TEST_F(CalibrationTest, TheWalkSendsEachRunOnTheGoAndTheFitsComeFromWhatWasTyped)
{
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("标定"));
    EXPECT_TRUE(
        w->Instruction().contains(QStringLiteral("第 1 次（共 36 次）：前 1500 毫秒。在地上车头处做记号")))
        << w->Instruction().toStdString();

    Walk(static_cast<int>(w->Runs().size()));
    EXPECT_EQ(w->Current(), -1);
    EXPECT_EQ(w->Table()->item(0, 2)->text(), QStringLiteral("56.0 厘米"));
    const QStringList fits = w->FitText().split('\n');
    ASSERT_EQ(fits.size(), 8) << w->FitText().toStdString();
    EXPECT_EQ(fits[0], QStringLiteral("前：速度 400.0 毫米每秒 ±0.0，延迟 100.0 毫秒 ±0.0"));
    EXPECT_EQ(fits[3], QStringLiteral("右：转速 85.0 度每秒 ±0.0，延迟 60.0 毫秒 ±0.0"));

    const profile::CarProfile car = w->Profile();
    for (const profile::DirectionFigures& d : car.directions) {
        const TrueCar truth = TruthOf(d.code);
        const bool inPlace = d.code == direction::kLeft || d.code == direction::kRight;
        EXPECT_NEAR(inPlace ? d.turnDegPerS.value : d.speedMmPerS.value, truth.speed, 0.01) << d.code;
        EXPECT_NEAR(d.turnDegPerS.value, inPlace ? truth.speed : truth.turn, 0.01) << d.code;
        EXPECT_NEAR(d.lagMs.value, truth.lagMs, 0.01) << d.code;
    }

    // Saved: a UTF-8 file that reads back to the figures shown, under the name typed.
    w->findChildren<QLineEdit*>().last()->setText(QStringLiteral("红色小车"));
    m_files->Choose(m_folder->Path(QStringLiteral("红色小车.txt")));
    ASSERT_TRUE(w->Save());
    profile::CarProfile back;
    std::string error;
    ASSERT_TRUE(profile::ReadProfileFile(
        QFile::encodeName(m_folder->Path(QStringLiteral("红色小车.txt"))).toStdString(), &back, &error))
        << error;
    EXPECT_EQ(back.name, "红色小车");
    for (std::size_t i = 0; i < back.directions.size(); ++i) {
        EXPECT_NEAR(back.directions[i].speedMmPerS.value, car.directions[i].speedMmPerS.value, 0.001);
        EXPECT_NEAR(back.directions[i].turnDegPerS.value, car.directions[i].turnDegPerS.value, 0.001);
        EXPECT_NEAR(back.directions[i].lagMs.value, car.directions[i].lagMs.value, 0.001);
    }
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
}

// The window opens with the keyboard in 量得, and says to press Space: there Space is the go, not
// a space typed; while the measurement is awaited it neither types nor sends anything.
TEST_F(CalibrationTest, SpaceInTheMeasurementFieldIsTheGo)
{
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Instruction().contains(QStringLiteral("空格")));
    QTest::keyClick(Field("measured"), Qt::Key_Space);
    EXPECT_EQ(m_car->Take(10), FrameOf({{direction::kForward, 1500}}));
    EXPECT_TRUE(Field("measured")->text().isEmpty());
    CarAnswers(1500);
    ASSERT_TRUE(w->ExpectsMeasurement());
    QTest::keyClick(Field("measured"), Qt::Key_Space);
    EXPECT_TRUE(m_car->TakeAll().isEmpty());
    EXPECT_TRUE(Field("measured")->text().isEmpty());
    TypeMeasured(QStringLiteral("56"));
    EXPECT_EQ(w->Current(), 1);
}

// Arcs one after another by the keyboard alone: the turn typed, Tab, the chord, Return there,
// Space for the next; when it is done the keyboard is back in the turn's field, not left in the
// chord's, where the next turn would have been typed.
TEST_F(CalibrationTest, EachMeasurementIsTypedFromItsFirstField)
{
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Walk(24);
    ASSERT_EQ(w->Runs()[w->Current()].kind, Kind::Arc);
    w->activateWindow();
    QApplication::setActiveWindow(w);
    for (int arc = 0; arc < 2; ++arc) {
        const CCalibrationWindow::CalibrationRun run = w->Runs()[w->Current()];
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(m_car->Take(10), FrameOf({{run.code, run.ms}})) << arc;
        CarAnswers(run.ms);
        EXPECT_EQ(QApplication::focusWidget(), Field("measured")) << arc;
        const auto [turn, chord] = Measure(run);
        TypeText(QApplication::focusWidget(), turn);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), Field("chord")) << arc;
        TypeText(QApplication::focusWidget(), chord);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(w->Runs()[24 + arc].measured.has_value()) << arc;
        EXPECT_NEAR(*w->Runs()[24 + arc].measured, turn.toDouble(), 1e-9) << arc;
        EXPECT_NEAR(*w->Runs()[24 + arc].chordCm, chord.toDouble(), 1e-9) << arc;
    }
}

// The last arc measured by the keyboard, Return in the chord's field: the field goes, and Space
// drives the square rather than typing over its side.
TEST_F(CalibrationTest, AfterTheLastArcSpaceDrivesTheSquare)
{
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Walk(static_cast<int>(w->Runs().size()) - 1);
    w->activateWindow();
    QApplication::setActiveWindow(w);
    const CCalibrationWindow::CalibrationRun run = w->Runs()[w->Current()];
    ASSERT_EQ(run.kind, Kind::Arc);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(m_car->Take(10), FrameOf({{run.code, run.ms}}));
    CarAnswers(run.ms);
    const auto [turn, chord] = Measure(run);
    TypeText(Field("measured"), turn);
    Field("chord")->setFocus();
    TypeText(Field("chord"), chord);
    QTest::keyClick(Field("chord"), Qt::Key_Return);
    ASSERT_EQ(w->Current(), -1);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(m_car->Take(10), FrameOf({{direction::kForward, 2600}}));
    EXPECT_EQ(w->findChild<QSpinBox*>()->value(), 100);
}

// 重做这次 by the mouse, then Space: the run goes out again (the button does not keep the
// keyboard, where Space would only click it once more).
TEST_F(CalibrationTest, AfterAClickSpaceIsStillTheGo)
{
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Walk(1);
    w->activateWindow();
    QApplication::setActiveWindow(w);
    w->Table()->selectRow(0);
    QPushButton* repeat = nullptr;
    for (QPushButton* button : w->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("重做这次"))
            repeat = button;
    ASSERT_NE(repeat, nullptr);
    QTest::mouseClick(repeat, Qt::LeftButton);
    ASSERT_EQ(w->Current(), 0);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(m_car->Take(10), FrameOf({{direction::kForward, 1500}}));
    EXPECT_TRUE(w->Moving());
}

TEST_F(CalibrationTest, ARunThatStandsOutIsNamedAndCanBeLeftOutOrRepeated)
{
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    // 前's six runs, the third read 20 cm long.
    Walk(6, [](int i) { return i == 2 ? std::optional<QString>(QStringLiteral("76")) : std::nullopt; });
    EXPECT_TRUE(w->FitText().contains(QStringLiteral("偏离较大、未计入：第 3 次")))
        << w->FitText().toStdString();

    w->LeaveOut(2, true);
    EXPECT_EQ(w->Table()->item(2, 2)->text(), QStringLiteral("76.0 厘米（不计）"));
    EXPECT_EQ(w->FitText().split('\n').first(),
              QStringLiteral("前：速度 400.0 毫米每秒 ±0.0，延迟 100.0 毫秒 ±0.0"));

    // Taken back in, then driven again and measured right: the walk goes on where it was.
    w->LeaveOut(2, false);
    w->Repeat(2);
    EXPECT_EQ(w->Current(), 2);
    EXPECT_TRUE(w->Table()->item(2, 2)->text().isEmpty());
    Walk(1);
    EXPECT_EQ(w->Current(), 6);
    EXPECT_EQ(w->FitText().split('\n').first(),
              QStringLiteral("前：速度 400.0 毫米每秒 ±0.0，延迟 100.0 毫秒 ±0.0"));
}

TEST_F(CalibrationTest, WhatTheReaderWouldRefuseIsNotSaved)
{
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    // 70 cm in 1.5 s and 130 cm in 3 s: a lag below zero.
    Walk(6,
         [](int i) { return std::optional<QString>(i < 3 ? QStringLiteral("70") : QStringLiteral("130")); });
    ASSERT_LT(w->Profile().Find(direction::kForward)->lagMs.value, 0);
    const QStringList before = FolderFiles();
    m_files->Choose(m_folder->Path(QStringLiteral("car.txt")));
    EXPECT_FALSE(w->Save());
    EXPECT_EQ(FolderFiles(), before);
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_TRUE(m_messages->Texts().first().startsWith(QStringLiteral("这些数字不能成为车型")))
        << m_messages->Texts().first().toStdString();

    // A measurement that is no number is asked for again, and the run stays awaiting it.
    ReturnKey();
    EXPECT_EQ(m_car->Take(10), FrameOf({{direction::kBackward, 1500}}));
    CarAnswers(1500);
    TypeMeasured(QStringLiteral("abc"));
    EXPECT_EQ(m_messages->Texts().last(), QStringLiteral("请输入小车走了多少厘米。"));
    EXPECT_FALSE(w->Runs()[6].measured.has_value());
    EXPECT_TRUE(w->ExpectsMeasurement());
}

TEST_F(CalibrationTest, TheStopKeyAndClosingStopTheCarAndWriteNothing)
{
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    const QStringList before = FolderFiles();
    ReturnKey();
    EXPECT_EQ(m_car->Take(10), FrameOf({{direction::kForward, 1500}}));
    ASSERT_TRUE(w->Moving());
    // F12 from the calibration window: the abort frame, and the run is to be driven again.
    QTest::keyClick(Field("measured"), Qt::Key_F12);
    EXPECT_EQ(m_car->Take(10), kAbort);
    m_car->Send(kAck);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->Moving(); }));
    EXPECT_FALSE(w->ExpectsMeasurement());
    EXPECT_EQ(w->Current(), 0);

    // Closing mid-run.
    ReturnKey();
    EXPECT_EQ(m_car->Take(10), FrameOf({{direction::kForward, 1500}}));
    w->close();
    EXPECT_EQ(m_car->Take(10), kAbort);
    EXPECT_FALSE(w->Moving());
    EXPECT_EQ(FolderFiles(), before);
    EXPECT_TRUE(m_files->Requests().empty());
}

TEST_F(CalibrationTest, TheSquareDrivesByTheFitAndItsOffsetsCorrectTheTurnRates)
{
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);
    Walk(static_cast<int>(w->Runs().size()));
    const profile::CarProfile fitted = w->Profile();
    w->SetSquareSide(100);
    EXPECT_TRUE(w->Instruction().contains(QStringLiteral("顺时针走一个边长 100 厘米的方形")))
        << w->Instruction().toStdString();

    // Clockwise: 1 m at 400 mm/s after 100 ms of lag, then 90° right at 85 °/s after 60 ms,
    // four times, each leg on the answer to the one before.
    const auto drive = [&](std::uint16_t turn, std::uint16_t turnMs) {
        ReturnKey();
        for (int leg = 0; leg < 4; ++leg) {
            EXPECT_EQ(m_car->Take(10), FrameOf({{direction::kForward, 2600}})) << leg;
            CarAnswersLeg(2600);
            EXPECT_EQ(m_car->Take(10), FrameOf({{turn, turnMs}})) << leg;
            CarAnswersLeg(turnMs);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->Moving(); }));
        EXPECT_TRUE(m_car->TakeAll().isEmpty());
        EXPECT_TRUE(w->ExpectsMeasurement());
    };
    drive(direction::kRight, 1119);  // 60 + 90 / 85 s
    TypeMeasured(QStringLiteral("3"), QStringLiteral("-8"));
    EXPECT_TRUE(w->Instruction().contains(QStringLiteral("逆时针"))) << w->Instruction().toStdString();
    drive(direction::kLeft, 960);  // 60 + 90 / 100 s
    TypeMeasured(QStringLiteral("2"), QStringLiteral("5"));

    const profile::TurnCorrection c = profile::CorrectFromSquare(1000, {30, -80}, {20, 50});
    EXPECT_NE(c.left, 1.0);
    EXPECT_NE(c.right, 1.0);
    EXPECT_EQ(w->SquareText(), QStringLiteral("方形检查：左转转速乘以 %1，右转转速乘以 %2。")
                                   .arg(c.left, 0, 'f', 3)
                                   .arg(c.right, 0, 'f', 3));
    const profile::CarProfile corrected = w->Profile();
    EXPECT_DOUBLE_EQ(corrected.Find(direction::kLeft)->turnDegPerS.value,
                     fitted.Find(direction::kLeft)->turnDegPerS.value * c.left);
    EXPECT_DOUBLE_EQ(corrected.Find(direction::kRight)->turnDegPerS.value,
                     fitted.Find(direction::kRight)->turnDegPerS.value * c.right);
    EXPECT_EQ(corrected.Find(direction::kForward)->speedMmPerS,
              fitted.Find(direction::kForward)->speedMmPerS);
    EXPECT_TRUE(w->Instruction().startsWith(QStringLiteral("标定完成"))) << w->Instruction().toStdString();
}

}  // namespace

namespace {

// The virtual car's ruler after a move: "上一步：…，前进 56.0 厘米，转过 -45.0 度；位置：x 56.0
// 厘米，y 0.0 厘米，朝向 315.0 度".
struct Ruler {
    double movedCm = 0, turnDeg = 0, x = 0, y = 0, heading = 0;
};
std::optional<Ruler> ReadRuler(const std::string& line)
{
    static const QRegularExpression pattern(
        QStringLiteral("上一步：.*(?:前进|后退) (-?[0-9.]+) 厘米，转过 (-?[0-9.]+) 度；位置：x (-?[0-9.]+) "
                       "厘米，y (-?[0-9.]+) "
                       "厘米，朝向 (-?[0-9.]+) 度"));
    const QRegularExpressionMatch m = pattern.match(QString::fromStdString(line));
    if (!m.hasMatch())
        return std::nullopt;
    return Ruler{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                 m.captured(4).toDouble(), m.captured(5).toDouble()};
}

// The straight direction a diagonal shares its lag with: 前 for 左前 and 右前, 后 for the others.
std::uint16_t StraightOf(std::uint16_t code)
{
    return code & direction::kForward ? direction::kForward : direction::kBackward;
}

class CalibrationOnTheVirtualCar : public CalibrationTest {
protected:
    // The car's rulers logged so far, one a move.
    std::vector<Ruler> Rulers(VirtualCar& car)
    {
        std::vector<Ruler> rulers;
        for (const std::string& line : car.Lines())
            if (const std::optional<Ruler> r = ReadRuler(line))
                rulers.push_back(*r);
        return rulers;
    }
};

// A hidden car, unlike the built-in one in every figure; a diagonal gets going as its straight
// direction does (the window measures a diagonal's lag by that direction's).
constexpr char kHidden[] =
    "车型 隐藏的小车\n"
    "前 速度 412 毫米每秒  延迟 90 毫秒\n"
    "后 速度 355 毫米每秒  延迟 130 毫秒\n"
    "左 转速 104 度每秒  延迟 70 毫秒\n"
    "右 转速 86 度每秒  延迟 50 毫秒\n"
    "左前 速度 310 毫米每秒  转速 42 度每秒  延迟 90 毫秒\n"
    "右前 速度 330 毫米每秒  转速 47 度每秒  延迟 90 毫秒\n"
    "左后 速度 280 毫米每秒  转速 36 度每秒  延迟 130 毫秒\n"
    "右后 速度 265 毫米每秒  转速 39 度每秒  延迟 130 毫秒\n";

TEST_F(CalibrationOnTheVirtualCar, TheWindowsStepsRecoverAHiddenProfileFromTheRuler)
{
#ifndef KORVALA_CAR_EXE
    GTEST_SKIP() << "the virtual car is not part of this build";
#else
    WriteFile(m_folder->Path(QStringLiteral("hidden.txt")), QByteArray(kHidden));
    profile::CarProfile hidden;
    std::string error;
    ASSERT_TRUE(profile::ReadProfileFile(
        QFile::encodeName(m_folder->Path(QStringLiteral("hidden.txt"))).toStdString(), &hidden, &error))
        << error;
    VirtualCar car(QStringLiteral(KORVALA_CAR_EXE));
    const QString path = car.Start(
        {"--car", m_folder->Path(QStringLiteral("hidden.txt")), "--spread", "3", "--seed", "7", "--instant"});
    ASSERT_FALSE(path.isEmpty());
    ::setenv("KORVALA_COM1", path.toLocal8Bit().constData(), 1);
    ChoosePort1();
    CCalibrationWindow* w = Open();
    ASSERT_NE(w, nullptr);

    // Each run on the go, then what the ruler says typed in as the tape measure would give it.
    std::size_t moves = 0;
    const auto awaitMoves = [&](std::size_t count) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Rulers(car).size() >= count && !w->Moving(); }, 10000));
        moves = count;
        return Rulers(car);
    };
    while (w->Current() >= 0) {
        const CCalibrationWindow::CalibrationRun run = w->Runs()[w->Current()];
        const Ruler before = moves ? Rulers(car)[moves - 1] : Ruler{};
        ReturnKey();
        const Ruler after = awaitMoves(moves + 1).back();
        const auto text = [](double v) { return QString::number(std::abs(v), 'f', 1); };
        if (run.kind == Kind::Straight)
            TypeMeasured(text(after.movedCm));
        else if (run.kind == Kind::Turn)
            TypeMeasured(text(after.turnDeg));
        else
            TypeMeasured(text(after.turnDeg), text(std::hypot(after.x - before.x, after.y - before.y)));
        ASSERT_FALSE(w->ExpectsMeasurement()) << m_messages->Texts().join('\n').toStdString();
    }

    // The square, each way: where it ended, ahead of and left of where it started.
    w->SetSquareSide(100);
    for (int way = 0; way < 2; ++way) {
        const Ruler start = Rulers(car)[moves - 1];
        ReturnKey();
        const Ruler end = awaitMoves(moves + 8).back();
        const double h = start.heading * std::numbers::pi / 180.0;
        const double dx = end.x - start.x, dy = end.y - start.y;
        TypeMeasured(QString::number(dx * std::cos(h) + dy * std::sin(h), 'f', 1),
                     QString::number(-dx * std::sin(h) + dy * std::cos(h), 'f', 1));
    }
    EXPECT_TRUE(w->Instruction().startsWith(QStringLiteral("标定完成"))) << w->Instruction().toStdString();

    m_files->Choose(m_folder->Path(QStringLiteral("measured.txt")));
    ASSERT_TRUE(w->Save()) << m_messages->Texts().join('\n').toStdString();
    profile::CarProfile measured;
    ASSERT_TRUE(profile::ReadProfileFile(
        QFile::encodeName(m_folder->Path(QStringLiteral("measured.txt"))).toStdString(), &measured, &error))
        << error;
    for (const profile::DirectionFigures& want : hidden.directions) {
        const profile::DirectionFigures& got = *measured.Find(want.code);
        const auto within = [](double got, double want) {
            return std::abs(got - want) <= 0.05 * std::abs(want);
        };
        EXPECT_TRUE(within(got.speedMmPerS.value, want.speedMmPerS.value))
            << want.code << ": " << got.speedMmPerS.value << " for " << want.speedMmPerS.value;
        EXPECT_TRUE(within(got.turnDegPerS.value, want.turnDegPerS.value))
            << want.code << ": " << got.turnDegPerS.value << " for " << want.turnDegPerS.value;
        // A lag is where the line through the means of the two durations' runs meets zero: with
        // each run off by a share e (the car's 3 %, one standard deviation), it is off by
        // (T1 - L)(T2 - L) / (T2 - T1) × (mean e at T2 - mean e at T1), whose standard deviation
        // over three runs of each is that × 3 % × √(2/3): about 67 ms for 前's 1.5 and 3 s, 45 ms
        // for a turn's 1 and 2 s. Held to two of them (a diagonal has its straight's lag).
        const std::uint16_t fitted =
            want.code & (direction::kForward | direction::kBackward) ? StraightOf(want.code) : want.code;
        std::vector<double> durations;
        for (const CCalibrationWindow::CalibrationRun& run : CCalibrationWindow::Plan())
            if (run.code == fitted &&
                std::find(durations.begin(), durations.end(), run.ms) == durations.end())
                durations.push_back(run.ms);
        ASSERT_EQ(durations.size(), 2u) << fitted;
        const double lag = hidden.Find(fitted)->lagMs.value;
        const double lagSd = (durations[0] - lag) * (durations[1] - lag) /
                             std::abs(durations[1] - durations[0]) * 0.03 * std::sqrt(2.0 / 3.0);
        EXPECT_NEAR(got.lagMs.value, want.lagMs.value, 2 * lagSd)
            << want.code << " (one deviation " << lagSd << " ms)";
    }

    // A program of a 1 m square, its durations from the measured figures, run on that car:
    // it ends within 10 cm of where it started.
    const Ruler start = Rulers(car)[moves - 1];
    const auto ms = [](double v) { return QString::number(std::lround(v)); };
    const profile::DirectionFigures& ahead = *measured.Find(direction::kForward);
    const profile::DirectionFigures& right = *measured.Find(direction::kRight);
    for (int leg = 0; leg < 4; ++leg) {
        Compose(IDC_DIR_FORWARD, ms(1000.0 / ahead.speedMmPerS.value * 1000.0 + ahead.lagMs.value));
        Press(IDC_COMMAND_TO_PROGRAM);
        Compose(IDC_DIR_RIGHT, ms(90.0 / right.turnDegPerS.value * 1000.0 + right.lagMs.value));
        Press(IDC_COMMAND_TO_PROGRAM);
    }
    Press(IDC_EXECUTE);
    const Ruler end = awaitMoves(moves + 8).back();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Item(IDC_EXECUTE)->isEnabled(); }, 10000));
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("执行完毕"));
    EXPECT_LT(std::hypot(end.x - start.x, end.y - start.y), 10.0)
        << "from " << start.x << "," << start.y << " to " << end.x << "," << end.y;
    car.Stop();
#endif
}

}  // namespace
