// The resources of res/ in Qt's terms.
#pragma once

#include <QIcon>
#include <QString>

// The icon with all its sizes; a null icon when there is no such icon.
QIcon LoadIconResource(int id);
// The string's text; empty when there is no such string.
QString LoadStringResource(int id);
