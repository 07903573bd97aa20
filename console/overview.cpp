/*
 * Shows the program and the working group as two trees in one window, and turns keys, menu
 * entries, drags and in-place edits into calls on the script editor they share. Position runs both
 * ways: a row the operator makes current is passed on as the editor's cursor, and Refresh brings
 * the trees back to the cursors. The m_syncing flag breaks that circle, being set while code
 * rather than the operator changes the current row. Copy, cut, delete and duplicate begin with
 * Chosen, which settles the tree, the kind of entry and the rows. A successful edit resets the
 * model concerned, so rows are looked up again by number afterwards.
 */
#include "overview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <memory>

#include "edit/scriptmime.h"
#include "placement.h"
#include "seams.h"
#include "text/scripttext.h"

namespace {

// A spin box of 0 to 65535 for a duration (0 can be typed, and is refused with a message
// rather than left unsaid), the pad's eight directions for a direction.
class CCommandDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The choice goes by column alone. Group rows share these columns, but the model gives them no
    // editable flag, so the view opens no editor on them.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        if (index.column() == COverviewModel::CountColumn) {
            auto* spin = new QSpinBox(parent);
            spin->setRange(0, 65535);
            spin->setSuffix(QStringLiteral(" 毫秒"));
            return spin;
        }
        if (index.column() == COverviewModel::NameColumn) {
            auto* combo = new QComboBox(parent);
            // Each code travels as the item's data, so that filling and reading the list compares
            // codes and not the words shown.
            for (const std::uint16_t code : PadCodes())
                combo->addItem(DirectionText(code), code);
            return combo;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    // The type of the editor tells which column is being edited. A code that is not among the
    // pad's directions is not found, which leaves the list with no choice; read back, that is an
    // invalid value, and the model's setData turns it down, so closing the list untouched keeps
    // the odd code.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* spin = qobject_cast<QSpinBox*>(editor))
            spin->setValue(index.data(Qt::EditRole).toInt());
        else if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentIndex(combo->findData(index.data(COverviewModel::CodeRole)));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        QVariant value;
        if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
            // Takes in text that is typed but not yet turned into the box's value.
            spin->interpretText();
            value = spin->value();
        } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            value = combo->currentData();
        } else {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        // The edit changes the program, and the overview shows the change by resetting its
        // model, which deletes the editor: written once the view has closed the editor, not
        // while it is closing it.
        QWidget* owner = editor->window();
        // A reset before the queued call runs makes this index invalid, so the edit is dropped
        // instead of landing on whatever row then has the same number.
        const QPersistentModelIndex at(index);
        // The model is the context of the call: if it is destroyed first, Qt discards the call.
        QMetaObject::invokeMethod(
            model,
            [model, at, value, owner] {
                if (!at.isValid())
                    return;
                // Only a duration is refused for being zero; a direction goes on to the model as
                // it is.
                if (at.column() == COverviewModel::CountColumn && value.toInt() == 0) {
                    ShowMessage(
                        QStringLiteral("命令的时间要在 1 到 65535 毫秒之间：0 毫秒的命令小车不会执行，"
                                       "时间没有改。"),
                        owner);
                    return;
                }
                model->setData(at, value);
            },
            Qt::QueuedConnection);
    }
};

}  // namespace

COverviewTree::COverviewTree(COverviewModel* model, QWidget* parent) : QTreeView(parent), m_model(model)
{
    setModel(model);
    setItemDelegate(new CCommandDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A drop copies unless it lands in the list it came from, where the view moves it.
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(true);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The working group is a flat list, so there is nothing to unfold and no room is needed for
    // the arrows.
    if (model->GetShows() == COverviewModel::Shows::WorkGroup)
        setRootIsDecorated(false);
    header()->setStretchLastSection(false);
    // The header has sections only once a model is set, so this has to come after setModel.
    header()->setSectionResizeMode(COverviewModel::NameColumn, QHeaderView::Stretch);
}

// With the number column current, F2 opens the duration of the same row. In the name column it is
// passed on unchanged and opens the list of directions; on a group it is passed on too, and the
// missing editable flag stops it there.
bool COverviewTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // F2 on a command's row edits its duration, whichever column is current.
    if (trigger == EditKeyPressed && index.isValid() && !m_model->IsGroup(index) &&
        index.column() != COverviewModel::NameColumn)
        return QTreeView::edit(index.siblingAtColumn(COverviewModel::CountColumn), trigger, event);
    return QTreeView::edit(index, trigger, event);
}

