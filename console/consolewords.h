// What the console's windows tell the operator in words of their own: why an addition, a
// paste or a test changed nothing, and what to do. The main window and the overview both say
// it, in the same words.
#pragma once

#include <QString>

#include "script/commandlist.h"

// What the operator is told when an addition or a test is refused, and what to do; empty for
// Refusal::None.
QString RefusalMessage(Refusal why);
