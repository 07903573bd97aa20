// The read-only fields' style: a field drawn through it looks exactly as one drawn by the
// application's style, whatever changed since the last drawing of the same size, and the
// console's status fields use it.
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "console/dialog.h"
#include "console/fieldstyle.h"
#include "res/resource.h"

namespace {

QImage Drawn(QLineEdit& edit, QStyle* style, QPoint at = {0, 0})
{
    edit.setStyle(style);
    // A target larger than the field, drawn at an offset, as the window's backing store is.
    QImage image(edit.size() + QSize(at.x(), at.y()), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x20, 0x80, 0x40));
    edit.render(&image, at);
    return image;
}

TEST(FieldStyle, DrawsWhatTheApplicationsStyleDrawsThroughEveryChange)
{
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(QApplication::style()->name()));
    const std::unique_ptr<FieldStyle> cached(FieldStyle::Create(QApplication::style()->name()));
    ASSERT_TRUE(plain && cached);

    QWidget window;
    QLineEdit edit(QStringLiteral("正在执行第 7 项：巡逻7"), &window);
    edit.setReadOnly(true);
    edit.resize(280, 24);
    window.show();
    // Applied in turn to the same field, so that a drawing kept under too loose a key shows
    // up as the previous step's look.
    const struct {
        const char* name;
        std::function<void()> change;
        QPoint at;
    } steps[] = {
        {"as first shown", [] {}, {0, 0}},
        {"the same again, from what was kept", [] {}, {0, 0}},
        {"at an offset in its window", [] {}, {13, 7}},
        {"another text", [&] { edit.setText(QStringLiteral("执行完毕")); }, {0, 0}},
        {"disabled", [&] { edit.setEnabled(false); }, {0, 0}},
        {"enabled again", [&] { edit.setEnabled(true); }, {0, 0}},
        {"the window's colour behind the text",
         [&] {
             QPalette p = edit.palette();
             p.setColor(QPalette::Base, p.color(QPalette::Window));
             edit.setPalette(p);
         },
         {0, 0}},
        {"another width", [&] { edit.resize(200, 24); }, {0, 0}},
        {"another height", [&] { edit.resize(200, 30); }, {0, 0}},
        {"no frame", [&] { edit.setFrame(false); }, {0, 0}},
        {"a frame again", [&] { edit.setFrame(true); }, {0, 0}},
        {"right to left", [&] { edit.setLayoutDirection(Qt::RightToLeft); }, {0, 0}},
    };
    for (const auto& s : steps) {
        s.change();
        const QImage expected = Drawn(edit, plain.get(), s.at);
        EXPECT_EQ(Drawn(edit, cached.get(), s.at), expected) << s.name;
    }
}

TEST(FieldStyle, TheConsolesShownFieldsUseItAndItsFieldsForEditingDoNot)
{
    CDialog console(IDD_CONSOLE);
    ASSERT_TRUE(console.Create());
    const auto styleOf = [&](int id) { return console.GetDlgItem(id).Widget()->style(); };
    for (int shown : {IDC_RUN_STATUS, IDC_PROGRAM_STATUS, IDC_GROUP_STATUS, IDC_COMMAND})
        EXPECT_NE(dynamic_cast<FieldStyle*>(styleOf(shown)), nullptr) << shown;
    for (int typed : {IDC_GROUP_NAME, IDC_PROGRAM_NAME})
        EXPECT_EQ(styleOf(typed), QApplication::style()) << typed;
}

}  // namespace
