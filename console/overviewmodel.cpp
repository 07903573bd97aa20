/*
 * Presents the script to Qt's views in one of two shapes: the program as groups with their
 * commands below them, or the working group as a flat list. The rows come from a copy of the
 * records, replaced inside a model reset when the editor reports an edit. Each index carries an id
 * that tells a group from a command and names the command's group, and parent, WhereOf and GroupOf
 * work from it. Edits and drops go to the editor and come back as a reset, while data asks the
 * editor for its cursors each time.
 */
#include "overviewmodel.h"

#include <QFont>
#include <QMimeData>

#include <cmath>
#include <cstring>

#include "edit/scriptmime.h"
#include "route/groups.h"
#include "route/motion.h"
#include "script/directions.h"
#include "script/gbktext.h"

namespace {

// A group index carries this; a command index its group's slot (one below this for the
// working group).
constexpr quintptr kGroupId = ~quintptr(0);

// Slots count up from 0 and the two special ids sit at the very top of the range, so they do not
// meet.
quintptr IdOf(ScriptPlace where)
{
    return where.IsWorkGroup() ? kGroupId - 1 : static_cast<quintptr>(where.Slot());
}

int Count(const GroupRecord& g)
{
    return static_cast<int>(UsedSlots(g));
}

QString Seconds(qint64 ms)
{
    // The decimal appears only when there is a remainder: 2000 gives 2, 1500 gives 1.5 and 2040
    // gives 2.0.
    return QStringLiteral("%1 秒").arg(
        QString::number(static_cast<double>(ms) / 1000.0, 'f', ms % 1000 ? 1 : 0));
}

// "按车型“红色小车”：行驶 93.4 厘米，转过 0.0 度": how far a duration drives and turns the car.
QString OnCar(const profile::CarProfile& car, double distanceMm, double turnDeg)
{
    // Lengths arrive in millimetres, so 934 is shown as 93.4. The three texts are filled in by one
    // call, so a percent sign in the car's name is not taken for a place to fill.
    return QStringLiteral("按车型“%1”：行驶 %2 厘米，转过 %3 度")
        .arg(QString::fromStdString(car.name), QString::fromStdString(route::OneDecimal(distanceMm / 10.0)),
             QString::fromStdString(route::OneDecimal(turnDeg)));
}

}  // namespace

QString DirectionText(std::uint16_t code)
{
    return FromGbk(DirectionName(code));
}

const std::vector<std::uint16_t>& PadCodes()
{
    // Built at the first call and kept, so the reference handed out stays valid.
    static const std::vector<std::uint16_t> codes = [] {
        std::vector<std::uint16_t> pad;
        for (const PadButton& d : kPadDirections)
            pad.push_back(d.code);
        return pad;
    }();
    return codes;
}

COverviewModel::COverviewModel(CScriptEditor& editor, Shows shows, QObject* parent)
    : QAbstractItemModel(parent),
      m_editor(editor),
      m_shows(shows),
      m_shownProgram(std::make_unique<ProgramRecord>(editor.Program().Record())),
      m_shownGroup(editor.Group().Record())
{
    const int shown = shows == Shows::Program ? CScriptEditor::ProgramPart : CScriptEditor::GroupPart;
    QObject::connect(&editor, &CScriptEditor::Edited, this, [this, shown](int parts) {
        // `parts` is a set of bits. An edit that touches only the other part causes no reset here,
        // and the view keeps its folds and selection.
        if (parts & shown)
            Reload();
    });
}

void COverviewModel::Reload()
{
    // The copy is overwritten only after this call, because its signal lets listeners read the old
    // rows one last time, as the overview does to note the folds.
    beginResetModel();
    if (m_shows == Shows::Program)
        *m_shownProgram = m_editor.Program().Record();
    else
        m_shownGroup = m_editor.Group().Record();
    endResetModel();
}

bool COverviewModel::IsGroup(const QModelIndex& index) const
{
    return index.isValid() && index.internalId() == kGroupId;
}

std::optional<ScriptPlace> COverviewModel::WhereOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == kGroupId)
        return std::nullopt;
    return m_shows == Shows::WorkGroup ? ScriptPlace::WorkGroup()
                                       : ScriptPlace::InProgram(static_cast<int>(index.internalId()));
}