// A drag that began in this tree becomes one move call on the editor for the current entry. Drops
// from other sources, and commands dragged into another group, take Qt's way through the model's
// dropMimeData. `to` is the row the entry shall have once it is moved, not the gap it is dropped
// into.
void COverviewTree::dropEvent(QDropEvent* event)
{
    const QModelIndex current = currentIndex().siblingAtColumn(0);
    QModelIndex target = indexAt(event->position().toPoint()).siblingAtColumn(0);
    if (event->source() != this || !current.isValid()) {
        QTreeView::dropEvent(event);
        return;
    }
    const bool group = m_model->IsGroup(current);
    // The entry of the dragged kind under the pointer; a command dropped on a group of the
    // program goes to that group's end.
    int to = -1;
    if (group) {
        // A group dropped on a command counts as dropped on the group that holds it. Over empty
        // space there is no target, and the group goes to the last row.
        if (target.isValid() && !m_model->IsGroup(target))
            target = target.parent();
        to = target.isValid() ? target.row() : m_model->rowCount() - 1;
    } else if (target.isValid() && !m_model->IsGroup(target) &&
               m_model->WhereOf(target) == m_model->WhereOf(current)) {
        to = target.row();
    } else if (target.isValid() && m_model->IsGroup(target) &&
               m_model->WhereOf(current) == ScriptPlace::InProgram(target.row())) {
        // The command already belongs to this group, so the move leaves the count alone and the
        // last row is one less than it.
        to = m_model->rowCount(target) - 1;
    } else {
        QTreeView::dropEvent(event);  // into another group: a copy
        return;
    }
    const int from = current.row();
    // Taking the entry out shifts the rows behind it up by one. Row 4 dropped below row 1 lands on
    // 2, and row 1 dropped above row 4 lands on 3. Row 1 dropped below row 4 needs no correction,
    // as the shift already leaves room at 4.
    if (dropIndicatorPosition() == BelowItem && to < from)
        ++to;
    else if (dropIndicatorPosition() == AboveItem && to > from)
        --to;
    const std::optional<ScriptPlace> where = m_model->WhereOf(current);
    const EditResult result = group   ? m_model->Editor().MoveGroup(from, to)
                              : where ? m_model->Editor().MoveCommand(*where, from, to)
                                      : EditResult::Nothing;
    // Already moved: the drag must not take anything away at its source.
    event->setDropAction(result == EditResult::Done ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
}

COverview::COverview(CScriptEditor& editor, QWidget* parent) : QWidget(parent, Qt::Window), m_editor(editor)
{
    setWindowTitle(QStringLiteral("程序总览"));
    // Being a window of its own, this widget does not inherit its parent's font, so the font is
    // handed over here.
    if (parent)
        setFont(parent->font());

    auto* programModel = new COverviewModel(editor, COverviewModel::Shows::Program, this);
    auto* groupModel = new COverviewModel(editor, COverviewModel::Shows::WorkGroup, this);
    m_programTree = new COverviewTree(programModel, this);
    m_programTree->setObjectName(QStringLiteral("program"));
    m_groupTree = new COverviewTree(groupModel, this);
    m_groupTree->setObjectName(QStringLiteral("group"));
    // Gives ActiveTree an answer before either tree has had the focus.
    m_lastActive = m_programTree;

    auto* programPane = new QWidget(this);
    auto* programLayout = new QVBoxLayout(programPane);
    programLayout->setContentsMargins(0, 0, 0, 0);
    programLayout->addWidget(new QLabel(QStringLiteral("控制程序"), programPane));
    programLayout->addWidget(m_programTree);
    auto* groupPane = new QWidget(this);
    auto* groupLayout = new QVBoxLayout(groupPane);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->addWidget(new QLabel(QStringLiteral("高级命令（正在编辑）"), groupPane));
    groupLayout->addWidget(m_groupTree);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(programPane);
    splitter->addWidget(groupPane);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // Makes an action, ties it to its keys and puts it in the menu list, so the order of the calls
    // is the order of the menu. Adding it to the window is what makes the shortcut work, and the
    // window context lets it work whichever tree has the focus.
    const auto add = [this](const QString& text, QList<QKeySequence> keys, auto slot) {
        auto* action = new QAction(text, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(action, &QAction::triggered, this, slot);
        addAction(action);
        m_actions << action;
        return action;
    };
    // The undo stack makes these two itself and keeps their wording and enabled state in step, so
    // they do not go through `add`. Listed before the others, they head the menu.
    QAction* undo = editor.Stack().createUndoAction(this, QStringLiteral("撤销"));
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QAction* redo = editor.Stack().createRedoAction(this, QStringLiteral("重做"));
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction* a : {undo, redo}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        m_actions << a;
    }
    add(QStringLiteral("剪切"), {QKeySequence(Qt::CTRL | Qt::Key_X)}, &COverview::Cut);
    add(QStringLiteral("复制"), {QKeySequence(Qt::CTRL | Qt::Key_C)}, &COverview::Copy);
    add(QStringLiteral("复制为文本"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        &COverview::CopyAsText);
    add(QStringLiteral("粘贴"), {QKeySequence(Qt::CTRL | Qt::Key_V)}, &COverview::Paste);
    add(QStringLiteral("重复"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)}, &COverview::Duplicate);
    // Qt names the key "Del" in every language: the menu names it in Chinese.
    add(QStringLiteral("删除\tDel 键"), {QKeySequence(Qt::Key_Delete)}, &COverview::Delete);
    add(QStringLiteral("上移"), {QKeySequence(Qt::ALT | Qt::Key_Up)}, [this] { MoveCurrent(-1); });
    add(QStringLiteral("下移"), {QKeySequence(Qt::ALT | Qt::Key_Down)}, [this] { MoveCurrent(1); });

    for (COverviewTree* tree : {m_programTree, m_groupTree}) {
        tree->installEventFilter(this);
        // This selection model was made when the tree's constructor set its model. Setting another
        // model later would replace it and leave this connection on the old one.
        QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                         [this, tree](const QModelIndex& current) { OnCurrentChanged(tree, current); });
        QObject::connect(tree, &QWidget::customContextMenuRequested, this,
                         [this, tree](const QPoint& pos) { ShowMenu(tree, pos); });
    }
    // The editor resets a model when its records change; the trees keep what the operator
    // folded and chose, and tell the console nothing of the reset.
    QObject::connect(m_programTree->Model(), &QAbstractItemModel::modelAboutToBeReset, this,
                     &COverview::BeforeProgramReset);
    // The tree connected its own reset handling in setModel, earlier than this, and Qt calls slots
    // in the order of connection. By the time AfterProgramReset runs the view has dropped its old
    // state, so what is restored there is not wiped again.
    QObject::connect(m_programTree->Model(), &QAbstractItemModel::modelReset, this,
                     &COverview::AfterProgramReset);
    // This list has no folds to keep, so silence during the reset is enough; FollowCursors sets
    // its current row again.
    QObject::connect(m_groupTree->Model(), &QAbstractItemModel::modelAboutToBeReset, this,
                     [this] { m_syncing = true; });
    QObject::connect(m_groupTree->Model(), &QAbstractItemModel::modelReset, this,
                     [this] { m_syncing = false; });
    m_programTree->expandAll();
    FollowCursors();
}

