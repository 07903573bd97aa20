// The console's main window: its list objects, fields and picture, the exchange between the
// fields and the members, and closing it, which asks first when work or a run would be lost.
#include "consoledlg.h"

#include <QCoreApplication>
#include <QPaintEvent>

#include "calibrationwindow.h"
#include "drivewindow.h"
#include "fleetwindow.h"
#include "paintpacer.h"
#include "picture.h"
#include "planwindow.h"
#include "res/resource.h"
#include "resources.h"
#include "seams.h"

namespace {

// How long closing waits for the abort frame to leave the port.
constexpr int kExitDrainMs = 200;

}  // namespace

CConsoleDlg::CConsoleDlg(QWidget* parent, std::unique_ptr<CDriveClock> clock)
    : CDialog(IDD_CONSOLE, parent),
      m_drive(m_programList, m_groupList, m_singleCommand, nullptr, std::move(clock)),
      m_hIcon(LoadIconResource(IDR_MAINFRAME))
{
    OnClickedRange(IDC_DIR_FORWARD_LEFT, IDC_DIR_BACK_RIGHT, &CConsoleDlg::OnDirection);
    OnClicked(IDC_TEST_COMMAND, &CConsoleDlg::OnTestCommand);
    OnClicked(IDC_ADD_TO_GROUP, &CConsoleDlg::OnAddToGroup);
    OnClicked(IDC_COMMAND_TO_PROGRAM, &CConsoleDlg::OnCommandToProgram);
    OnClicked(IDC_GROUP_PREVIOUS, &CConsoleDlg::OnGroupPrevious);
    OnClicked(IDC_GROUP_NEXT, &CConsoleDlg::OnGroupNext);
    OnClicked(IDC_GROUP_DELETE, &CConsoleDlg::OnGroupDelete);
    OnClicked(IDC_TEST_GROUP, &CConsoleDlg::OnTestGroup);
    OnClicked(IDC_GROUP_TO_PROGRAM, &CConsoleDlg::OnGroupToProgram);
    OnClicked(IDC_LOAD_GROUP, &CConsoleDlg::OnLoadGroup);
    OnClicked(IDC_SAVE_GROUP, &CConsoleDlg::OnSaveGroup);
    OnClicked(IDC_LOAD_PROGRAM, &CConsoleDlg::OnLoadProgram);
    OnClicked(IDC_SAVE_PROGRAM, &CConsoleDlg::OnSaveProgram);
    OnClicked(IDC_PROGRAM_PREVIOUS, &CConsoleDlg::OnProgramPrevious);
    OnClicked(IDC_PROGRAM_NEXT, &CConsoleDlg::OnProgramNext);
    OnClicked(IDC_PROGRAM_DELETE, &CConsoleDlg::OnProgramDelete);
    OnClicked(IDC_EXECUTE, &CConsoleDlg::OnExecute);
    OnClicked(IDC_ABORT, &CConsoleDlg::OnAbort);
    OnClicked(IDC_REPEAT, &CConsoleDlg::OnRepeat);
    OnClicked(IDC_INTERFACE_TEST, &CConsoleDlg::OnInterfaceTest);
    OnSelChange(IDC_PORT_LIST, &CConsoleDlg::OnSelectPort);
    ConnectDrive();
    QObject::connect(&m_editor, &CScriptEditor::Changed, this, &CConsoleDlg::OnScriptChanged);
    // A save or a load shows its own lines; beside the console the name may have changed.
    QObject::connect(&m_editor, &CScriptEditor::Saved, this, &CConsoleDlg::RefreshBeside);
    QObject::connect(&m_editor.Stack(), &QUndoStack::indexChanged, this, &CConsoleDlg::UpdateUndoItems);
    new PaintPacer(this);
}

CConsoleDlg::~CConsoleDlg()
{
    delete m_driveWindow;
    delete m_calibration;
    // The class's window before the class; the class stops every car as it goes.
    delete m_fleetWindow;
    m_fleet.reset();
}

// One set of bindings serves both directions. A handler that needs what the operator typed must
// call UpdateData(true) first, because the string members otherwise still hold the text of the
// last exchange.
void CConsoleDlg::DoDataExchange(CDataExchange& dx)
{
    DDX_Control(dx, IDC_PICTURE, m_picture);
    DDX_Control(dx, IDC_PORT_LIST, m_portList);
    DDX_Text(dx, IDC_COMMAND, m_strCommand);
    DDX_Text(dx, IDC_GROUP_STATUS, m_strGroupStatus);
    DDX_Text(dx, IDC_GROUP_NAME, m_strGroupName);
    DDX_Text(dx, IDC_PROGRAM_NAME, m_strProgramName);
    DDX_Text(dx, IDC_PROGRAM_STATUS, m_strProgramStatus);
    // The serial control (IDC_COMM) is a member object with no window of its own here.
    DDX_Text(dx, IDC_RUN_STATUS, m_strRunStatus);
    // Every change of the program or the group ends in a refresh of the fields.
    if (!dx.m_bSaveAndValidate)
        RefreshBeside();
}

