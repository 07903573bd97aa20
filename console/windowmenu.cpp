// The console's window menu: one action per entry of WindowMenuTable(), in the menu and on the
// window with its shortcuts; the stop key on 中止; undo and redo naming their step; and the
// tooltips of 中止 and the port list, where a right click opens the menu too.
#include "windowmenu.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>

#include <iterator>

#include "aboutdlg.h"
#include "consoledlg.h"
#include "link/porttexts.h"
#include "res/resource.h"
#include "resources.h"
#include "serialsettingsdlg.h"
#include "stopkey.h"

std::span<const WindowMenuEntry> WindowMenuTable()
{
    using C = CConsoleDlg;
    // The About item's text is string 101; 撤销 and 重做 add the step they would take.
    static const WindowMenuEntry table[] = {
        // Ctrl+Shift+A rather than the usual Shift+F1, which Qt keeps for "What's This?".
        {"about", "", IDS_ABOUTBOX, "Ctrl+Shift+A", true, &C::OnAbout},
        {"serialSettings", "串口设置…", 0, "Ctrl+Shift+P", false, &C::OnSerialSettings},
        {"routePreview", "路线预览…", 0, "Ctrl+R", false, &C::OnRoutePreview},
        {"drive", "驾驶…", 0, "Ctrl+D", false, &C::OnDriveWindow},
        // The abort frame, its answer timed: what the car answers, and how fast, on the run line.
        {"linkCheck", "连接检查", 0, "Ctrl+L", false, &C::OnLinkCheck},
        // The car profile of the chosen port: M for the car's model, as Ctrl+L is the link's.
        {"carProfile", "车型…", 0, "Ctrl+Shift+M", false, &C::OnCarProfile},
        // The car measured with a tape measure: its profile (车型).
        {"calibration", "标定…", 0, "Ctrl+K", false, &C::OnCalibration},
        // The route drawn on the floor and compiled into the program: P for plan (Ctrl+Shift+P
        // is 串口设置's).
        {"planWindow", "路线规划…", 0, "Ctrl+P", false, &C::OnPlanWindow},
        // The cars of a class: F for fleet, as every Ctrl+letter near it is taken.
        {"fleet", "车队…", 0, "Ctrl+Shift+F", false, &C::OnFleetWindow},
        {"undo", "撤销", 0, "Ctrl+Z", true, &C::OnUndo},
        {"redo", "重做", 0, "Ctrl+Shift+Z; Ctrl+Y", false, &C::OnRedo},
        {"overview", "程序总览…", 0, "Ctrl+E", false, &C::OnOverview},
        {"importText", "导入文本…", 0, "Ctrl+I", false, &C::OnImportText},
        {"exportText", "导出文本…", 0, "Ctrl+T", false, &C::OnExportText},
        // The other export, the one to print: 导出文本's key with Shift.
        {"exportHandout", "导出讲义…", 0, "Ctrl+Shift+T", false, &C::OnExportHandout},
        // F1 works from every window of the console's own too (see BuildWindowMenu).
        {"help", "帮助（用户手册）…", 0, "F1", true, &C::OnHelp},
        // The stop key: see stopkey.h, and the README for why these keys.
        {"stop", "中止", 0, "F12; Pause", true, &C::OnAbort},
    };
    return table;
}

QString WindowMenuEntry::Text() const
{
    return textResource ? LoadStringResource(textResource) : QString::fromUtf8(text);
}

QList<QKeySequence> WindowMenuEntry::Keys() const
{
    QList<QKeySequence> list =
        QKeySequence::listFromString(QString::fromLatin1(keys), QKeySequence::PortableText);
    list.removeAll(QKeySequence());  // "" reads as one empty sequence
    return list;
}

void CConsoleDlg::BuildWindowMenu()
{
    if (!WindowMenu())
        return;
    for (const WindowMenuEntry& entry : WindowMenuTable()) {
        const QString text = entry.Text();
        if (text.isEmpty())
            continue;  // a string the resources do not have: no item, and no line for it
        if (entry.separatorBefore)
            AddWindowMenuSeparator();
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setShortcuts(entry.Keys());
        QObject::connect(action, &QAction::triggered, this,
                         [this, handler = entry.handler] { (this->*handler)(); });
        AddToWindowMenu(action);
    }
    // The user guide from 驾驶, 程序总览 and 路线预览 as from the console.
    if (QAction* help = WindowMenuAction("help"))
        help->setShortcutContext(Qt::ApplicationShortcut);
    if (QAction* stop = WindowMenuAction("stop")) {
        m_stopKey = new CStopKey(stop, this);
        QStringList keys;
        for (const QKeySequence& k : stop->shortcuts())
            keys << k.toString(QKeySequence::NativeText);
        if (QWidget* abort = Control(IDC_ABORT))
            abort->setToolTip(
                QStringLiteral(
                    "让小车停下。在 Korvala 的每个窗口中（对话框和“驾驶”也一样）按 %1 都有同样的作用。")
                    .arg(keys.join(QStringLiteral(" 或 "))));
    }
    UpdateUndoItems();
    // The port tooltips are filled when the operator reaches for the list, not here: listing
    // the ports reads sysfs for every terminal, and the window should show without waiting.
    if (auto* combo = qobject_cast<QComboBox*>(m_portList.Widget()))
        QObject::connect(combo, &QComboBox::activated, this, &CConsoleDlg::RefreshPortToolTips);
}

QAction* CConsoleDlg::WindowMenuAction(const char* name) const
{
    if (!WindowMenu())
        return nullptr;
    for (QAction* action : WindowMenu()->actions())
        if (action->objectName() == QLatin1String(name))
            return action;
    return nullptr;
}

void CConsoleDlg::OnAbout()
{
    CAboutDlg about;
    about.DoModal();
}

void CConsoleDlg::OnSerialSettings()
{
    CSerialSettingsDlg settings(this);
    settings.exec();
    RefreshPortToolTips();
}

void CConsoleDlg::OnUndo()
{
    m_editor.Stack().undo();
}

void CConsoleDlg::OnRedo()
{
    m_editor.Stack().redo();
}

void CConsoleDlg::UpdateUndoItems()
{
    const QUndoStack& stack = m_editor.Stack();
    const auto name = [](QAction* action, const QString& verb, const QString& step, bool enabled) {
        if (!action)
            return;
        action->setText(step.isEmpty() ? verb : verb + QLatin1Char(' ') + step);
        action->setEnabled(enabled);
    };
    name(WindowMenuAction("undo"), QStringLiteral("撤销"), stack.undoText(), stack.canUndo());
    name(WindowMenuAction("redo"), QStringLiteral("重做"), stack.redoText(), stack.canRedo());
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
            ShowWindowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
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