// Turns the current entry into a place for pasting: a command gives its group and its own row, a
// group gives itself without a row, and nothing current in the program gives an empty place.
// Command 2 of group 1 gives group 1 and row 2.
PastePlace COverviewModel::PasteAt(const QModelIndex& index) const
{
    if (m_shows == Shows::WorkGroup)
        return {ScriptPlace::WorkGroup(), index.isValid() ? std::optional(index.row()) : std::nullopt};
    if (!index.isValid())
        return {};
    if (IsGroup(index))
        return {ScriptPlace::InProgram(index.row()), std::nullopt};
    return {ScriptPlace::InProgram(index.parent().row()), index.row()};
}

// For a command this is the group that holds it, and the index's row then picks the command. An
// invalid index gives null.
const GroupRecord* COverviewModel::GroupOf(const QModelIndex& index) const
{
    if (IsGroup(index))
        return &m_shownProgram->slots[index.row()];
    if (!index.isValid())
        return nullptr;
    return m_shows == Shows::WorkGroup ? &m_shownGroup : &m_shownProgram->slots[index.internalId()];
}

QModelIndex COverviewModel::GroupIndex(int row) const
{
    return m_shows == Shows::Program ? index(row, 0) : QModelIndex();
}

// A place that this model does not show gives an invalid index, as does a row outside the list.
QModelIndex COverviewModel::CommandIndex(ScriptPlace where, int row) const
{
    if (m_shows == Shows::WorkGroup)
        return where.IsWorkGroup() ? index(row, 0) : QModelIndex();
    return where.IsWorkGroup() ? QModelIndex() : index(row, 0, GroupIndex(where.Slot()));
}

QModelIndex COverviewModel::index(int row, int column, const QModelIndex& parent) const
{
    // This checks the range through rowCount and columnCount, so an index made here points to a
    // used slot of the copy.
    if (!hasIndex(row, column, parent))
        return {};
    if (m_shows == Shows::WorkGroup)
        return createIndex(row, column, IdOf(ScriptPlace::WorkGroup()));
    return parent.isValid() ? createIndex(row, column, IdOf(ScriptPlace::InProgram(parent.row())))
                            : createIndex(row, column, kGroupId);
}

QModelIndex COverviewModel::parent(const QModelIndex& child) const
{
    if (m_shows == Shows::WorkGroup || !child.isValid() || child.internalId() == kGroupId)
        return {};
    // A command's id is its group's row. The column is 0 because rowCount gives children to that
    // column alone.
    return createIndex(static_cast<int>(child.internalId()), 0, kGroupId);
}

int COverviewModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    if (m_shows == Shows::WorkGroup)
        return parent.isValid() ? 0 : Count(m_shownGroup);
    if (!parent.isValid())
        return static_cast<int>(UsedSlots(*m_shownProgram));
    return IsGroup(parent) ? Count(m_shownProgram->slots[parent.row()]) : 0;
}

int COverviewModel::columnCount(const QModelIndex&) const
{
    return m_shows == Shows::Program ? 4 : 3;
}

QVariant COverviewModel::data(const QModelIndex& index, int role) const
{
    const GroupRecord* g = GroupOf(index);
    if (!g)
        return {};
    // Bold marks the editor's cursor. In the program that is a group, so commands there are not
    // marked.
    const bool selected = IsGroup(index)
                              ? index.row() == m_editor.Program().Cursor()
                              : m_shows == Shows::WorkGroup && index.row() == m_editor.Group().Cursor();
    if (role == Qt::FontRole && selected) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::TextAlignmentRole && index.column() != NameColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (IsGroup(index)) {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        const auto ms = static_cast<qint64>(GroupDurationMs(*g));
        switch (index.column()) {
        case NumberColumn:
            return index.row() + 1;
        case NameColumn:
            return FromGbk(FieldText(g->header.name));
        case CountColumn:
            return Count(*g);
        case TimeColumn:
            if (role == Qt::ToolTipRole) {
                const route::Route drive = profile::RouteOf(m_car, {route::RouteGroupOf(*g)});
                // A heading of 90 counts as no turn, and the remainder brings the difference into
                // -180 to 180: heading 30 gives -60, and heading 300 gives -150.
                return OnCar(m_car, drive.DistanceMm(),
                             std::remainder(drive.GetPose().heading - 90.0, 360.0));
            }
            return Seconds(ms);
        }
        return {};
    }
    const CommandRecord& c = g->slots[index.row()];
    switch (index.column()) {
    case NumberColumn:
        return role == Qt::DisplayRole ? QVariant(index.row() + 1) : QVariant();
    case NameColumn:
        if (role == Qt::DisplayRole)
            return DirectionText(c.code);
        if (role == Qt::ToolTipRole)
            return FromGbk(FieldText(c.text));
        // The raw code, which the delegate looks up among the data of its list.
        if (role == Qt::EditRole || role == CodeRole)
            return c.code;
        return {};
    case CountColumn:
        if (role == Qt::ToolTipRole)
            return OnCar(m_car, profile::DistanceOf(m_car, c.code, c.durationMs),
                         profile::TurnOf(m_car, c.code, c.durationMs));
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(c.durationMs) : QVariant();
    }
    return {};
}

