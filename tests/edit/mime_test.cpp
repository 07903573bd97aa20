// The clipboard form of groups and commands: the records' bytes come back whole, and data
// that does not make whole, valid records is refused.
#include <QMimeData>

#include <memory>

#include "edit/scriptmime.h"
#include "edit_fixture.h"

namespace {

TEST(ScriptMime, GroupsAndCommandsComeBackByteForByte)
{
    // The two extremes of a group, full with 12 commands and empty; both take a record of the same
    // size, 468 bytes.
    const std::vector<GroupRecord> groups = {Group('A', 12), Group('B', 0)};
    std::unique_ptr<QMimeData> mime(MimeFromGroups(groups));
    EXPECT_EQ(mime->data(QLatin1String(kGroupsMimeType)).size(), 2 * 468);
    EXPECT_EQ(mime->text(), QStringLiteral("A\nB"));
    const auto back = GroupsFromMime(mime.get());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    // Whole records are compared, so unused slots and filler must survive too.
    EXPECT_EQ(std::memcmp(back->data(), groups.data(), 2 * sizeof(GroupRecord)), 0);
    EXPECT_FALSE(CommandsFromMime(mime.get())) << "groups are not commands";

    const std::vector<CommandRecord> commands = {Command(5, 1, 0x11), Command(10, 65535, 0x22)};
    // The caller owns the object returned; reset frees the one holding the groups.
    mime.reset(MimeFromCommands(commands));
    const auto cback = CommandsFromMime(mime.get());
    ASSERT_TRUE(cback);
    EXPECT_EQ(std::memcmp(cback->data(), commands.data(), 2 * sizeof(CommandRecord)), 0);
}

TEST(ScriptMime, RefusesWhatDoesNotMakeValidRecords)
{
    struct Case {
        const char* what;
        QByteArray groups;
        QByteArray commands;
    };
    // The size is that of one whole record, so only the count, 13 where 12 is the limit, can give
    // it away.
    GroupRecord tooMany = Group('A');
    tooMany.header.count = 13;
    const QByteArray oneGroup(reinterpret_cast<const char*>(&tooMany), sizeof tooMany);
    // Sizes just off a whole record (468 - 1, 36 + 1) and whole records one beyond the limits of
    // 100 groups and 12 commands.
    const std::vector<Case> cases = {
        {"empty", QByteArray(), QByteArray()},
        {"a partial record", QByteArray(467, 'x'), QByteArray(37, 'x')},
        {"more than a list holds", QByteArray(101 * 468, '\0'), QByteArray(13 * 36, '\0')},
        {"a group of 13 commands", oneGroup, QByteArray(36 * 2 + 1, '\0')},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        // Both formats are present, so each reader has to refuse its own data.
        mime.setData(QLatin1String(kGroupsMimeType), c.groups);
        mime.setData(QLatin1String(kCommandsMimeType), c.commands);
        EXPECT_FALSE(GroupsFromMime(&mime)) << c.what;
        EXPECT_FALSE(CommandsFromMime(&mime)) << c.what;
    }
    // Text alone, without the records' format, is not read as a group.
    QMimeData plain;
    plain.setText(QStringLiteral("A"));
    EXPECT_FALSE(GroupsFromMime(&plain));
    EXPECT_FALSE(GroupsFromMime(nullptr));
}

}  // namespace
