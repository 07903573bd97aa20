// The console's main window. Its parts, one job a file: consoledlg.cpp (the window, its fields
// and picture, closing), consoleedit.cpp (composing and editing, undo), consolefiles.cpp (saving
// and loading groups and programs), consolerun.cpp (driving the car), consoletext.cpp (programs
// as text), consolewindows.cpp (the windows beside it) and windowmenu.cpp (the window menu, the
// stop key and the tooltips).
#pragma once

#include <QIcon>
#include <QImage>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

#include "dialog.h"
#include "edit/scripteditor.h"
#include "fleet/fleet.h"
#include "link/drivecontroller.h"
#include "profile/carprofile.h"
#include "script/commandlist.h"
#include "windowmenu.h"

class CCalibrationWindow;
class CDriveWindow;
class CFleetWindow;
class COverview;
class CPlanWindow;
class CRoutePreview;
class CStopKey;
class QAction;

class CConsoleDlg : public CDialog {
    Q_OBJECT
public:
    // `clock`: the run's time, the system's steady clock when none is given (tests give a fake).
    explicit CConsoleDlg(QWidget* parent = nullptr, std::unique_ptr<CDriveClock> clock = nullptr);
    // The 驾驶 window goes first: it drives through the controller, which goes with the console.
    ~CConsoleDlg() override;

    // The list objects first: constructing them resets the script store.
    CProgramList m_programList;
    CGroupList m_groupList;
    CSingleCommand m_singleCommand;
    // Every change of the group and the program goes through here, as a step that can be undone.
    CScriptEditor m_editor{m_programList, m_groupList};

    CStatic m_picture;
    CComboBox m_portList;
    GbkString m_strCommand;
    GbkString m_strGroupStatus;
    GbkString m_strGroupName;
    GbkString m_strProgramName;
    GbkString m_strProgramStatus;
    // The serial control (control 1032, which keeps its place in the tab order but has no
    // window), the reply receiver and the frame buffer live in the drive controller, which runs
    // tests and programs; the window shows what it reports.
    CDriveController m_drive;
    GbkString m_strRunStatus;
    QIcon m_hIcon;
    std::unique_ptr<std::uint8_t[]> m_pPicture;
    std::size_t m_nPictureBytes = 0;  // how much of the picture car.bmp supplied
    WinRect m_rcPicture;
    QImage m_drawnPicture;  // the picture scaled into m_rcPicture once, so a paint only copies it

    // The car the chosen port drives as, and the file it came from (empty: the built-in car).
    const profile::CarProfile& Car() const { return m_car; }
    const QString& CarFile() const { return m_carFile; }
    // The route preview once it was opened (window menu or Ctrl+R), else null.
    CRoutePreview* RoutePreview() const;
    // The 驾驶 window once it was opened (window menu or Ctrl+D), else null.
    CDriveWindow* DriveWindow() const;
    // The program overview once it was opened (window menu or Ctrl+E), else null.
    COverview* Overview() const;
    // The 标定 window once it was opened (window menu or Ctrl+K), else null.
    CCalibrationWindow* Calibration() const;
    // The 路线规划 window once it was opened (window menu or Ctrl+P), else null.
    CPlanWindow* PlanWindow() const;
    // The 车队 window once it was opened (window menu or Ctrl+Shift+F), else null; the class of
    // cars it shows, made with it (and kept when the window closes), else null.
    CFleetWindow* FleetWindow() const;
    fleet::CFleet* Fleet() const;
    // Opens the 车队 window with the roster in `path` (--roster); false when it was refused.
    bool OpenRoster(const QString& path);
    // Whether a car of the class is running a program.
    bool FleetRunning() const;
    // What the class's cars run over (the production fleet's line devices and steady clocks
    // when empty); tests set it before the window opens.
    fleet::PartsMaker m_fleetParts;
    // The window menu's action made from the entry `name` of WindowMenuTable(), else null.
    QAction* WindowMenuAction(const char* name) const;

protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
    // Enter on a field or the port list: closing would lose the unsaved group and
    // program, so the console ignores it. 退出, Escape and the close box still close,
    // asking first (OnCancel).
    void OnOK() override {}
    // 退出, Escape, the close box and 关闭: during a program run or with unsaved work, asks
    // first; leaving a run sends the abort frame before the window closes.
    void OnCancel() override;
    void paintEvent(QPaintEvent* event) override;
    // A right click on the port list opens the window menu, where 串口设置 is.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Composing and editing (consoleedit.cpp); saving and loading (consolefiles.cpp)
    void OnDirection(int id);
    void OnAddToGroup();
    void OnCommandToProgram();
    void OnGroupPrevious();
    void OnGroupNext();
    void OnGroupDelete();
    void OnGroupToProgram();
    void OnLoadGroup();
    void OnSaveGroup();
    void OnLoadProgram();
    void OnSaveProgram();
    void OnProgramPrevious();
    void OnProgramNext();
    void OnProgramDelete();
    // The program, or the group, as text (consoletext.cpp): 导入文本… reads a text file as one
    // step to undo, a program into the program and a group or commands into the working
    // group; 导出文本… writes the program, or the working group while the program is empty.
    // Refused texts are shown with their line and column, and change nothing.
    void OnImportText();
    void OnExportText();
    // 导出讲义… (consolehandout.cpp): the program on the chosen port's car as a lesson's handout,
    // a PDF; refused while the program is empty.
    void OnExportHandout();

