#include "consoledlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QShortcut>

#include <algorithm>

#include "aboutdlg.h"
#include "drivewindow.h"
#include "durationdlg.h"
#include "examples.h"
#include "gbktext.h"
#include "helpwindow.h"
#include "link/porttexts.h"
#include "overview.h"
#include "paintpacer.h"
#include "picture.h"
#include "res/resource.h"
#include "resources.h"
#include "routepreview.h"
#include "seams.h"
#include "serialsettingsdlg.h"

namespace {

// The direction pad's codes, by button id from 1002.
constexpr std::uint16_t kDirectionCodes[] = {5, 1, 9, 4, 8, 6, 2, 10};

constexpr char kGroupFilter[] = "Group files(*.grp)|*.grp|All files(*.*)|*.*||";
constexpr char kProgramFilter[] = "Group files(*.rmc)|*.rmc|All files(*.*)|*.*||";

// How long closing waits for the abort frame to leave the port.
constexpr int kExitDrainMs = 200;

}  // namespace

QString RefusalMessage(Refusal why)
{
    switch (why) {
    case Refusal::None:
        break;
    case Refusal::NoCommand:
        return QStringLiteral(
            "当前没有命令（时间为 0 毫秒的命令不算）。\n"
            "请按方向按钮，输入大于 0 的毫秒数并确认。");
    case Refusal::GroupFull:
        return QStringLiteral("高级命令最多 12 条命令，已经满了。\n请先删除一项再添加。");
    case Refusal::ProgramFull:
        return QStringLiteral("控制程序最多 100 项，已经满了。\n请先删除一项再添加。");
    case Refusal::GroupNotSaved:
        return QStringLiteral("高级命令尚未保存。\n请先保存高级命令，再添加到控制程序。");
    case Refusal::GroupEmpty:
        return QStringLiteral("高级命令中没有命令。\n请先添加命令并保存，再添加到控制程序。");
    }
    return {};
}

GbkString NameFromChosenFile(const QString& fileName)
{
    const GbkString bytes = ToGbk(fileName);
    return bytes.size() <= 4 ? GbkString() : bytes.substr(0, bytes.size() - 4);
}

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
    ShowDrive();
    QObject::connect(&m_editor, &CScriptEditor::Changed, this, &CConsoleDlg::OnScriptChanged);
    // A save or a load shows its own lines; beside the console the name may have changed.
    QObject::connect(&m_editor, &CScriptEditor::Saved, this, &CConsoleDlg::RefreshBeside);
    QObject::connect(&m_editor.Stack(), &QUndoStack::indexChanged, this, &CConsoleDlg::UpdateUndoItems);
    new PaintPacer(this);
}

CConsoleDlg::~CConsoleDlg()
{
    delete m_driveWindow;
}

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

void CConsoleDlg::RefreshBeside()
{
    if (m_routePreview)
        m_routePreview->Refresh();
    if (m_overview)
        m_overview->Refresh();
    ShowChosenGroup();
}

