// The dialog layer: dialog units from the template's font, fonts that cover every text,
// creation from the templates, placement, and the list's items.
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "console/dialog.h"
#include "console/resources.h"
#include "console_support.h"
#include "res/dialogtemplate.h"
#include "res/resource.h"

namespace {

constexpr int kTemplates[] = {IDD_ABOUTBOX, IDD_CONSOLE, IDD_DURATION};

// Every text a template shows, with the strings its windows show in its font.
QStringList TextsOf(const res::DialogTemplate& t)
{
    QStringList texts{QString::fromUtf8(t.caption)};
    for (const auto& c : t.controls)
        if (c.kind != res::ControlKind::Icon)
            texts << QString::fromUtf8(c.text);
    for (const auto& init : t.init)
        for (const char* item : init.items)
            texts << QString::fromUtf8(item);
    if (t.id == IDD_CONSOLE)  // the system menu's items
        texts << LoadStringResource(IDS_ABOUTBOX) << QStringLiteral("关闭") << QStringLiteral("路线预览…")
              << QStringLiteral("驾驶…");
    return texts;
}

TEST(TemplateFonts, ResolvedFontCoversEveryTextOfTheThreeTemplates)
{
    for (const int id : kTemplates) {
        CDialog dialog(id);
        ASSERT_TRUE(dialog.Create());
        const res::DialogTemplate& t = *dialog.Template();
        SCOPED_TRACE(t.fontName);
        const QString wanted = QString::fromUtf8(t.fontName);
        const QString family = ResolveFontFamily(wanted);
        if (!QFontDatabase::hasFamily(wanted)) {
            EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
                << family.toStdString();
        }
        // The font that draws the window is the resolved one, at the template's size.
        EXPECT_EQ(QFontInfo(dialog.font()).family(), family);
        EXPECT_EQ(dialog.font().pixelSize(), (t.fontPoints * 96 + 36) / 72);

        const QRawFont raw = QRawFont::fromFont(dialog.font());
        ASSERT_TRUE(raw.isValid());
        for (const QString& text : TextsOf(t))
            for (const char32_t c : text.toUcs4())
                EXPECT_TRUE(c == U' ' || raw.supportsCharacter(c))
                    << "U+" << std::hex << unsigned(c) << " of " << text.toStdString() << " in "
                    << family.toStdString();
    }
}

TEST(DialogUnits, WindowAndControlsAreSizedFromTheTemplateFont)
{
    for (const int id : kTemplates) {
        CDialog dialog(id);
        ASSERT_TRUE(dialog.Create());
        const res::DialogTemplate& t = *dialog.Template();
        SCOPED_TRACE(t.caption);

        const QFontMetrics metrics(dialog.font());
        const double average = metrics.horizontalAdvance(
                                   QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                               52.0;
        const int bx = static_cast<int>(std::lround(average));
        const int by = metrics.height();
        EXPECT_EQ(dialog.BaseUnits().x, bx);
        EXPECT_EQ(dialog.BaseUnits().y, by);
        auto px = [](int units, int base, int per) {
            return static_cast<int>(std::lround(units * double(base) / per));
        };

        EXPECT_EQ(dialog.width(), px(t.cx, bx, 4));
        EXPECT_EQ(dialog.height(), px(t.cy, by, 8));
        ASSERT_EQ(dialog.Controls().size(), t.controls.size());
        for (std::size_t i = 0; i < t.controls.size(); ++i) {
            const res::ControlTemplate& c = t.controls[i];
            const QWidget* w = dialog.Controls()[i].widget;
            SCOPED_TRACE(c.text);
            EXPECT_EQ(dialog.Controls()[i].id, c.id);
            if (c.kind == res::ControlKind::SerialControl) {
                EXPECT_EQ(w, nullptr);  // its place in the order, and no window
                continue;
            }
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->x(), px(c.x, bx, 4));
            EXPECT_EQ(w->y(), px(c.y, by, 8));
            if (c.kind == res::ControlKind::Icon) {
                EXPECT_EQ(w->size(), QSize(32, 32));  // an icon takes its own size
                continue;
            }
            EXPECT_EQ(w->width(), px(c.cx, bx, 4));
            if (c.kind == res::ControlKind::ComboBox) {  // the dropped list is not part of it
                EXPECT_LT(w->height(), px(c.cy, by, 8));
            } else {
                EXPECT_EQ(w->height(), px(c.cy, by, 8));
            }
        }
    }
}

// A group box draws its frame lines and title, nothing inside: a repaint of part of the
// window (the run's status line inside 控制程序, once per group) shows there what a paint of
// the whole window shows.
TEST(GroupBoxes, APartRepaintedShowsWhatTheWholeWindowShows)
{
    CDialog console(IDD_CONSOLE);
    ASSERT_TRUE(console.Create());
    console.GetDlgItem(IDC_RUN_STATUS).SetWindowText(QStringLiteral("正在执行第 7 项：巡逻7"));
    QWidget* box = nullptr;
    for (QWidget* w : console.findChildren<QWidget*>())
        if (w->windowTitle() == QStringLiteral("控制程序") && !w->isWindow())
            box = w;
    ASSERT_NE(box, nullptr);
    const QRect g = box->geometry();
    const int title = QFontMetrics(box->font()).height();
    const QImage whole = console.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const struct {
        const char* name;
        QRect part;
    } cases[] = {
        {"the status line inside", console.GetDlgItem(IDC_RUN_STATUS).Widget()->geometry()},
        {"the title", QRect(g.left(), g.top(), g.width() / 2, title)},
        {"just below the top lines", QRect(g.left() + 4, g.top() + title / 2 - 1, 8, 4)},
        {"across the left lines", QRect(g.left() - 2, g.center().y(), 6, 4)},
        {"across the right lines", QRect(g.right() - 4, g.center().y(), 8, 4)},
        {"across the bottom lines", QRect(g.center().x(), g.bottom() - 4, 4, 8)},
        {"the whole box", g},
    };
    for (const auto& c : cases) {
        const QImage part = console.grab(c.part).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(part, whole.copy(c.part)) << c.name;
    }
}

// The console's frame as the dialog layer takes it to be before a window manager frames it.
QRect AssumedFrame(const CDialog& dialog)
{
    return {dialog.pos(),
            dialog.size() + QSize(2 * CDialog::kFrameWidth, CDialog::kCaptionHeight + CDialog::kFrameWidth)};
}

TEST(DialogPlacement, ConsoleIsCentredOnTheScreenAndDialogsOverTheirOwner)
{
    CDialog console(IDD_CONSOLE);
    ASSERT_TRUE(console.Create());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect area = AssumedFrame(console);
    // Centred as far as the screen allows.
    if (console.width() <= screen.width()) {
        EXPECT_LE(std::abs(area.center().x() - screen.center().x()), 1);
    }
    if (console.height() <= screen.height()) {
        EXPECT_LE(std::abs(area.center().y() - screen.center().y()), 1);
    }
    EXPECT_EQ(console.parentWidget(), nullptr);

    CDialog duration(IDD_DURATION, &console);
    ASSERT_TRUE(duration.Create());
    EXPECT_EQ(duration.parentWidget(), &console);
    EXPECT_TRUE(duration.isWindow());
    const QRect owner(console.mapToGlobal(QPoint(0, 0)), console.size());
    const QRect over(duration.pos(), duration.size());
    EXPECT_LE(std::abs(over.center().x() - owner.center().x()), 1);
    EXPECT_LE(std::abs(over.center().y() - owner.center().y()), 1);
}

// ./run tells the console where the virtual car's window is: the console opens in the room it
// leaves, its font stepped down to fit there, and its dialogs still over it.
TEST(DialogPlacement, ConsoleLeavesTheCarsWindowUncovered)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect car(screen.right() + 1 - screen.width() / 2, screen.top(), screen.width() / 2,
                    screen.height() / 2);
    qputenv(
        "KORVALA_CAR_WINDOW",
        QStringLiteral("%1,%2,%3,%4").arg(car.x()).arg(car.y()).arg(car.width()).arg(car.height()).toUtf8());
    CDialog console(IDD_CONSOLE);
    const bool created = console.Create();
    CDialog duration(IDD_DURATION, &console);
    const bool durationCreated = duration.Create();
    qunsetenv("KORVALA_CAR_WINDOW");
    ASSERT_TRUE(created);
    ASSERT_TRUE(durationCreated);
    EXPECT_FALSE(AssumedFrame(console).intersects(car));
    EXPECT_TRUE(screen.contains(AssumedFrame(console)));
    EXPECT_FALSE(QRect(duration.pos(), duration.size()).intersects(car));

