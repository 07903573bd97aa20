// The console's main window.
#pragma once

#include <QIcon>
#include <QPointer>

#include <cstdint>
#include <memory>

#include "dialog.h"
#include "link/mscomm.h"
#include "link/receiver.h"
#include "route/runprogress.h"
#include "script/commandlist.h"

class CRoutePreview;

class CConsoleDlg : public CDialog {
    Q_OBJECT
public:
    explicit CConsoleDlg(QWidget* parent = nullptr);

    // The list objects first: constructing them resets the script store.
    CProgramList m_programList;
    CGroupList m_groupList;
    CSingleCommand m_singleCommand;

    CStatic m_picture;
    CComboBox m_portList;
    GbkString m_strCommand;
    GbkString m_strGroupStatus;
    GbkString m_strGroupName;
    GbkString m_strProgramName;
    GbkString m_strProgramStatus;
    CMSComm m_comm;  // control 1032
    GbkString m_strRunStatus;
    QIcon m_hIcon;
    std::unique_ptr<std::uint8_t[]> m_pPicture;
    std::size_t m_nPictureBytes = 0;  // how much of the picture car.bmp supplied
    WinRect m_rcPicture;
    CReplyReceiver m_rx;  // m_rxData, m_rxWrite, m_rxRead
    ByteArray m_frame;

    // The route preview once it was opened (system menu or Ctrl+R), else null.
    CRoutePreview* RoutePreview() const;

Q_SIGNALS:
    // A program run as the route preview follows it.
    void RunStarted();
    void GroupSent(int index);
    void GroupAcknowledged();
    void RunEnded(car::RunProgress::State how);

protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
    // Enter on a field or the port list: closing would lose the unsaved group and
    // program, so the console ignores it. 退出, Escape and the close box still close.
    void OnOK() override {}
    void OnSysCommand(unsigned id, long param) override;
    void paintEvent(QPaintEvent* event) override;

    // Composing and editing (consoledlg.cpp)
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

    // Driving the car (consolerun.cpp); the serial control's OnComm handler joins them.
    void OnTestCommand();
    void OnTestGroup();
    void OnExecute();
    void OnAbort();
    void OnRepeat();
    void OnInterfaceTest();
    void OnSelectPort();
    void OnCommEvent();

    // Opens the chosen port with the line's fixed settings; a failure is raised.
    bool OpenPort();
    // Closes the port if it is open, then opens it afresh.
    void RestartPort();
    // Hands m_frame to the serial control and empties it.
    void SendFrame();

private:
    // Opens the route preview beside the console, or brings it forward.
    void OnRoutePreview();
    QPointer<CRoutePreview> m_routePreview;

    // The car answered the frame in flight: the program's next group goes out, or the run ends.
    void OnStepAcknowledged();
    // The run or test in flight is over: the console is idle and 执行 is enabled again.
    void StopRun();
    // Nothing more will be sent: StopRun, and the port is closed.
    void FinishRun();
    // Restarts the port and sends what `list` puts into the run buffer; with nothing to
    // send the console goes idle. True when a frame went out.
    bool StartFromList(CCommandList& list);
    // Runs an operator's action or the serial event; a failure of the serial control ends
    // it where it happened and is shown.
    template <class Action>
    void Guarded(Action action);

    // Saves under the name in `nameControl` unless it holds characters a file name
    // cannot store; a refused or failed save is shown.
    void SaveList(CCommandList& list, int nameControl, const GbkString& name);
    // The open-file dialog of a load: the chosen name goes to `name`, the load's line to
    // `status`; the fields are refreshed either way.
    void LoadList(CCommandList& list, const char* extension, const char* filter, GbkString& name,
                  GbkString& status);
};

// The name the console takes from a chosen file: its GBK bytes without the last four
// (the extension, if it is three letters), empty when there are four or fewer.
GbkString NameFromChosenFile(const QString& fileName);