void COverview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Q_EMIT VisibilityChanged();
}

void COverview::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT VisibilityChanged();
}

// Remembers the tree that last had the focus, for the time when neither has it. The event is only
// watched and goes on to the tree.
bool COverview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_programTree || watched == m_groupTree)
            m_lastActive = static_cast<COverviewTree*>(watched);
    }
    return QWidget::eventFilter(watched, event);
}

COverview::ColumnWidths COverview::FitColumns()
{
    // Each column as wide as its header and its widest entry, in both lists alike; the name
    // column takes what is left, and, narrowed, only it gives up room.
    int headers = 0;
    int columns = 0;
    // The count is the program's, which has one column more than the working group.
    for (int c = 0; c < m_programTree->Model()->columnCount(); ++c) {
        int header = 0;
        int width = 0;
        for (COverviewTree* tree : {m_programTree, m_groupTree}) {
            header = std::max(header, tree->header()->sectionSizeHint(c));
            width = std::max({width, header, tree->ContentWidth(c)});
        }
        if (c != COverviewModel::NameColumn)
            for (COverviewTree* tree : {m_programTree, m_groupTree})
                tree->header()->resizeSection(c, width);
        // The two sums differ in the name column only. With a name header of 60 and a longest name
        // of 200, and other columns of 40, 80 and 70, all columns take 390 and the least width is
        // 250.
        headers += c == COverviewModel::NameColumn ? header : width;
        columns += width;
    }
    const QMargins margins = layout()->contentsMargins();
    // The scroll bar is counted whether or not it is showing, so that its appearance does not cut
    // into the columns.
    const int chrome = 2 * m_programTree->frameWidth() +
                       m_programTree->verticalScrollBar()->sizeHint().width() + margins.left() +
                       margins.right();
    return {columns + chrome, headers + chrome};
}

