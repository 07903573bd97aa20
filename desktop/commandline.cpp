/*
 * Prepares a QCommandLineParser for Qt's own options and words its errors in Chinese.
 * AcceptQtOptions has to run before parsing and ParseErrorText after a failed parse;
 * RefuseCommandLine then prints such a text and gives the exit status.
 */
#include "desktop/commandline.h"

#include <QCommandLineOption>
#include <QRegularExpression>

#include <cstdio>

namespace desktop {

void AcceptQtOptions(QCommandLineParser& parser)
{
    // What QGuiApplication, QApplication and the X11 platform take from the command line.
    static const char* const withValue[] = {"platform",      "platformpluginpath",
                                            "platformtheme", "plugin",
                                            "qmljsdebugger", "qwindowgeometry",
                                            "qwindowicon",   "qwindowtitle",
                                            "session",       "style",
                                            "stylesheet",    "display",
                                            "geometry",      "title",
                                            "name",          "visual",
                                            "dialogs",       "fontengine"};
    static const char* const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    for (const char* name : withValue) {
        // The value name is what makes the option take a value; without it, offscreen in -platform
        // offscreen would be read as a positional argument.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("VALUE"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // By default the parser would read -sync as the four short options s, y, n and c.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

QString ParseErrorText(const QCommandLineParser& parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString& name = unknown.first();
        // The parser gives names without dashes, so they are put back by length: x becomes -x and
        // foo becomes --foo, even if foo was typed with one dash.
        return QStringLiteral("未知选项 %1%2")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    // Qt names the option in quotes; its sentence is English.
    const QString error = parser.errorText();
    // Takes the option out of a sentence like "Missing value after '--style'." The tests below
    // rest on Qt's English wording; a sentence they don't know is passed on whole.
    const QRegularExpressionMatch quoted = QRegularExpression(QStringLiteral("'([^']*)'")).match(error);
    const QString name = quoted.hasMatch() ? quoted.captured(1) : error;
    if (error.startsWith(QLatin1String("Missing value")))
        return QStringLiteral("选项 %1 后面缺少值").arg(name);
    if (error.startsWith(QLatin1String("Unexpected value")))
        return QStringLiteral("选项 %1 不带值").arg(name);
    return QStringLiteral("命令行有误：%1").arg(error);
}

int RefuseCommandLine(const char* program, const QString& problem, const QString& help)
{
    std::fprintf(stderr, "%s: %s\n\n%s", program, problem.toUtf8().constData(), help.toUtf8().constData());
    return 2;
}

}  // namespace desktop
