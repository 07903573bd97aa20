// What the lists say when an addition, a paste or a test is refused, and what to do: the words
// every front end shows for a Refusal (the console's main window and overview, and the drive
// controller when a test of the current command finds none to send). UTF-8.
#pragma once

#include <string>

#include "script/commandlist.h"

// Why, and what to do; empty for Refusal::None.
std::string RefusalWords(Refusal why);