// The columns are fitted first, because both widths come from them. The wanted size is at least
// 420 high and otherwise follows the console's height; the least size keeps the headers whole.
// Neither falls below what the layout needs.
void COverview::PlaceBeside(const QWidget& console, const QRect& keep)
{
    const ColumnWidths widths = FitColumns();
    const int height = std::max(420, console.height());
    const QSize want = QSize(widths.all, height).expandedTo(minimumSizeHint());
    const QSize least = QSize(widths.headers, minimumSizeHint().height()).expandedTo(minimumSizeHint());
    placement::PlaceOwnWindow(*this, console, keep, want, least);
}

void COverview::Refresh()
{
    FollowCursors();
    // The model reads the cursors live for its bold font and sends no signal when they move, so
    // the rows are repainted here.
    m_programTree->viewport()->update();
    m_groupTree->viewport()->update();
}

void COverview::BeforeProgramReset()
{
    // Keeps the groups the operator folded folded, by their numbers.
    m_folded.clear();
    // The model still holds its old records at this point, so these numbers are those from before
    // the edit.
    for (int r = 0; r < m_programTree->Model()->rowCount(); ++r) {
        if (!m_programTree->isExpanded(m_programTree->Model()->GroupIndex(r)))
            m_folded << r;
    }
    // A command that was current stays current where it still is, as after an edit of it.
    const QModelIndex was = m_programTree->currentIndex().siblingAtColumn(0);
    const bool command = was.isValid() && !m_programTree->Model()->IsGroup(was);
    // Only a command is noted. For a group, or with nothing current, the slot is -1 and
    // AfterProgramReset restores no row.
    m_currentSlot = command ? was.parent().row() : -1;
    m_currentRow = was.row();
    m_syncing = true;
}

void COverview::AfterProgramReset()
{
    // Everything is unfolded first, so that groups new to the program appear open. If groups 1 and
    // 4 were folded and only three groups remain, group 1 is folded again and 4 gives an invalid
    // index, which folds nothing.
    m_programTree->expandAll();
    for (int r : m_folded)
        m_programTree->collapse(m_programTree->Model()->GroupIndex(r));
    // The command is made current again only if the editor's cursor is still on its group. If its
    // row is gone, the index is invalid and SetCurrent clears the selection.
    if (m_currentSlot >= 0 && m_currentSlot == m_editor.Program().Cursor())
        SetCurrent(m_programTree,
                   m_programTree->Model()->CommandIndex(ScriptPlace::InProgram(m_currentSlot), m_currentRow));
    m_syncing = false;
}

void COverview::SetCurrent(COverviewTree* tree, const QModelIndex& index)
{
    // The earlier value is put back at the end, not plain false: AfterProgramReset calls this with
    // the flag already set and needs it to stay set.
    const bool was = std::exchange(m_syncing, true);
    if (index.isValid())
        tree->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        tree->selectionModel()->clear();
    if (index.isValid())
        tree->scrollTo(index);
    m_syncing = was;
}

