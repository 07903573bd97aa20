// A command-line word as text for the car's checks and messages (numbers, a route file's
// ending, an address); the names it opens go to the file system as the bytes they were.
#pragma once

#include <QString>
#include <string>

namespace car {

// UTF-8 as it is; each byte that is not part of well-formed UTF-8 becomes U+DC80 + byte
// (a lone surrogate, which well-formed UTF-8 never yields).
QString DecodeArgument(const std::string& bytes);

}  // namespace car