    // Driving the car (consolerun.cpp): each forwards to the drive controller.
    void OnTestCommand();
    void OnTestGroup();
    void OnExecute();
    void OnAbort();
    void OnRepeat();
    void OnInterfaceTest();
    void OnSelectPort();
    // 连接检查 from the window menu: the abort frame on the chosen port, its answer timed on
    // the run line.
    void OnLinkCheck();
    // 车型… from the window menu: a profile file for the chosen port (console/carchoice.h),
    // read whole or refused with its line and column, the car before it kept.
    void OnCarProfile();

private:
    friend std::span<const WindowMenuEntry> WindowMenuTable();

    // The window menu (windowmenu.cpp): its actions from WindowMenuTable(), the stop key on
    // its 中止, and 中止's tooltip naming the key.
    void BuildWindowMenu();
    void OnAbout();
    void OnSerialSettings();
    void OnHelp();
    void OnUndo();
    void OnRedo();
    CStopKey* m_stopKey = nullptr;

    // Each port list item's tooltip: the device its COM number means now.
    void RefreshPortToolTips();
    // Connects the window to what the drive controller reports: its snapshot, sends, refusals
    // and failures, shown as they come.
    void ConnectDrive();
    void ShowRun(const DriveSnapshot& run);
    // Reads the fields, then hands the chosen port (0 when none) to the drive controller.
    void ReadPortChoice();
    // At start: the port chosen last time, when its device is still there (consolerun.cpp);
    // when it is gone, none, and the run line says which.
    void ChooseLastPort();
    // Scales the picture into m_rcPicture for the window's present pixel density.
    void PreparePicture();

    // The car the chosen port drives as (the built-in car until a profile is chosen for it) and
    // the file it was read from (empty for the built-in car): what the route preview and its
    // totals drive. Read again whenever another port is chosen.
    profile::CarProfile m_car = profile::BuiltIn();
    QString m_carFile;
    void UseCarOfPort();
    // `file`, read as `car`, becomes the car of the port that opens `device` (remembered across
    // starts) and, when that is the port chosen now, the console's car.
    void TakeCar(const QString& device, const QString& file, profile::CarProfile car);
    // The device or address the chosen port opens now; empty when none is chosen.
    QString DeviceOfChosenPort() const;
    // The car's name in the window title, and the car handed to the preview (and to 标定, as
    // its start).
    void ShowCar();
    QString m_baseTitle;

    // Opens the route preview beside the console, or brings it forward.
    void OnRoutePreview();
    QPointer<CRoutePreview> m_routePreview;
    // Opens the 驾驶 window beside the console, or brings it forward.
    void OnDriveWindow();
    QPointer<CDriveWindow> m_driveWindow;
    // Opens the program overview beside the console, or brings it forward.
    void OnOverview();
    QPointer<COverview> m_overview;
    // Opens the 标定 window beside the console, or brings it forward.
    void OnCalibration();
    QPointer<CCalibrationWindow> m_calibration;
    // The device 标定's last run went out on: the port whose car it measured.
    QString m_calibratedDevice;
    // Opens the 路线规划 window beside the console, or brings it forward; its 生成程序 puts the
    // program in place of the console's or after it, one step of the console's undo stack.
    void OnPlanWindow();
    QPointer<CPlanWindow> m_planWindow;
    // Opens the 车队 window beside the console, or brings it forward (consolefleet.cpp).
    void OnFleetWindow();
    QPointer<CFleetWindow> m_fleetWindow;
    std::unique_ptr<fleet::CFleet> m_fleet;
    // Where the 控制程序 pane (the group box around 执行 and the program's fields) is on the
    // screen: what the overview leaves in view.
    QRect ProgramPaneOnScreen() const;
    // Shows a change made by an edit, an undo or a redo: the status lines of `parts` (typed
    // names stay as they are), the preview and the overview.
    void OnScriptChanged(int parts);
    // The window menu's 撤销 and 重做 name the step they would take.
    void UpdateUndoItems();
    // The preview stands out the program's position while the overview is open.
    void ShowChosenGroup();
    // The windows beside the console show the group and the program as they are now.
    void RefreshBeside();

    // An addition or a deletion in the pane of `part` as one step named `step`: the pane's
    // status line takes what `change` returns, its name field is emptied even when nothing
    // changed, the fields are refreshed, and then `why` (the refusal asked for before the
    // change) is said.
    void EditPane(CScriptEditor::Part part, const QString& step, const std::function<GbkString()>& change,
                  Refusal why = Refusal::None);
    // Says why an addition or a test changed nothing; nothing for Refusal::None.
    void ShowRefusal(Refusal why);
    // Saves under the name in `nameControl` unless the list refuses it (characters GBK cannot
    // store), asking before replacing a file that is not the list's own; a refused or failed
    // save is shown.
    template <class List>
    void SaveList(List& list, CScriptEditor::Part part, int nameControl, const GbkString& name);
    // The open-file dialog of a load: the chosen name goes to `name`, the load's line to
    // `status`, and the fields are refreshed, also when the dialog was cancelled. A file of
    // another kind than the list's or a name the list refuses, or a refused load, is shown and
    // changes nothing, on screen either.
    template <class List>
    void LoadList(List& list, CScriptEditor::Part part, const char* filter, GbkString& name,
                  GbkString& status);
};

// The name the console takes from a chosen file: its GBK bytes without the last four
// (the extension, if it is three letters), empty when there are four or fewer.
GbkString NameFromChosenFile(const QString& fileName);