bool CConsoleDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (SystemMenu* menu = GetSystemMenu()) {
        const QString about = LoadStringResource(IDS_ABOUTBOX);
        if (!about.isEmpty()) {
            menu->AppendSeparator();
            menu->AppendItem(IDM_ABOUTBOX, about + QStringLiteral("\tCtrl+Shift+A"));
        }
        menu->AppendItem(IDM_SERIALSETTINGS, QStringLiteral("串口设置…\tCtrl+Shift+P"));
        menu->AppendItem(IDM_ROUTEPREVIEW, QStringLiteral("路线预览…\tCtrl+R"));
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
        QObject::connect(shortcut, &QShortcut::activated, this,
                         [this] { OnSysCommand(IDM_ROUTEPREVIEW, 0); });
        menu->AppendItem(IDM_DRIVE, QStringLiteral("驾驶…\tCtrl+D"));
        auto* drive = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
        QObject::connect(drive, &QShortcut::activated, this, [this] { OnSysCommand(IDM_DRIVE, 0); });
        menu->AppendSeparator();
        menu->AppendItem(IDM_UNDO, {});
        menu->AppendItem(IDM_REDO, {});
        menu->AppendItem(IDM_OVERVIEW, QStringLiteral("程序总览…\tCtrl+E"));
        menu->AppendItem(IDM_IMPORTTEXT, QStringLiteral("导入文本…\tCtrl+I"));
        menu->AppendItem(IDM_EXPORTTEXT, QStringLiteral("导出文本…\tCtrl+T"));
        menu->AppendSeparator();
        menu->AppendItem(IDM_HELP, QStringLiteral("帮助（用户手册）…\tF1"));
        UpdateUndoItems();
    }
    const auto bind = [this](QKeySequence keys, unsigned id) {
        auto* shortcut = new QShortcut(keys, this);
        QObject::connect(shortcut, &QShortcut::activated, this, [this, id] { OnSysCommand(id, 0); });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Z), IDM_UNDO);
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), IDM_REDO);
    bind(QKeySequence(Qt::CTRL | Qt::Key_Y), IDM_REDO);
    bind(QKeySequence(Qt::CTRL | Qt::Key_E), IDM_OVERVIEW);
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), IDM_SERIALSETTINGS);
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), IDM_ABOUTBOX);
    bind(QKeySequence(Qt::CTRL | Qt::Key_I), IDM_IMPORTTEXT);
    bind(QKeySequence(Qt::CTRL | Qt::Key_T), IDM_EXPORTTEXT);
    // F1 from every window of the console's own (驾驶, 程序总览, 路线预览) as from the console.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::ApplicationShortcut);
    QObject::connect(help, &QShortcut::activated, this, [this] { OnSysCommand(IDM_HELP, 0); });
    // The port tooltips are filled when the operator reaches for the list, not here: listing
    // the ports reads sysfs for every terminal, and the window should show without waiting.
    if (auto* combo = qobject_cast<QComboBox*>(m_portList.Widget()))
        QObject::connect(combo, &QComboBox::activated, this, &CConsoleDlg::RefreshPortToolTips);

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    // The layer's window rectangle has exactly the 3-pixel frame and 30-pixel caption
    // counted here, so this lands on the frame's own place in the client area.
    const WinRect w = GetWindowRect();
    const WinRect s = m_picture.GetWindowRect();
    m_rcPicture = {s.left - w.left - 3, s.top - w.top - 30, s.right - w.left - 3, s.bottom - w.top - 30};

    m_pPicture = std::make_unique<std::uint8_t[]>(kPictureBytes);
    m_nPictureBytes = ReadPicture(PicturePath(QCoreApplication::applicationDirPath()).constData(),
                                  m_pPicture.get(), kPictureBytes);
    PreparePicture();
    ChooseLastPort();
    return true;
}

void CConsoleDlg::OnSysCommand(unsigned id, long param)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else if ((id & 0xFFF0) == IDM_SERIALSETTINGS) {
        CSerialSettingsDlg settings(this);
        settings.exec();
        RefreshPortToolTips();
    } else if ((id & 0xFFF0) == IDM_ROUTEPREVIEW) {
        OnRoutePreview();
    } else if ((id & 0xFFF0) == IDM_DRIVE) {
        OnDriveWindow();
    } else if ((id & 0xFFF0) == IDM_UNDO) {
        m_editor.Stack().undo();
    } else if ((id & 0xFFF0) == IDM_REDO) {
        m_editor.Stack().redo();
    } else if ((id & 0xFFF0) == IDM_OVERVIEW) {
        OnOverview();
    } else if ((id & 0xFFF0) == IDM_IMPORTTEXT) {
        OnImportText();
    } else if ((id & 0xFFF0) == IDM_EXPORTTEXT) {
        OnExportText();
    } else if ((id & 0xFFF0) == IDM_HELP) {
        ShowHelp(*this, ProgramPaneOnScreen());
    } else {
        CDialog::OnSysCommand(id, param);
    }
}

void CConsoleDlg::PreparePicture()
{
    m_drawnPicture = ::PreparePicture(m_pPicture.get(), m_nPictureBytes, {0, 0, kPictureSide, kPictureSide},
                                      QSize(m_rcPicture.Width(), m_rcPicture.Height()), devicePixelRatioF());
}

void CConsoleDlg::RefreshPortToolTips()
{
    const PortMap map = CurrentPortMap();
    for (int i = 0; i < m_portList.GetCount(); ++i) {
        const int port = m_portList.GetLBText(i).trimmed().mid(3).toInt();  // " COM3"
        if (port >= kFirstPort && port <= kLastPort)
            m_portList.SetItemToolTip(i, PortToolTip(map[port - kFirstPort]));
    }
    if (auto* combo = qobject_cast<QComboBox*>(m_portList.Widget())) {
        const int chosen = combo->currentIndex();
        combo->setToolTip(chosen >= 0
                              ? combo->itemData(chosen, Qt::ToolTipRole).toString()
                              : QStringLiteral("选择串口。右键单击这里打开窗口菜单，其中有“串口设置…”。"));
    }
}