// Moves a tree only if it disagrees with the editor's cursor. SetCurrent reduces the selection to
// one row, so calling it every time would undo a selection of several entries at each refresh.
void COverview::FollowCursors()
{
    // The program's position: its group, or one of its commands, is current.
    const int group = m_editor.Program().Cursor();
    const QModelIndex current = m_programTree->currentIndex().siblingAtColumn(0);
    // A command stands for its group here, so a current command inside the right group is left
    // where it is.
    const int shown = !current.isValid()                         ? -1
                      : m_programTree->Model()->IsGroup(current) ? current.row()
                                                                 : current.parent().row();
    // A cursor of -1 yields an invalid index, and with it an empty selection.
    if (shown != group || (group < 0 && current.isValid()))
        SetCurrent(m_programTree, m_programTree->Model()->GroupIndex(group));
    const int command = m_editor.Group().Cursor();
    if (m_groupTree->currentIndex().row() != command || !m_groupTree->currentIndex().isValid())
        SetCurrent(m_groupTree, m_groupTree->Model()->CommandIndex(ScriptPlace::WorkGroup(), command));
}

// Passes the operator's choice to the editor. In the program a command selects its group, so going
// from one command to the next within a group calls nothing.
void COverview::OnCurrentChanged(COverviewTree* tree, const QModelIndex& current)
{
    if (m_syncing || !current.isValid())
        return;
    if (tree == m_groupTree) {
        if (current.row() != m_editor.Group().Cursor())
            m_editor.SelectCommand(current.row());
        return;
    }
    const int group = tree->Model()->IsGroup(current) ? current.row() : current.parent().row();
    if (group != m_editor.Program().Cursor())
        m_editor.SelectGroup(group);
}

// Real focus comes first; the remembered tree serves while the focus is elsewhere.
COverviewTree* COverview::ActiveTree() const
{
    if (m_groupTree->hasFocus())
        return m_groupTree;
    if (m_programTree->hasFocus())
        return m_programTree;
    return m_lastActive;
}

// The current entry decides the kind, and selected rows of another kind or another group are left
// out. With a command of group 2 current, a selection that also holds group 3 and a command of
// group 4 yields the commands of group 2 alone. With nothing current the rows stay empty, which
// the callers test before they use `where`.
COverview::Choice COverview::Chosen() const
{
    COverviewTree* tree = ActiveTree();
    const QModelIndex current = tree->currentIndex().siblingAtColumn(0);
    const bool groups = tree->Model()->IsGroup(current);
    Choice choice{tree, groups, groups ? std::nullopt : tree->Model()->WhereOf(current), {}};
    if (!current.isValid())
        return choice;
    // The selection counts when the current entry is part of it; otherwise just that entry.
    if (!tree->selectionModel()->isRowSelected(current.row(), current.parent())) {
        choice.rows = {current.row()};
        return choice;
    }
    for (const QModelIndex& i : tree->selectionModel()->selectedRows()) {
        if (groups ? tree->Model()->IsGroup(i) : tree->Model()->WhereOf(i) == choice.where)
            choice.rows.push_back(i.row());
    }
    return choice;
}

void COverview::ShowResult(EditResult result)
{
    if (const QString words = EditRefusalWords(result); !words.isEmpty())
        ShowMessage(words, this);
}

void COverview::MoveCurrent(int by)
{
    COverviewTree* tree = ActiveTree();
    const QModelIndex current = tree->currentIndex().siblingAtColumn(0);
    if (!current.isValid())
        return;
    // The first row moved up asks for -1: the range is not checked here, and the current row
    // follows only when the editor reports the move as done.
    const int to = current.row() + by;
    if (tree->Model()->IsGroup(current)) {
        if (m_editor.MoveGroup(current.row(), to) == EditResult::Done)
            SetCurrent(tree, tree->Model()->GroupIndex(to));
        return;
    }
    // Taken before the move, because the reset that follows makes `current` invalid.
    const ScriptPlace where = *tree->Model()->WhereOf(current);  // a command's
    if (m_editor.MoveCommand(where, current.row(), to) == EditResult::Done)
        SetCurrent(tree, tree->Model()->CommandIndex(where, to));
}

void COverview::Duplicate()
{
    const auto [tree, groups, where, rows] = Chosen();
    if (rows.empty())
        return;
    const EditResult result =
        groups ? m_editor.DuplicateGroups(rows) : m_editor.DuplicateCommands(*where, rows);
    ShowResult(result);
    // The rows come in the order of selection, so the largest is searched for: after duplicating
    // rows 1 and 3, row 4 becomes current.
    if (result == EditResult::Done && !groups)
        SetCurrent(tree,
                   tree->Model()->CommandIndex(*where, *std::max_element(rows.begin(), rows.end()) + 1));
}

