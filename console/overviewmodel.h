// The program overview's item models over the script editor: the program as groups with
// their commands under them, or the working group's commands, each reset when the editor says
// its records changed. Editing a duration or a
// direction, and dropping records, goes through the editor as undoable steps.
#pragma once

#include <QAbstractItemModel>

#include <memory>
#include <optional>

#include "edit/scripteditor.h"
#include "profile/carprofile.h"

class COverviewModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Shows { Program, WorkGroup };
    // Columns: number; a group's name or a command's direction; a group's command count
    // or a command's milliseconds; a group's time.
    enum Column { NumberColumn, NameColumn, CountColumn, TimeColumn };
    // The command code of a direction cell (Qt::UserRole).
    static constexpr int CodeRole = Qt::UserRole;

    COverviewModel(CScriptEditor& editor, Shows shows, QObject* parent = nullptr);

    Shows GetShows() const { return m_shows; }
    // The car the durations are read as distances on: a command's milliseconds and a group's
    // time have as their tooltip how far the car drives (or turns) in them.
    void SetCar(const profile::CarProfile& car);
    CScriptEditor& Editor() const { return m_editor; }

    // A group row of the program (not for a command).
    bool IsGroup(const QModelIndex& index) const;
    // Where the command at `index` lives; nothing for a group or no index.
    std::optional<ScriptPlace> WhereOf(const QModelIndex& index) const;
    // Where a paste at the entry `index` (none: nothing current) lands, in the editor's terms.
    PastePlace PasteAt(const QModelIndex& index) const;
    // The index of program group `row`, or of the command `row` of the group at `where`.
    QModelIndex GroupIndex(int row) const;
    QModelIndex CommandIndex(ScriptPlace where, int row) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Dragging carries the records' bytes; a drop inserts them (a move within one view is
    // done by the view as one step).
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Inserts what `mime` holds at `row` under `parent` (the list itself for groups, a group
    // or the working group for commands); -1: at the end. The editor's answer.
    // The group a drop under `parent` goes into; none: the program itself.
    std::optional<ScriptPlace> DropGroup(const QModelIndex& parent) const;

private:
    const GroupRecord* GroupOf(const QModelIndex& index) const;

    CScriptEditor& m_editor;
    const Shows m_shows;
    profile::CarProfile m_car = profile::BuiltIn();
    // Reads the records again, after the editor told they changed: a reset of the model.
    void Reload();

    // What the view shows, taken when the editor tells of a change (Edited): every row and
    // cell the view asks for stays as it was told, whatever else touches the lists.
    std::unique_ptr<ProgramRecord> m_shownProgram;
    GroupRecord m_shownGroup{};
};

// A direction's name as the command texts have it ("向前"), by code.
QString DirectionText(std::uint16_t code);
// The direction pad's codes in its order, for choosing a direction.
const std::vector<std::uint16_t>& PadCodes();
