// Command-line arguments as QStrings that give back the exact bytes they came from, so a
// file or device name that is not UTF-8 still reaches the file system as it was typed.
#pragma once

#include <QString>
#include <string>

namespace car {

// UTF-8 as it is; each byte that is not part of well-formed UTF-8 becomes U+DC80 + byte
// (a lone surrogate, which well-formed UTF-8 never yields).
QString DecodeArgument(const std::string& bytes);

// The inverse of DecodeArgument: the original bytes.
std::string EncodeArgument(const QString& text);

}  // namespace car
