// The sample programs (正方形, 八字形, 巡逻) installed with the console, offered at the first
// 读入程序 of a user who has no program yet.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Their folder: installed beside the program (../share/korvala/examples) or in the build tree
// it was built in (examples/); empty when neither holds any.
QString ExamplesFolder(const QString& programFolder);

// Before the first 读入程序 in a folder without programs (once for the user, whatever the
// answer): asks whether to copy the samples into the current folder, and copies those not
// there yet, so that the file dialog that follows shows them and they can be changed and
// saved like the user's own. Returns the files copied.
QStringList OfferExamples(QWidget* owner);