QVariant COverviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // In the program one column serves groups and commands alike, so its heading names both
    // meanings.
    const bool program = m_shows == Shows::Program;
    switch (section) {
    case NumberColumn:
        return QStringLiteral("序号");
    case NameColumn:
        return program ? QStringLiteral("名称 / 方向") : QStringLiteral("方向");
    case CountColumn:
        return program ? QStringLiteral("命令数 / 毫秒") : QStringLiteral("毫秒");
    case TimeColumn:
        return QStringLiteral("时间");
    }
    return {};
}

// The empty area takes drops, which lets entries land outside any row. A command does not take
// them, so the view offers the places above and below it instead.
Qt::ItemFlags COverviewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (IsGroup(index))
        f |= Qt::ItemIsDropEnabled;  // commands dropped on a group
    else if (index.column() == NameColumn || index.column() == CountColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

// Sends no dataChanged: a successful edit returns through the editor's signal as a reset. A value
// that is no number, such as that of a list without a choice, is turned down.
bool COverviewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || IsGroup(index) || !index.isValid())
        return false;
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok)
        return false;
    const std::optional<ScriptPlace> where = WhereOf(index);
    if (!where)
        return false;
    if (index.column() == CountColumn)
        return m_editor.SetDuration(*where, index.row(), v) == EditResult::Done;
    // The range is checked before the value is narrowed to 16 bits, as 65536 would otherwise turn
    // into 0.
    if (index.column() == NameColumn)
        return v >= 0 && v <= 0xFFFF &&
               m_editor.SetDirection(*where, index.row(), static_cast<std::uint16_t>(v)) == EditResult::Done;
    return false;
}

QStringList COverviewModel::mimeTypes() const
{
    return {QLatin1String(kGroupsMimeType), QLatin1String(kCommandsMimeType)};
}

QMimeData* COverviewModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<int> groups;
    std::vector<int> commands;
    std::optional<ScriptPlace> where;  // the commands' group: the first command's
    for (const QModelIndex& i : indexes) {
        // A selected row arrives once for each column; counting the first column alone takes it
        // once.
        if (i.column() != 0)
            continue;
        if (IsGroup(i)) {
            groups.push_back(i.row());
        } else if (!where || where == WhereOf(i)) {
            where = WhereOf(i);
            commands.push_back(i.row());
        }
    }
    // Groups win over commands when both are selected. With neither there is no data, and the view
    // starts no drag.
    if (!groups.empty())
        return MimeFromGroups(m_editor.Groups(groups));
    if (!commands.empty() && where)
        return MimeFromCommands(m_editor.Commands(*where, commands));
    return nullptr;
}

Qt::DropActions COverviewModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

std::optional<ScriptPlace> COverviewModel::DropGroup(const QModelIndex& parent) const
{
    // The working group's view is that group; in the program's, a group row or the program.
    if (m_shows == Shows::WorkGroup)
        return parent.isValid() ? std::nullopt : std::optional(ScriptPlace::WorkGroup());
    // No group here stands for the program itself, where whole groups may land.
    return IsGroup(parent) ? std::optional(ScriptPlace::InProgram(parent.row())) : std::nullopt;
}

bool COverviewModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                     const QModelIndex& parent) const
{
    // Where records may go is the editor's rule; a row inside a command is no place in the view.
    if (m_shows == Shows::WorkGroup && parent.isValid())
        return false;
    return m_editor.Accepts(data, DropGroup(parent));
}

bool COverviewModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // `row` is passed on as Qt gives it, which is -1 for a drop on the parent itself and not
    // between its rows.
    return m_editor.Drop(data, DropGroup(parent), row, QStringLiteral("拖放")) == EditResult::Done;
}

void COverviewModel::SetCar(const profile::CarProfile& car)
{
    // Only tooltips change, and a view asks for one each time it shows it: nothing to tell.
    m_car = car;
}
