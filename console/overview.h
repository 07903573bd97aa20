// 程序总览: the whole program as a tree beside the console (groups with number, name,
// commands and time, their commands under them), and the working group apart below it.
// It follows the console both ways, and every edit in it is an undoable step of the
// script editor.
#pragma once

#include <QTreeView>
#include <QWidget>

#include "overviewmodel.h"

class QAction;

// A tree of the overview: F2 on a command edits its duration, and a drag within one list
// moves the entry there as one step.
class COverviewTree : public QTreeView {
    Q_OBJECT
public:
    explicit COverviewTree(COverviewModel* model, QWidget* parent);
    COverviewModel* Model() const { return m_model; }
    // The width the entries of `column` take, indentation included.
    int ContentWidth(int column) const { return sizeHintForColumn(column); }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    COverviewModel* m_model;
};

class COverview : public QWidget {
    Q_OBJECT
public:
    COverview(CScriptEditor& editor, QWidget* parent);

    // Shows the positions as they are now (the records follow the editor by themselves).
    void Refresh();
    // The car whose distances the durations' tooltips give.
    void SetCar(const profile::CarProfile& car);
    // As wide as its headers and its longest entries where there is room, down to its
    // headers. Puts the window beside `console` by the console's placement rule (console/placement.h):
    // where the screen has room, covering neither the car's window nor `keep` (the console's
    // part that must stay in view, on the screen) nor the console's other windows.
    void PlaceBeside(const QWidget& console, const QRect& keep);

    COverviewTree* ProgramTree() const { return m_programTree; }
    COverviewTree* GroupTree() const { return m_groupTree; }

    // What the keys do, on the list that has (or last had) the focus.
    void MoveCurrent(int by);
    void Duplicate();
    void Delete();
    void Cut();
    void Copy();
    // The chosen groups or commands as text (groups, or commands without a group line) on
    // the clipboard; Paste reads such a text, or any plain text, by the same rules.
    void CopyAsText();
    void Paste();

Q_SIGNALS:
    void VisibilityChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes the columns to their headers and entries; the window's width for all of them, and
    // the least one that shows every header whole.
    struct ColumnWidths {
        int all;
        int headers;
    };
    ColumnWidths FitColumns();
    COverviewTree* ActiveTree() const;
    // What the keys act on in the active tree: the selected groups when the current entry
    // is a group, else the selected commands of the current one's group (`where`, set
    // whenever there are rows of commands).
    struct Choice {
        COverviewTree* tree;
        bool groups;
        std::optional<ScriptPlace> where;
        std::vector<int> rows;
    };
    Choice Chosen() const;
    // Makes `index` current in its tree without telling the console.
    void SetCurrent(COverviewTree* tree, const QModelIndex& index);
    void FollowCursors();
    void OnCurrentChanged(COverviewTree* tree, const QModelIndex& current);
    // Tells why an edit was refused, when it was for a limit.
    void ShowResult(EditResult result);
    void ShowMenu(COverviewTree* tree, const QPoint& pos);

    CScriptEditor& m_editor;
    COverviewTree* m_programTree;
    COverviewTree* m_groupTree;
    COverviewTree* m_lastActive;
    QList<QAction*> m_actions;
    bool m_syncing = false;
    // Around a reset of the program's model: the groups folded, and the command current
    // before it (its group's slot, -1 for none, and its row).
    void BeforeProgramReset();
    void AfterProgramReset();
    QList<int> m_folded;
    int m_currentSlot = -1;
    int m_currentRow = -1;
};