bool CConsoleDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    BuildWindowMenu();

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    // The layer's window rectangle is the client area grown by its frame and caption, so taking
    // them off again lands on the frame's own place in the client area.
    const WinRect w = GetWindowRect();
    const WinRect s = m_picture.GetWindowRect();
    const int left = w.left + kFrameWidth;
    const int top = w.top + kCaptionHeight;
    m_rcPicture = {s.left - left, s.top - top, s.right - left, s.bottom - top};

    m_pPicture = std::make_unique<std::uint8_t[]>(kPictureBytes);
    m_nPictureBytes = ReadPicture(PicturePath(QCoreApplication::applicationDirPath()).constData(),
                                  m_pPicture.get(), kPictureBytes);
    PreparePicture();
    m_baseTitle = windowTitle();
    ChooseLastPort();
    return true;
}

void CConsoleDlg::PreparePicture()
{
    // The leading :: reaches the free function; without it the member of the same name would hide
    // it. The pixel ratio is passed along so that the picture is made for the screen's real
    // pixels, and paintEvent compares it later.
    m_drawnPicture = ::PreparePicture(m_pPicture.get(), m_nPictureBytes, {0, 0, kPictureSide, kPictureSide},
                                      QSize(m_rcPicture.Width(), m_rcPicture.Height()), devicePixelRatioF());
}

void CConsoleDlg::OnCancel()
{
    // The question takes the keyboard, and leaving must not find the car driving: the drive
    // stops first.
    if (m_driveWindow)
        m_driveWindow->LetGo();
    const bool running = m_drive.Snapshot().phase == DrivePhase::Running || FleetRunning();
    QStringList unsaved;
    if (m_groupList.Unsaved())
        unsaved << QStringLiteral("高级命令尚未保存");
    if (m_programList.Unsaved())
        unsaved << QStringLiteral("控制程序尚未保存");
    if (m_planWindow && m_planWindow->Unsaved())
        unsaved << QStringLiteral("路线规划中的路线尚未保存");
    if (running || !unsaved.isEmpty()) {
        // One box says all there is to lose.
        QStringList lines;
        if (running)
            lines << (unsaved.isEmpty() ? QStringLiteral("程序正在执行。退出将让小车停下，仍要退出吗？")
                                        : QStringLiteral("程序正在执行。退出将让小车停下。"));
        if (!unsaved.isEmpty())
            lines << unsaved << QStringLiteral("仍要退出吗？");
        const int exit = 0;
        const int cancel = 1;
        if (AskQuestion(lines.join(QLatin1Char('\n')), {QStringLiteral("退出"), QStringLiteral("取消")},
                        cancel, this) != exit)
            return;
    }
    // The car must not drive on with nobody at the console; the frame is given time to leave.
    // The class's cars are told first, each on its own thread, so that none waits for this one.
    if (m_fleet)
        m_fleet->StopAll();
    const DriveResult stopped = m_drive.StopForExit(kExitDrainMs);
    if (m_fleet)
        m_fleet->StopForExit(fleet::CFleet::kExitDeadlineMs);
    if (stopped == DriveResult::PortRefused || stopped == DriveResult::SendRefused) {
        // The car may still be driving and was not told: the operator must know before the
        // window goes.
        ShowMessage(m_drive.LastFailure().message, this);
    }
    CDialog::OnCancel();
}

void CConsoleDlg::paintEvent(QPaintEvent* event)
{
    const QRect picture(m_rcPicture.left, m_rcPicture.top, m_rcPicture.Width(), m_rcPicture.Height());
    if (event->region().intersects(picture)) {
        // The scaled picture is kept between paints and made again only when the pixel ratio
        // differs. A null picture is not tried again here.
        if (!m_drawnPicture.isNull() && m_drawnPicture.devicePixelRatio() != devicePixelRatioF())
            PreparePicture();  // moved to a screen of another pixel density
        DrawPicture(this, m_rcPicture, m_drawnPicture);
    }
    CDialog::paintEvent(event);
}
