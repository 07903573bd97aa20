// The console on a small screen, with each Chinese font: started as the program starts
// (Qt's Chinese translations, the Chinese font), on an offscreen screen of 1366 x 768 and a
// fontconfig set-up of one font family only (KORVALA_FONTS: noto, wqy or none).
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <QAction>

#include <cstdlib>

#include "console/consoledlg.h"
#include "console/overview.h"
#include "console/seams.h"
#include "console/templatefont.h"
#include "desktop/chinese.h"
#include "res/resource.h"
#include "tests/support/fontsetup.h"

namespace {

QString g_setup;
QString g_startMessage;  // what PrepareChineseDesktop said at start

QString ExpectedFamily()
{
    if (g_setup == QLatin1String("noto"))
        return QStringLiteral("Noto Sans CJK SC");
    if (g_setup == QLatin1String("wqy"))
        return QStringLiteral("WenQuanYi Micro Hei");
    return {};
}

TEST(SmallScreen, TheScreenIsTheLaptopsOne)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->availableGeometry().size(), QSize(1366, 768));
}

TEST(SmallScreen, StartUpChoosesTheSimplifiedChineseFontOrSaysWhatToInstall)
{
    const QString expected = ExpectedFamily();
    if (expected.isEmpty()) {
        EXPECT_TRUE(g_startMessage.contains(QStringLiteral("fonts-noto-cjk")))
            << g_startMessage.toStdString();
        return;
    }
    EXPECT_TRUE(g_startMessage.isEmpty()) << g_startMessage.toStdString();
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), expected);
    // The template's own faces are not installed; the Chinese family stands in for them.
    EXPECT_EQ(ResolveFontFamily(QStringLiteral("华文细黑")), expected);
    EXPECT_EQ(ResolveFontFamily(QStringLiteral("宋体")), expected);
}

// The window with its frame fits the screen's free area, at the largest font that fits:
// one pixel more would not.
TEST(SmallScreen, TheConsoleFitsAtTheLargestFontThatFits)
{
    CConsoleDlg dialog;
    ASSERT_TRUE(dialog.Create());
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    const res::DialogTemplate& t = *dialog.Template();
    const WinRect window = dialog.GetWindowRect();
    EXPECT_LE(window.Width(), room.width());
    EXPECT_LE(window.Height(), room.height());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " " << dialog.width() << "x"
        << dialog.height();

    const QFont font = dialog.font();
    if (!ExpectedFamily().isEmpty()) {
        EXPECT_EQ(QFontInfo(font).family(), ExpectedFamily());
    }
    const int templatePixels = TemplateFont(QString::fromUtf8(t.fontName), t.fontPoints).pixelSize();
    ASSERT_LE(font.pixelSize(), templatePixels);
    if (font.pixelSize() < templatePixels) {
        QFont larger = font;
        larger.setPixelSize(font.pixelSize() + 1);
        const DialogBaseUnits bu = BaseUnitsOf(larger);
        const int w = MulDiv(t.cx, bu.x, 4) + 2 * CDialog::kFrameWidth;
        const int h = MulDiv(t.cy, bu.y, 8) + CDialog::kCaptionHeight + CDialog::kFrameWidth;
        EXPECT_TRUE(w > room.width() || h > room.height())
            << "a font of " << larger.pixelSize() << " px fits too";
    }
    // Dialog units follow the smaller font: 退出 stays at 281,217 50x14 of the template.
    const QWidget* exit = dialog.Control(IDCANCEL);
    ASSERT_NE(exit, nullptr);
    const WinRect r = dialog.MapDialogRect(281, 217, 50, 14);
    EXPECT_EQ(exit->geometry(), QRect(r.left, r.top, r.Width(), r.Height()));
}

