// Drives the real console on an X server for the user guide's pictures (docs/images/guide-*.png):
// the console as it starts beside the virtual car, the duration dialog, a group being made,
// a sample program in 程序总览, a run with 路线预览, 驾驶 while recording, and the help window.
// Usage: korvala_guideshot OUTPUT_FOLDER (in a folder holding car.bmp and 巡逻.rmc, with the
// virtual car as COM1). Each picture is the whole screen, taken once its windows have painted.
// With --windows NAME it opens 驾驶, 程序总览, 路线预览 and the help one after the other and
// takes one picture, guide-NAME.png, of where they went.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>

#include "console/consoleapp.h"
#include "console/consoledlg.h"
#include "console/drivewindow.h"
#include "console/seams.h"
#include "console/winapp.h"
#include "res/resource.h"

namespace {

int g_status = 0;
QString g_out;
std::deque<std::function<void()>> g_steps;

void Fail(const QString& what)
{
    std::fprintf(stderr, "guideshot: %s\n", qPrintable(what));
    g_status = 1;
}

CConsoleDlg* Console()
{
    return static_cast<CConsoleDlg*>(AfxGetMainWnd());
}

void Shoot(const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QString path = QDir(g_out).filePath(QStringLiteral("guide-%1.png").arg(name));
    if (!screen || !screen->grabWindow(0).save(path, "PNG"))
        Fail(QStringLiteral("could not write %1").arg(path));
    else
        std::printf("guideshot: %s\n", qPrintable(path));
}

// The next step a moment later, once what the last one opened has painted.
void Next()
{
    QTimer::singleShot(900, qApp, [] {
        if (g_steps.empty()) {
            Console()->close();
            return;
        }
        const std::function<void()> step = std::move(g_steps.front());
        g_steps.pop_front();
        step();
    });
}

void Click(int id)
{
    QTest::mouseClick(Console()->Control(id), Qt::LeftButton);
}

void Keys(QWidget* where, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QApplication::setActiveWindow(where->window());
    QTest::keyClick(where, key, modifiers);
}

// Presses a direction button; inside the duration dialog, `typed` is entered and confirmed,
// after `inside` (a picture of it).
void Compose(int id, const QString& typed, const std::function<void()>& inside = {})
{
    QTimer::singleShot(900, qApp, [typed, inside] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            Fail(QStringLiteral("no duration dialog"));
            return;
        }
        if (auto* field = dialog->findChild<QLineEdit*>()) {
            field->selectAll();
            QTest::keyClicks(field, typed);
        }
        if (inside)
            inside();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    Click(id);
}

void Type(int id, const QString& text)
{
    auto* field = qobject_cast<QLineEdit*>(Console()->Control(id));
    field->setFocus();
    field->selectAll();
    // As an input method commits Chinese: QTest types only what a keyboard has keys for.
    field->insert(text);
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const bool windows = argc == 4 && std::strcmp(argv[2], "--windows") == 0;
    if (argc != 2 && !windows) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [--windows NAME]\n", argv[0]);
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    SetFileDialogHandler(
        [](const FileDialogRequest&) { return std::optional<QString>(QStringLiteral("巡逻.rmc")); });
    SetMessageBoxHandler([](const MessageBoxRequest& r) { Fail(r.text); });
    // Closing with unsaved work or during a drive asks: the pictures are taken, so 退出.
    SetQuestionHandler([](const QuestionRequest&) { return 0; });

    g_steps = {
        [] {
            Shoot(QStringLiteral("start"));
            Next();
        },
        [] {
            Compose(IDC_DIR_FORWARD, QStringLiteral("1000"), [] { Shoot(QStringLiteral("duration")); });
            Next();
        },
        [] {
            Click(IDC_ADD_TO_GROUP);
            Compose(IDC_DIR_FORWARD_RIGHT, QStringLiteral("800"));
            Next();
        },
        [] {
            Click(IDC_ADD_TO_GROUP);
            Type(IDC_GROUP_NAME, QStringLiteral("出发"));
            Click(IDC_SAVE_GROUP);
            Shoot(QStringLiteral("group"));
            Next();
        },
        [] {
            Click(IDC_LOAD_PROGRAM);
            Keys(Console(), Qt::Key_E, Qt::ControlModifier);
            Next();
        },
        [] {
            Shoot(QStringLiteral("program"));
            Next();
        },
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != Console() && w->isVisible() && w->parentWidget() == Console())
                    w->close();
            auto* ports = static_cast<QComboBox*>(Console()->Control(IDC_PORT_LIST));
            ports->setCurrentIndex(0);
            Keys(Console(), Qt::Key_R, Qt::ControlModifier);
            Click(IDC_EXECUTE);
            QTimer::singleShot(1500, qApp, [] {
                Shoot(QStringLiteral("run"));
                Click(IDC_ABORT);
                Next();
            });
        },
        [] {
            Keys(Console(), Qt::Key_D, Qt::ControlModifier);
            QTimer::singleShot(900, qApp, [] {
                if (CDriveWindow* drive = Console()->DriveWindow())
                    Keys(drive, Qt::Key_F9);
                else
                    Fail(QStringLiteral("Ctrl+D opened no 驾驶 window"));
                Next();
            });
        },
        [] {
            Shoot(QStringLiteral("drive"));
            Next();
        },
        [] {
            if (CDriveWindow* drive = Console()->DriveWindow())
                drive->close();
            Keys(Console(), Qt::Key_F1);
            Next();
        },
        [] {
            Shoot(QStringLiteral("help"));
            Next();
        },
    };

    if (windows) {
        const QString name = QString::fromLocal8Bit(argv[3]);
        g_steps = {
            [] {
                Click(IDC_LOAD_PROGRAM);
                Keys(Console(), Qt::Key_D, Qt::ControlModifier);
                Next();
            },
            [] {
                Keys(Console(), Qt::Key_E, Qt::ControlModifier);
                Next();
            },
            [] {
                Keys(Console(), Qt::Key_R, Qt::ControlModifier);
                Next();
            },
            [] {
                Keys(Console(), Qt::Key_F1);
                Next();
            },
            [name] {
                Shoot(name);
                // Where each window went, for the record.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible())
                        std::printf("guideshot: %s at %d,%d %dx%d\n", qPrintable(w->windowTitle()),
                                    w->frameGeometry().x(), w->frameGeometry().y(),
                                    w->frameGeometry().width(), w->frameGeometry().height());
                Next();
            },
        };
    }

    CConsoleApp app;
    QTimer::singleShot(1500, qApp, [] {
        if (!Console() || !Console()->isVisible()) {
            Fail(QStringLiteral("the console did not show"));
            return;
        }
        Console()->activateWindow();
        Next();
    });
    app.Run();
    return g_status;
}
