// 导出讲义…: the program, driven by the chosen port's car, as a lesson's handout (a PDF the
// handout writer makes, handout/handout.h), on its plan's floor where 路线规划 made it; the
// console only asks where to write it.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "consoledlg.h"
#include "handout/handout.h"
#include "plan/plan.h"
#include "planwindow.h"
#include "res/resource.h"
#include "script/gbktext.h"
#include "seams.h"

void CConsoleDlg::OnExportHandout()
{
    UpdateData(true);
    if (m_programList.Record().header.count == 0) {
        ShowMessage(QStringLiteral("控制程序是空的：讲义画的是控制程序的路线。请先读入或编好一个程序。"),
                    this);
        return;
    }
    const QString name = FromGbk(m_strProgramName).trimmed();
    // A handout written elsewhere does not move where the console keeps its groups and programs.
    const QString here = QDir::currentPath();
    CFileDialog dialog(false, QStringLiteral("pdf"),
                       (name.isEmpty() ? QStringLiteral("讲义") : name) + ".pdf", kOfnHideReadOnly,
                       QStringLiteral("PDF 文件(*.pdf)|*.pdf|所有文件(*.*)|*.*||"), this);
    const int result = dialog.DoModal();
    const QString path = QFileInfo(dialog.GetPathName()).absoluteFilePath();
    QDir::setCurrent(here);
    if (result != IDOK)
        return;
    handout::Handout what;
    what.groups = route::RouteGroupsOf(m_programList.Record());
    what.car = m_car;
    // A program that 路线规划 made from its plan, and still is: the plan's floor, start pose and
    // named waypoints are drawn with it.
    if (m_planWindow && plan::CompiledForCar(m_planWindow->Plan(), m_car, what.groups, m_car))
        what.plan = m_planWindow->Plan();
    what.title = (name.isEmpty() ? QStringLiteral("控制程序") : name).toStdString();
    what.date = QDate::currentDate();
    if (const std::string refused = handout::WriteHandout(QFile::encodeName(path).toStdString(),
                                                          dialog.GetFileName().toStdString(), what);
        !refused.empty())
        ShowMessage(QString::fromStdString(refused), this);
}
