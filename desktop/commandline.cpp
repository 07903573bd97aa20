/*
 * Adds Qt's options to a program's table, words a refused argument in Chinese, and prints that
 * text with the usage. The functions share no state: the table serves the reading, a problem word
 * from it goes through ProblemText, and the result can be handed to RefuseCommandLine, whose
 * return value is the exit status.
 */
#include "desktop/commandline.h"

#include <cstdio>

namespace desktop {

std::vector<cmdline::Option> WithQtOptions(std::vector<cmdline::Option> options)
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
    for (const char* name : withValue)
        options.push_back({{name}, true});
    for (const char* name : flags)
        options.push_back({{name}, false});
    return options;
}

QString ProblemText(const cmdline::Word& problem, QString (*shown)(const std::string&))
{
    // A one-character name gets one dash and a longer one two: "x" reads -x, "colour" reads
    // --colour. The other two problems show the word's text, not its name.
    switch (problem.kind) {
    case cmdline::Word::Unknown:
        // Named as it would be typed, whichever way it was.
        return QStringLiteral("未知选项 %1%2")
            .arg(problem.name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), shown(problem.name));
    case cmdline::Word::MissingValue:
        return QStringLiteral("选项 %1 后面缺少值").arg(shown(problem.text));
    case cmdline::Word::UnexpectedValue:
        return QStringLiteral("选项 %1 不带值").arg(shown(problem.text));
    // These are not problems, so the result stays empty.
    case cmdline::Word::Option:
    case cmdline::Word::Operand:
        break;
    }
    return {};
}

int RefuseCommandLine(const char* program, const QString& problem, const QString& help)
{
    // The UTF-8 arrays are temporaries that live until the call ends, so their pointers hold. No
    // newline follows the help text.
    std::fprintf(stderr, "%s: %s\n\n%s", program, problem.toUtf8().constData(), help.toUtf8().constData());
    return 2;
}

}  // namespace desktop
