// The clipboard form of groups and commands: the bytes of their records, one after
// another, under MIME types of our own, so that a paste in another console gives back the
// very records that were copied.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "script/records.h"

class QMimeData;

inline constexpr char kGroupsMimeType[] = "application/x-korvala-groups";
inline constexpr char kCommandsMimeType[] = "application/x-korvala-commands";

// Whole 468-byte group images, or 36-byte command images, and a plain-text listing beside
// them for other programs. Never empty lists.
QMimeData* MimeFromGroups(const std::vector<GroupRecord>& groups);
QMimeData* MimeFromCommands(const std::vector<CommandRecord>& commands);

// The records in `mime`; empty when it holds none of that kind, or bytes that do not make
// whole records, or more than a list holds, or a group of more than 12 commands.
std::optional<std::vector<GroupRecord>> GroupsFromMime(const QMimeData* mime);
std::optional<std::vector<CommandRecord>> CommandsFromMime(const QMimeData* mime);