    // Not X,Y,W,H: as if no car were shown, centred on the screen.
    qputenv("KORVALA_CAR_WINDOW", "left");
    CDialog alone(IDD_CONSOLE);
    const bool aloneCreated = alone.Create();
    qunsetenv("KORVALA_CAR_WINDOW");
    ASSERT_TRUE(aloneCreated);
    EXPECT_LE(std::abs(AssumedFrame(alone).center().x() - screen.center().x()), 1);
}

TEST(DialogParent, ADialogWithoutParentBelongsToTheMainWindow)
{
    CConsoleApp app;
    CDialog console(IDD_CONSOLE);
    app.m_pMainWnd = &console;
    ASSERT_TRUE(console.Create());
    EXPECT_EQ(console.parentWidget(), nullptr);  // the main window itself has no owner

    CDialog about(IDD_ABOUTBOX);
    ASSERT_TRUE(about.Create());
    EXPECT_EQ(about.parentWidget(), &console);
}

TEST(DialogTemplates, AnUnknownTemplateCannotBeCreatedOrRun)
{
    CDialog missing(4711);
    EXPECT_FALSE(missing.Create());
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST(PortList, HoldsTheEightPortsSortedWithNothingSelected)
{
    CDialog console(IDD_CONSOLE);
    ASSERT_TRUE(console.Create());
    CComboBox ports;
    ports.Attach(console.Control(IDC_PORT_LIST));
    ASSERT_EQ(ports.GetCount(), 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(ports.GetLBText(k), QStringLiteral(" COM%1").arg(k + 1));
    EXPECT_EQ(ports.GetCurSel(), -1);
    auto* combo = qobject_cast<QComboBox*>(console.Control(IDC_PORT_LIST));
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isEditable());  // a drop-down list under an edit field
    EXPECT_TRUE(combo->currentText().isEmpty());

    // A sorted list puts new items in their place, ignoring case.
    EXPECT_EQ(ports.AddString(QStringLiteral(" com0")), 0);
    EXPECT_EQ(ports.AddString(QStringLiteral(" COM9")), 9);
    EXPECT_EQ(ports.SetCurSel(2), 2);
    EXPECT_EQ(ports.GetCurSel(), 2);
    EXPECT_EQ(ports.SetCurSel(42), -1);
    EXPECT_EQ(ports.GetCurSel(), -1);
}

}  // namespace

namespace {

// The load dialogs' filters as Qt needs them: the console's own description shown once, and
// "All files" really showing every file, also those without a dot.
TEST(FileDialogFilters, BecomeQtNameFilters)
{
    EXPECT_EQ(QtNameFilters(QStringLiteral("Group files(*.grp)|*.grp|All files(*.*)|*.*||")),
              (QStringList{QStringLiteral("Group files(*.grp)"), QStringLiteral("All files(*.*) (*)")}));
    EXPECT_EQ(QtNameFilters(QStringLiteral("Scripts|*.grp;*.rmc||")),
              (QStringList{QStringLiteral("Scripts (*.grp *.rmc)")}));
    EXPECT_TRUE(QtNameFilters(QString()).isEmpty());
}

}  // namespace
