// The window menu's keys as the reference lists them: its table of items and keys, read from
// docs/reference.md, against the console's window menu and the one table the menu is built from.
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>

#include <vector>

#include "console/windowmenu.h"
#include "console_support.h"
#include "res/resource.h"

namespace {

struct ListedItem {
    QString item;
    QStringList keys;
};

// The rows of the README's table that starts with `header`; none when there is no such table.
std::vector<ListedItem> ReadmeTable(const QString& header)
{
    QFile file(QStringLiteral(KORVALA_SOURCE_DIR "/docs/reference.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    std::vector<ListedItem> rows;
    qsizetype at = lines.indexOf(header);
    if (at < 0)
        return {};
    for (at += 2; at < lines.size() && lines[at].startsWith(QLatin1Char('|')); ++at) {
        const QStringList cells = lines[at].split(QLatin1Char('|'));
        if (cells.size() < 4)
            break;
        const QString keys = cells[2].trimmed();
        rows.push_back(
            {cells[1].trimmed(), keys.isEmpty() ? QStringList() : keys.split(QStringLiteral(", "))});
    }
    return rows;
}

// An item as the README names it: without its mnemonic ("(&A)") and the ellipsis that says a
// window opens.
QString Plain(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    text.remove(QStringLiteral("…"));
    text.remove(QStringLiteral("..."));
    return text.trimmed();
}

QStringList Portable(const QList<QKeySequence>& keys)
{
    QStringList names;
    for (const QKeySequence& k : keys)
        names << k.toString(QKeySequence::PortableText);
    return names;
}

using WindowMenuKeys = ConsoleTest;

TEST_F(WindowMenuKeys, TheReadmeListsEveryItemWithTheKeysItsActionCarries)
{
    const std::vector<ListedItem> listed = ReadmeTable(QStringLiteral("| Window menu item | Keys |"));
    ASSERT_FALSE(listed.empty()) << "no table of the window menu in the README";

    std::vector<ListedItem> menu;
    for (const QAction* action : Console().WindowMenu()->actions())
        if (!action->isSeparator())
            menu.push_back({Plain(action->text()), Portable(action->shortcuts())});
    ASSERT_EQ(menu.size(), listed.size());
    for (std::size_t i = 0; i < menu.size(); ++i) {
        SCOPED_TRACE(listed[i].item.toStdString());
        EXPECT_EQ(menu[i].item, listed[i].item);
        EXPECT_EQ(menu[i].keys, listed[i].keys);
    }
}

TEST_F(WindowMenuKeys, EachEntryOfTheTableIsOneActionInTheMenuAndOnTheWindow)
{
    for (const WindowMenuEntry& entry : WindowMenuTable()) {
        SCOPED_TRACE(entry.name);
        QAction* action = Console().WindowMenuAction(entry.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(Portable(action->shortcuts()), Portable(entry.Keys()));
        EXPECT_TRUE(Console().WindowMenu()->actions().contains(action));
        // On the window as well, so that its keys work wherever the focus is in it.
        EXPECT_TRUE(Console().actions().contains(action));
    }
}

// The stop key is told where the operator looks for stopping: on 中止 itself, with every key
// the menu's 中止 carries.
TEST_F(WindowMenuKeys, AbortsTooltipNamesTheStopKeys)
{
    const QAction* stop = Console().WindowMenuAction("stop");
    ASSERT_NE(stop, nullptr);
    ASSERT_FALSE(stop->shortcuts().isEmpty());
    const QString tip = Item(IDC_ABORT)->toolTip();
    for (const QKeySequence& k : stop->shortcuts())
        EXPECT_TRUE(tip.contains(k.toString(QKeySequence::NativeText))) << tip.toStdString();
}

}  // namespace
