// Drives the real console on an X server for screenshots of the route preview: writes and
// loads a program with Chinese group names, opens the preview with its shortcut, shoots,
// starts the run on COM1 (the virtual car, named by KORVALA_COM1), and shoots again while
// the second group is out. Usage: korvala_previewshot BEFORE.png DURING.png
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>

#include "console/consoleapp.h"
#include "console/consoledlg.h"
#include "console/routepreview.h"
#include "console/seams.h"
#include "console/winapp.h"
#include "res/resource.h"
#include "script/gbktext.h"

namespace {

int g_status = 0;

void Fail(const char* what)
{
    std::fprintf(stderr, "previewshot: %s\n", what);
    g_status = 1;
}

bool Shoot(const QString& path)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && screen->grabWindow(0).save(path, "PNG"))
        return true;
    Fail("could not grab the screen");
    return false;
}

// A program of four groups, the first lasting 3 s, written in the current folder.
bool WriteDemoProgram(const QString& path)
{
    struct PlannedGroup {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> steps;
    };
    const PlannedGroup groups[] = {{"出库", {{1, 1000}, {5, 2000}}},
                                   {"直行", {{1, 2000}}},
                                   {"右转弯", {{9, 1000}, {1, 1000}}},
                                   {"倒车入位", {{10, 1500}, {2, 500}}}};
    ProgramRecord record;
    std::memset(&record, 0, sizeof record);
    SetFieldText(record.header.name, ToGbk(QStringLiteral("演示路线")));
    for (const PlannedGroup& planned : groups) {
        GroupRecord& group = record.slots[record.header.count++];
        SetFieldText(group.header.name, ToGbk(QString::fromUtf8(planned.name)));
        for (const auto& [code, ms] : planned.steps)
            group.slots[group.header.count++] = CommandRecord{{}, 0, code, ms};
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(reinterpret_cast<const char*>(&record), sizeof record) == sizeof record)
        return true;
    Fail("could not write the program");
    return false;
}

// Once `ready` holds, runs `then`; gives up with `what` after 30 s. A busy machine only
// makes it wait longer.
void When(std::function<bool()> ready, std::function<void()> then, const char* what)
{
    auto* poll = new QTimer(qApp);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(poll, &QTimer::timeout, qApp, [=] {
        if (!ready() && clock->elapsed() < 30000)
            return;
        poll->stop();
        poll->deleteLater();
        const bool timedOut = !ready();
        delete clock;
        if (timedOut) {
            Fail(what);
            if (QWidget* console = AfxGetMainWnd())
                console->close();
            return;
        }
        then();
    });
    poll->start(50);
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BEFORE.png DURING.png\n", argv[0]);
        return 2;
    }
    const QString before = QString::fromLocal8Bit(argv[1]);
    const QString during = QString::fromLocal8Bit(argv[2]);
    const QString program = QStringLiteral("demo.rmc");
    if (!WriteDemoProgram(program))
        return 1;
    SetFileDialogHandler([program](const FileDialogRequest&) { return std::optional<QString>(program); });
    SetMessageBoxHandler([](const MessageBoxRequest& r) { Fail(qPrintable(r.text)); });
    // Closing during the run asks first: the pictures are taken, so 退出, which stops the car.
    SetQuestionHandler([](const QuestionRequest&) { return 0; });

    CConsoleApp app;
    auto console = [&app] { return static_cast<CConsoleDlg*>(app.m_pMainWnd); };
    // The shortcut belongs to the console's window: wait until it has the keyboard.
    When(
        [&] {
            if (!console() || !console()->isVisible())
                return false;
            console()->activateWindow();
            return QApplication::activeWindow() == console();
        },
        [&] {
            QTest::mouseClick(console()->Control(IDC_LOAD_PROGRAM), Qt::LeftButton);
            static_cast<QComboBox*>(console()->Control(IDC_PORT_LIST))->setCurrentIndex(0);
            QTest::keyClick(console()->focusWidget(), Qt::Key_R, Qt::ControlModifier);
            When([&] { return console()->RoutePreview() && console()->RoutePreview()->isVisible(); },
                 [&] {
                     // Time for both windows to paint.
                     QTimer::singleShot(1000, qApp, [&] {
                         Shoot(before);
                         QTest::mouseClick(console()->Control(IDC_EXECUTE), Qt::LeftButton);
                         // The first group lasts 3 s, the second 2 s: shoot 0.8 s into the second.
                         When([&] { return console()->RoutePreview()->Highlighted() == 2; },
                              [&] {
                                  QTimer::singleShot(800, qApp, [&] {
                                      if (console()->RoutePreview()->Highlighted() != 2)
                                          Fail("the second group was no longer out when shot");
                                      Shoot(during);
                                      console()->close();
                                  });
                              },
                              "the preview never showed the second group out");
                     });
                 },
                 "Ctrl+R opened no preview");
        },
        "the console never became the active window");
    app.Run();
    return g_status;
}
