// The edge between the model's code page 936 (GBK) bytes and the Unicode text that Qt shows
// and prints: the console's controls, korvala-send's lines, the editor's clipboard.
#pragma once

#include <QString>

#include <string_view>

#include "script/records.h"

// Bytes that are not valid GBK show as U+FFFD, one for each byte that cannot start a character.
QString FromGbk(std::string_view bytes);

// Characters that code page 936 lacks become '?'.
GbkString ToGbk(const QString& text);

// The characters of `text` that code page 936 cannot hold, each once, in order of appearance.
QString UnstorableInGbk(const QString& text);
