// The dialog keys (Enter, Escape, the keys that open the window menu), the window's own
// shortcuts winning over a field's, the close box, and the window menu that stands in for the
// system menu.
#include "dialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

#include "res/resource.h"

int CDialog::DefaultCommandId() const
{
    for (const auto& c : m_controls)
        if (c.tpl->kind == res::ControlKind::PushButton && (c.tpl->style & res::style::kDefault))
            return c.id;
    return IDOK;
}

bool CDialog::IsOwnShortcut(const QKeyEvent* event) const
{
    const QKeySequence keys(event->keyCombination());
    const QList<QAction*> own = actions();
    return std::any_of(own.begin(), own.end(),
                       [&keys](const QAction* a) { return a->shortcuts().contains(keys); });
}

bool CDialog::HandleDialogKey(QObject* target, QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods & (Qt::AltModifier | Qt::ControlModifier))
            return false;
        // Enter presses the push button that has the focus; anywhere else it is the
        // default command.
        if (auto* button = qobject_cast<QPushButton*>(target)) {
            if (button->isEnabled())
                button->click();
            return true;
        }
        if (QWidget* def = Control(DefaultCommandId()); def && !def->isEnabled())
            return true;
        OnCommand(DefaultCommandId(), Notify::Clicked);
        return true;
    case Qt::Key_Escape:
        if (mods != Qt::NoModifier)
            return false;
        OnCommand(IDCANCEL, Notify::Clicked);
        return true;
    case Qt::Key_Space:
    case Qt::Key_Menu:
    case Qt::Key_F10: {
        // Desktops keep Alt+Space for their own window menu; the context-menu keys reach ours.
        const Qt::KeyboardModifiers wanted = event->key() == Qt::Key_Space  ? Qt::AltModifier
                                             : event->key() == Qt::Key_Menu ? Qt::NoModifier
                                                                            : Qt::ShiftModifier;
        if (mods != wanted || !m_windowMenu)
            return false;
        ShowWindowMenu(mapToGlobal(QPoint(0, 0)));
        return true;
    }
    default:
        return false;
    }
}

bool CDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && HandleDialogKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::ShortcutOverride && IsOwnShortcut(static_cast<QKeyEvent*>(event))) {
        // The window's shortcuts win over a field's own use of the same keys (a line edit
        // keeps Ctrl+E, Ctrl+D, Ctrl+Z and more for itself): left unclaimed, the key goes to
        // the shortcut.
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::KeyPress && IsOwnShortcut(static_cast<QKeyEvent*>(event))) {
        // The shortcut of an item greyed out (撤销 with nothing to undo) does nothing, in a
        // field as well: Ctrl+Z never undoes the typing in 名称 instead.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CDialog::keyPressEvent(QKeyEvent* event)
{
    if (HandleDialogKey(this, event))
        return;
    QWidget::keyPressEvent(event);
}

void CDialog::closeEvent(QCloseEvent* event)
{
    if (m_ending || !m_created) {
        event->accept();
        return;
    }
    // The close box is the window menu's 关闭: the window's cancel.
    event->ignore();
    OnCommand(IDCANCEL, Notify::Clicked);
}

void CDialog::contextMenuEvent(QContextMenuEvent* event)
{
    const QWidget* under = childAt(event->pos());
    if (!m_windowMenu || (under && !IsStatic(under))) {
        event->ignore();
        return;
    }
    event->accept();
    ShowWindowMenu(event->globalPos());
}

void CDialog::CreateWindowMenu()
{
    m_windowMenu = new QMenu(this);
    auto* close = new QAction(QStringLiteral("关闭"), this);
    // Escape is the dialog's own key (OnKey above); the action sits in the menu alone, so its
    // shortcut only shows the key there and never takes Escape from the window.
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(close, &QAction::triggered, this, [this] { OnCommand(IDCANCEL, Notify::Clicked); });
    m_windowMenu->addAction(close);
}

void CDialog::AddToWindowMenu(QAction* action)
{
    if (!m_windowMenu)
        return;
    m_windowMenu->addAction(action);
    addAction(action);
}

void CDialog::AddWindowMenuSeparator()
{
    if (m_windowMenu)
        m_windowMenu->addSeparator();
}

void CDialog::ShowWindowMenu(const QPoint& globalPos)
{
    if (m_windowMenu)
        m_windowMenu->exec(globalPos);
}