bool CConsoleDlg::eventFilter(QObject* watched, QEvent* event)
{
    auto* combo = qobject_cast<QComboBox*>(m_portList.Widget());
    if (combo && (watched == combo || watched == combo->lineEdit())) {
        switch (event->type()) {
        case QEvent::ContextMenu:
            ShowSystemMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::ToolTip:
            // Before the list drops down or a tooltip shows: what is plugged in now.
            RefreshPortToolTips();
            break;
        default:
            break;
        }
    }
    return CDialog::eventFilter(watched, event);
}

CRoutePreview* CConsoleDlg::RoutePreview() const
{
    return m_routePreview;
}

void CConsoleDlg::OnRoutePreview()
{
    if (!m_routePreview) {
        m_routePreview = new CRoutePreview(m_programList, m_groupList, m_drive.Clock(), this);
        QObject::connect(&m_drive, &CDriveController::RunStarted, m_routePreview,
                         &CRoutePreview::OnRunStarted);
        QObject::connect(&m_drive, &CDriveController::GroupSent, m_routePreview, &CRoutePreview::OnGroupSent);
        QObject::connect(&m_drive, &CDriveController::Acknowledged, m_routePreview,
                         &CRoutePreview::OnAcknowledged);
        QObject::connect(&m_drive, &CDriveController::RunEnded, m_routePreview, &CRoutePreview::OnRunEnded);
        // Opened during a program run, it follows from the group in flight on.
        if (const DriveSnapshot& run = m_drive.Snapshot(); run.phase == DrivePhase::Running) {
            m_routePreview->OnRunStarted(m_drive.RunProgram());
            m_routePreview->OnGroupSent(run.group);
        }
        m_routePreview->PlaceBeside(*this, ProgramPaneOnScreen());
    }
    m_routePreview->show();
    m_routePreview->raise();
}

CDriveWindow* CConsoleDlg::DriveWindow() const
{
    return m_driveWindow;
}

void CConsoleDlg::OnDriveWindow()
{
    if (!m_driveWindow) {
        const auto insert = [this](const std::vector<GroupRecord>& groups) {
            // One undoable step: 撤销 takes the whole recording back out.
            if (m_editor.InsertGroupsAfterCurrent(
                    groups, QStringLiteral("插入录制的 %1 组").arg(groups.size())) != EditResult::Done)
                return GbkString();
            return m_strProgramStatus;
        };
        m_driveWindow = new CDriveWindow(m_drive, m_drive.Clock(), m_programList, insert, this);
        QObject::connect(&m_drive, &CDriveController::DriveStepAnswered, &m_driveWindow->Drive(),
                         &CLiveDrive::StepAnswered);
        // 中止, a port that failed or vanished, or stopping for exit end the drive: nothing is
        // sent for it any more, and nothing held drives on.
        QObject::connect(&m_drive, &CDriveController::DriveEnded, &m_driveWindow->Drive(),
                         &CLiveDrive::OnLineEnded);
        m_driveWindow->PlaceBeside(*this, ProgramPaneOnScreen());
    }
    m_driveWindow->show();
    m_driveWindow->raise();
    m_driveWindow->activateWindow();
}

COverview* CConsoleDlg::Overview() const
{
    return m_overview;
}

void CConsoleDlg::OnOverview()
{
    if (!m_overview) {
        m_overview = new COverview(m_editor, this);
        QObject::connect(m_overview, &COverview::VisibilityChanged, this, &CConsoleDlg::ShowChosenGroup);
        m_overview->PlaceBeside(*this, ProgramPaneOnScreen());
    }
    m_overview->show();
    m_overview->raise();
    m_overview->activateWindow();
    ShowChosenGroup();
}

QRect CConsoleDlg::ProgramPaneOnScreen() const
{
    // The 控制程序 group box holds the program's fields and 执行.
    for (const QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow() && w->windowTitle() == QStringLiteral("控制程序"))
            return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return frameGeometry();
}

void CConsoleDlg::ShowChosenGroup()
{
    if (m_routePreview)
        m_routePreview->SetChosen(m_overview && m_overview->isVisible() ? m_programList.Cursor() + 1 : 0);
}

void CConsoleDlg::OnScriptChanged(int parts)
{
    if (parts & CScriptEditor::GroupPart) {
        m_strGroupStatus = m_groupList.Current();
        GetDlgItem(IDC_GROUP_STATUS).SetWindowText(FromGbk(m_strGroupStatus));
    }
    if (parts & CScriptEditor::ProgramPart) {
        m_strProgramStatus = m_programList.Current();
        GetDlgItem(IDC_PROGRAM_STATUS).SetWindowText(FromGbk(m_strProgramStatus));
    }
    RefreshBeside();
}

