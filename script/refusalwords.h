// What the lists say when an addition, a paste or a test is refused, and what to do: the words
// every front end shows for a Refusal (the console's main window and overview, and the drive
// controller when a test of the current command finds none to send). UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "script/commandlist.h"

// Why, and what to do; empty for Refusal::None.
std::string RefusalWords(Refusal why);

// Why a save refused the name `typed` (UTF-8): the characters it could not store, each named.
// Empty for NameRefusal::None.
std::string SaveNameWords(NameRefusal why, std::string_view typed);
// Why a load refused the chosen file `chosen` (UTF-8) for a list of `kind` files ending in
// `extension`. Empty for NameRefusal::None.
std::string ChosenFileWords(NameRefusal why, std::string_view chosen, std::string_view kind,
                            std::string_view extension);