// 程序总览 on the laptop's screen: no room beside the console for all of it, so it covers
// the console's left part at most and leaves the 控制程序 pane, 执行 included, in view.
TEST(SmallScreen, TheOverviewLeavesTheProgramPaneAndExecuteInView)
{
    CConsoleDlg dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    QTest::keyClick(dialog.Control(IDC_EXECUTE), Qt::Key_E, Qt::ControlModifier);
    const COverview* overview = dialog.Overview();
    ASSERT_NE(overview, nullptr);
    const QRect at = overview->frameGeometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(at));
    for (const int id :
         {IDC_PROGRAM_NAME, IDC_LOAD_PROGRAM, IDC_SAVE_PROGRAM, IDC_PROGRAM_STATUS, IDC_PROGRAM_PREVIOUS,
          IDC_PROGRAM_NEXT, IDC_PROGRAM_DELETE, IDC_EXECUTE, IDC_RUN_STATUS}) {
        const QWidget* control = dialog.Control(id);
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(at.intersects(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())))
            << "control " << id << " is covered";
    }
    // As wide as the room it is given, to show as much of its columns as fits.
    EXPECT_GT(at.width(), overview->minimumSizeHint().width());
}

// Every window of the console's own, opened from the window menu on the laptop's screen, lies
// whole within the screen's free area: none is placed or grown past its edge, where its lowest
// buttons could not be reached.
TEST(SmallScreen, EveryOwnWindowLiesWithinTheScreen)
{
    CConsoleDlg dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char* name :
         {"routePreview", "drive", "calibration", "planWindow", "fleet", "overview", "help"}) {
        QAction* action = dialog.WindowMenuAction(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
        QApplication::processEvents();
        bool seen = false;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == &dialog || !top->isVisible() || top->isModal())
                continue;
            seen = true;
            EXPECT_TRUE(available.contains(top->frameGeometry()))
                << name << ": " << top->windowTitle().toStdString() << " at " << top->frameGeometry().x()
                << "," << top->frameGeometry().y() << " " << top->frameGeometry().width() << "x"
                << top->frameGeometry().height();
            top->close();
        }
        EXPECT_TRUE(seen) << name << " opened no window";
    }
}

// Qt's own dialogs read Chinese: the buttons of the console's file dialog and message box;
// English without a Chinese font, which would draw them as boxes.
TEST(SmallScreen, QtsOwnDialogsReadChinese)
{
    const bool chinese = !ExpectedFamily().isEmpty();
    QStringList fileButtons;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            for (const QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
                for (const QAbstractButton* button : box->buttons())
                    fileButtons << button->text().remove(QLatin1Char('&'));
            dialog->reject();
        }
    });
    CFileDialog open(true, QStringLiteral("rmc"), QString(), kOfnFileMustExist,
                     QStringLiteral("程序文件|*.rmc||"));
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    const std::string shown = fileButtons.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(fileButtons.contains(chinese ? QStringLiteral("打开(O)") : QStringLiteral("Open"))) << shown;
    EXPECT_TRUE(fileButtons.contains(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"))) << shown;

    QString okText;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            okText = box->button(QMessageBox::Ok)->text().remove(QLatin1Char('&'));
            box->accept();
        }
    });
    ShowMessage(QStringLiteral("保存失败"));
    EXPECT_EQ(okText, chinese ? QStringLiteral("确定") : QStringLiteral("OK"));
}

}  // namespace

int main(int argc, char* argv[])
{
    // The font set-up must be in place before Qt asks fontconfig anything.
    g_setup = qEnvironmentVariable("KORVALA_FONTS");
    QTemporaryDir fonts;
    const QString conf = fonttest::MakeFontSetup(fonts.path(), fonttest::FamiliesOf(g_setup));
    if (conf.isEmpty()) {
        std::fprintf(stderr, "fit tests: fonts for '%s' are not installed (run tools/deps)\n",
                     qPrintable(g_setup));
        return 1;
    }
    qputenv("FONTCONFIG_FILE", conf.toUtf8());
    QApplication app(argc, argv);
    g_startMessage = desktop::PrepareChineseDesktop(app, QStringLiteral("korvala"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