void CConsoleDlg::UpdateUndoItems()
{
    SystemMenu* menu = GetSystemMenu();
    if (!menu)
        return;
    const QUndoStack& stack = m_editor.Stack();
    const auto item = [](const QString& verb, const QString& step, const char* keys) {
        return (step.isEmpty() ? verb : verb + QLatin1Char(' ') + step) + QLatin1Char('\t') +
               QLatin1String(keys);
    };
    menu->SetItem(IDM_UNDO, item(QStringLiteral("撤销"), stack.undoText(), "Ctrl+Z"), stack.canUndo());
    menu->SetItem(IDM_REDO, item(QStringLiteral("重做"), stack.redoText(), "Ctrl+Shift+Z"), stack.canRedo());
}

void CConsoleDlg::OnCancel()
{
    // The question takes the keyboard, and leaving must not find the car driving: the drive
    // stops first.
    if (m_driveWindow)
        m_driveWindow->LetGo();
    const bool running = m_drive.Snapshot().phase == DrivePhase::Running;
    QStringList unsaved;
    if (m_groupList.Unsaved())
        unsaved << QStringLiteral("高级命令尚未保存");
    if (m_programList.Unsaved())
        unsaved << QStringLiteral("控制程序尚未保存");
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
    m_drive.StopForExit(kExitDrainMs);
    CDialog::OnCancel();
}

void CConsoleDlg::ShowRefusal(Refusal why)
{
    if (why != Refusal::None)
        ShowMessage(RefusalMessage(why), this);
}

void CConsoleDlg::paintEvent(QPaintEvent* event)
{
    const QRect picture(m_rcPicture.left, m_rcPicture.top, m_rcPicture.Width(), m_rcPicture.Height());
    if (event->region().intersects(picture)) {
        if (!m_drawnPicture.isNull() && m_drawnPicture.devicePixelRatio() != devicePixelRatioF())
            PreparePicture();  // moved to a screen of another pixel density
        DrawPicture(this, m_rcPicture, m_drawnPicture);
    }
    CDialog::paintEvent(event);
}

void CConsoleDlg::OnDirection(int id)
{
    const std::uint16_t duration = AskDuration();
    m_strCommand = m_singleCommand.Compose(kDirectionCodes[id - IDC_DIR_FORWARD_LEFT], duration);
    UpdateData(false);
}

void CConsoleDlg::OnAddToGroup()
{
    const Refusal why = m_singleCommand.AddToGroupRefusal();
    m_strGroupStatus = m_editor.Record(QStringLiteral("添加到高级命令"), CScriptEditor::GroupPart,
                                       [this] { return m_singleCommand.AddToGroup(); });
    m_strGroupName.clear();
    UpdateData(false);
    ShowRefusal(why);
}

void CConsoleDlg::OnCommandToProgram()
{
    const Refusal why = m_singleCommand.AddToProgramRefusal();
    m_strProgramStatus = m_editor.Record(QStringLiteral("添加命令到控制程序"), CScriptEditor::ProgramPart,
                                         [this] { return m_singleCommand.AddToProgram(); });
    m_strProgramName.clear();
    UpdateData(false);
    ShowRefusal(why);
}

void CConsoleDlg::OnGroupPrevious()
{
    m_strGroupStatus = m_groupList.Previous();
    UpdateData(false);
}

void CConsoleDlg::OnGroupNext()
{
    m_strGroupStatus = m_groupList.Next();
    UpdateData(false);
}

void CConsoleDlg::OnGroupDelete()
{
    m_strGroupStatus = m_editor.Record(QStringLiteral("删除高级命令第 %1 条").arg(m_groupList.Cursor() + 1),
                                       CScriptEditor::GroupPart, [this] { return m_groupList.Delete(); });
    m_strGroupName.clear();
    UpdateData(false);
}

void CConsoleDlg::OnGroupToProgram()
{
    const Refusal why = m_groupList.AddToProgramRefusal();
    m_strProgramStatus = m_editor.Record(QStringLiteral("添加高级命令到控制程序"), CScriptEditor::ProgramPart,
                                         [this] { return m_groupList.AddToProgram(); });
    m_strProgramName.clear();
    UpdateData(false);
    ShowRefusal(why);
}

void CConsoleDlg::OnProgramPrevious()
{
    m_strProgramStatus = m_programList.Previous();
    UpdateData(false);
}

