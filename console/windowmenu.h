// The console's window menu as one table: each entry's text, its shortcuts and the handler it
// calls. The console builds its window menu's actions from it, the help lists it, and the tests
// hold the README's list of keys against it.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <span>

class CConsoleDlg;

struct WindowMenuEntry {
    const char* name;      // the action's object name: what tests and the help find it by
    const char* text;      // UTF-8
    int textResource;      // a string resource whose text the entry takes instead (0: none)
    const char* keys;      // portable key names ("Ctrl+Shift+Z; Ctrl+Y"), the first shown
    bool separatorBefore;  // a line above the entry
    void (CConsoleDlg::*handler)();

    // The entry's text; empty for an entry whose string resource is empty (it is left out).
    QString Text() const;
    QList<QKeySequence> Keys() const;
};

// Every entry of the window menu after 关闭, in the menu's order.
std::span<const WindowMenuEntry> WindowMenuTable();
