// Start-up and the system menu's stand-in: 关闭 and the About box, by Alt+Space and by a
// right click on an empty part of the window; InitInstance running the console modally.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "console/aboutdlg.h"
#include "console_support.h"
#include "res/resource.h"

namespace {

// The item's full text, with the & that marks its access key and the tab before the shortcut.
const QString kAboutItem = QString::fromUtf8("关于 Korvala(&A)...\tCtrl+Shift+A");
const QString kClose = QString::fromUtf8("关闭\tEsc");

using SystemMenuStandIn = ConsoleTest;

TEST_F(SystemMenuStandIn, AltSpaceOffersCloseAndAboutWhichOpensTheAboutBox)
{
    QStringList items;
    // Both handlers are set before the key is pressed, since the menu and the box are over by the
    // time keyClick returns: the checks after it do not wait. The first handler's choice opens the
    // box that the second one answers.
    OnNextPopup([&](QWidget* popup) {
        items = MenuTexts(popup);
        ChooseMenuItem(popup, kAboutItem);
    });
    QString caption;
    QStringList labels;
    int focused = 0;
    const QWidget* owner = nullptr;
    bool hasIcon = false;
    OnNextModal(
        [&](QWidget* about) {
            caption = about->windowTitle();
            for (const QLabel* l : about->findChildren<QLabel*>()) {
                // The label with the icon may carry no text; leaving out empty ones keeps the
                // version line at labels[0].
                if (!l->text().isEmpty())
                    labels << l->text();
                hasIcon = hasIcon || !l->pixmap().isNull();
            }
            // Focus and parent are read while the box is still open, because the Return below ends
            // it.
            focused = IdOf(about->focusWidget());
            owner = about->parentWidget();
            QTest::keyClick(about->focusWidget(), Qt::Key_Return);
        },
        &Console());
    QTest::keyClick(Console().focusWidget(), Qt::Key_Space, Qt::AltModifier);

    EXPECT_EQ(items, StartWindowMenu());
    EXPECT_EQ(caption, QString::fromUtf8("关于 Korvala"));
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(labels[0], QString::fromUtf8("Korvala 1.0 版"));
    EXPECT_TRUE(hasIcon);
    EXPECT_EQ(focused, IDOK);
    EXPECT_EQ(owner, &Console());  // opened without a parent, it belongs to the console
    EXPECT_TRUE(Console().isVisible());
}

TEST_F(SystemMenuStandIn, RightClickOnAnEmptyPartOpensItAndCloseClosesTheConsole)
{
    // On a button the right click is the button's, not the window's.
    const QPoint onButton = Item(IDC_ADD_TO_GROUP)->geometry().center();
    bool opened = false;
    // Sent to the window rather than to a widget, so Qt itself finds what lies under the point, as
    // with a real click.
    QTest::mouseClick(Console().windowHandle(), Qt::RightButton, Qt::NoModifier, onButton);
    // Nothing is expected to happen, so there is no condition to wait for; the short wait gives a
    // wrongly opened menu time to show.
    QTest::qWait(20);
    opened = QApplication::activePopupWidget() != nullptr;
    EXPECT_FALSE(opened);

    // Inside the group box "高级命令", away from its controls, and on the bare window.
    const QPoint emptyPlaces[] = {Item(IDC_GROUP_STATUS)->geometry().bottomRight() + QPoint(20, 8),
                                  QPoint(Console().width() - 4, Console().height() / 2 + 40)};
    for (const QPoint& at : emptyPlaces) {
        // Empty again for each place, so the wait below can only be ended by this click's own
        // menu.
        QStringList items;
        OnNextPopup([&](QWidget* popup) {
            items = MenuTexts(popup);
            // Closed without a choice, which leaves the console open for the next place.
            popup->close();
        });
        QTest::mouseClick(Console().windowHandle(), Qt::RightButton, Qt::NoModifier, at);
        (void)QTest::qWaitFor([&] { return !items.isEmpty(); });
        // Also catches a menu that never came: the wait's result is dropped, and the list is then
        // still empty.
        EXPECT_EQ(items, StartWindowMenu());
    }

    OnNextPopup([&](QWidget* popup) { ChooseMenuItem(popup, kClose); });
    QTest::mouseClick(Console().windowHandle(), Qt::RightButton, Qt::NoModifier, emptyPlaces[1]);
    // The console may close only after the click has returned, hence the wait before its result is
    // read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Console().isVisible(); }));
    EXPECT_EQ(Console().result(), IDCANCEL);
}

TEST(AboutBox, ButtonEnterEscapeAndCloseBoxEndIt)
{
    struct Ending {
        const char* name;
        std::function<void(QWidget*)> act;
        int result;
    };
    // The first row finds the button by its object name, which is its id written in decimal.
    const Ending endings[] = {
        {"确定", [](QWidget* d) { Click(d->findChild<QPushButton*>(QString::number(IDOK))); }, IDOK},
        {"Enter", [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Return); }, IDOK},
        {"Escape", [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); }, IDCANCEL},
        {"close box", [](QWidget* d) { d->close(); }, IDCANCEL},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        CAboutDlg about;
        // DoModal does not return until the box ends, so the act that ends it must be arranged
        // first.
        OnNextModal(e.act);
        EXPECT_EQ(about.DoModal(), e.result);
    }
}

TEST(Application, InitInstanceRunsTheConsoleModallyAndReturnsFalseWhenItCloses)
{
    // Declared before the app, so it is destroyed after it.
    TemporaryFolder folder;
    CConsoleApp app;
    QString caption;
    bool isMainWindow = false;
    OnNextModal([&](QWidget* console) {
        caption = console->windowTitle();
        // Noted while the console runs, because the main window is null again once InitInstance
        // has returned.
        isMainWindow = AfxGetMainWnd() == console;
        // Ends the console's modal loop; without it InitInstance would not return.
        Click(console->findChild<QPushButton*>(QString::number(IDCANCEL)));
    });
    // False is the normal outcome here: in MFC it tells the framework to end the program instead
    // of starting a message loop, and the console has already had its whole run.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(caption, QString::fromUtf8("遥控车 PC 机控制界面"));
    EXPECT_TRUE(isMainWindow);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(AfxGetApp(), &app);
}

}  // namespace