void CConsoleDlg::OnProgramNext()
{
    m_strProgramStatus = m_programList.Next();
    UpdateData(false);
}

void CConsoleDlg::OnProgramDelete()
{
    m_strProgramStatus =
        m_editor.Record(QStringLiteral("删除第 %1 项").arg(m_programList.Cursor() + 1),
                        CScriptEditor::ProgramPart, [this] { return m_programList.Delete(); });
    m_strProgramName.clear();
    UpdateData(false);
}

template <class List>
void CConsoleDlg::SaveList(List& list, CScriptEditor::Part part, int nameControl, const GbkString& name)
{
    const QString unstorable = UnstorableInGbk(GetDlgItemText(nameControl));
    if (!unstorable.isEmpty()) {
        QStringList each;
        for (const char32_t c : unstorable.toUcs4())
            each << QString::fromUcs4(&c, 1);
        ShowMessage(QStringLiteral("文件名中有无法保存的字符：%1\n未保存。").arg(each.join(QLatin1Char(' '))),
                    this);
        return;
    }
    try {
        const GbkString other = list.OtherFileReplacedBy(name);
        const int replace = 0;
        const int cancel = 1;
        if (!other.empty() &&
            AskQuestion(QStringLiteral("“%1”已存在。\n要替换它吗？").arg(FromGbk(other)),
                        {QStringLiteral("替换"), QStringLiteral("取消")}, cancel, this) != replace)
            return;
        list.Save(name);
        // Also shows the name the save gave the group or program beside the console.
        m_editor.MarkSaved(part);
    } catch (const ScriptFileError& e) {
        ShowMessage(QString::fromUtf8(e.what()), this);
    }
}

void CConsoleDlg::OnSaveGroup()
{
    UpdateData(true);
    SaveList(m_groupList, CScriptEditor::GroupPart, IDC_GROUP_NAME, m_strGroupName);
}

void CConsoleDlg::OnSaveProgram()
{
    UpdateData(true);
    SaveList(m_programList, CScriptEditor::ProgramPart, IDC_PROGRAM_NAME, m_strProgramName);
}

void CConsoleDlg::LoadList(CCommandList& list, CScriptEditor::Part part, const char* extension,
                           const char* filter, const QString& kind, GbkString& name, GbkString& status)
{
    // No parent: the dialog belongs to the main window, the console.
    CFileDialog dialog(true, QString::fromLatin1(extension), QStringLiteral("*.") + QLatin1String(extension),
                       kOfnHideReadOnly | kOfnFileMustExist, QString::fromLatin1(filter));
    if (dialog.DoModal() == IDOK) {
        const QString chosen = dialog.GetFileName();
        const QString suffix = QLatin1Char('.') + QLatin1String(extension);
        // The name loses its last four bytes and gets the extension back: anything else
        // would load another file than the one chosen.
        if (!chosen.endsWith(suffix)) {
            ShowMessage(QStringLiteral("“%1”不是%2。\n%2的名称以 %3 结尾，请选择这样的文件。")
                            .arg(chosen, kind, suffix),
                        this);
            return;
        }
        if (const QString unusable = UnstorableInGbk(chosen); !unusable.isEmpty()) {
            ShowMessage(QStringLiteral("“%1”的名称中有无法使用的字符：%2\n未读入。").arg(chosen, unusable),
                        this);
            return;
        }
        const GbkString chosenName = NameFromChosenFile(chosen);
        try {
            const QString step = part == CScriptEditor::GroupPart ? QStringLiteral("读入高级命令 %1")
                                                                  : QStringLiteral("读入程序 %1");
            status =
                m_editor.Record(step.arg(FromGbk(chosenName)), part, [&] { return list.Load(chosenName); });
            m_editor.MarkSaved(part);
        } catch (const ScriptFileError& e) {
            ShowMessage(QString::fromUtf8(e.what()), this);
            return;
        }
        name = chosenName;
    }
    UpdateData(false);
}

void CConsoleDlg::OnLoadGroup()
{
    LoadList(m_groupList, CScriptEditor::GroupPart, "grp", kGroupFilter, QStringLiteral("高级命令文件"),
             m_strGroupName, m_strGroupStatus);
}

void CConsoleDlg::OnLoadProgram()
{
    OfferExamples(this);  // a first 读入 with no program yet
    LoadList(m_programList, CScriptEditor::ProgramPart, "rmc", kProgramFilter, QStringLiteral("控制程序文件"),
             m_strProgramName, m_strProgramStatus);
}