void COverview::Delete()
{
    const auto [tree, groups, where, rows] = Chosen();
    if (rows.empty())
        return;
    // The wording counts from 1, as the number column does: row 4 alone reads 删除第 5 项, while three
    // rows give only their number.
    if (groups) {
        m_editor.RemoveGroups(rows, rows.size() == 1 ? QStringLiteral("删除第 %1 项").arg(rows.front() + 1)
                                                     : QStringLiteral("删除 %1 项").arg(rows.size()));
        return;
    }
    const QString list =
        where->IsWorkGroup() ? QStringLiteral("高级命令") : QStringLiteral("第 %1 项").arg(where->Slot() + 1);
    m_editor.RemoveCommands(*where, rows,
                            rows.size() == 1
                                ? QStringLiteral("删除%1第 %2 条").arg(list).arg(rows.front() + 1)
                                : QStringLiteral("删除%1的 %2 条命令").arg(list).arg(rows.size()));
}

void COverview::Copy()
{
    const auto [tree, groups, where, rows] = Chosen();
    if (rows.empty())
        return;
    QGuiApplication::clipboard()->setMimeData(groups ? MimeFromGroups(m_editor.Groups(rows))
                                                     : MimeFromCommands(m_editor.Commands(*where, rows)));
}

void COverview::CopyAsText()
{
    const auto [tree, groups, where, rows] = Chosen();
    if (rows.empty())
        return;
    std::string refusal;
    const std::string text = groups ? scripttext::GroupsText(m_editor.Groups(rows), &refusal)
                                    : scripttext::CommandsText(m_editor.Commands(*where, rows), &refusal);
    // A refusal leaves the clipboard as it was; no part of the text is put there.
    if (!refusal.empty()) {
        ShowMessage(QStringLiteral("无法复制为文本：%1").arg(QString::fromStdString(refusal)), this);
        return;
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void COverview::Cut()
{
    const auto [tree, groups, where, rows] = Chosen();
    if (rows.empty())
        return;
    // Has to come before the removal, as Copy asks Chosen again and reads the records from the
    // editor. Nothing changes in between, so it takes the same rows.
    Copy();
    const QString text = QStringLiteral("剪切 %1 %2")
                             .arg(rows.size())
                             .arg(groups ? QStringLiteral("项") : QStringLiteral("条命令"));
    if (groups)
        m_editor.RemoveGroups(rows, text);
    else
        m_editor.RemoveCommands(*where, rows, text);
}

void COverview::Paste()
{
    COverviewTree* tree = ActiveTree();
    COverviewModel* model = tree->Model();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // Plain text from anywhere is read as groups or commands in the text form.
    std::unique_ptr<QMimeData> fromText;
    // The program's own formats come first; text is read only when the clipboard offers neither of
    // them.
    if (mime && !GroupsFromMime(mime) && !CommandsFromMime(mime) && mime->hasText()) {
        // Kept in a variable because the string view below only borrows its bytes.
        const QByteArray utf8 = mime->text().toUtf8();
        const scripttext::Pasted pasted = scripttext::ReadPastedText(
            std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        if (!pasted.refusal.empty()) {
            ShowMessage(QString::fromStdString(pasted.refusal), this);
            return;
        }
        fromText.reset(pasted.commandsAlone ? MimeFromCommands(pasted.commands)
                                            : MimeFromGroups(pasted.groups));
        mime = fromText.get();
    }
    // Where it may go, and where it lands, is the editor's rule.
    ShowResult(m_editor.Paste(mime, model->PasteAt(tree->currentIndex().siblingAtColumn(0))));
}

void COverview::ShowMenu(COverviewTree* tree, const QPoint& pos)
{
    // Set before the menu opens, so that an action chosen from it works on the tree that was
    // clicked when neither has the focus.
    m_lastActive = tree;
    QMenu menu(this);
    menu.addActions(m_actions);
    // A scroll area gives this position in its viewport's coordinates, so it is the viewport that
    // maps it to the screen.
    menu.exec(tree->viewport()->mapToGlobal(pos));
}

void COverview::SetCar(const profile::CarProfile& car)
{
    m_programTree->Model()->SetCar(car);
    m_groupTree->Model()->SetCar(car);
}
