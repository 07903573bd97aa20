// Writing the route file: replaced whole through a temporary file beside it, so a reader
// never sees half a drawing and a failed write leaves the previous drawing in place.
#pragma once

#include <string>

#include "route/route.h"

namespace route {

// Writes `data` to `path` (the file system's bytes): a temporary file in the same folder,
// written, flushed to disk and renamed over `path`. A name that exists must be a regular
// file (symbolic links are followed, to a name not taken yet too); anything else is refused.
// False with `error` set (in Chinese, naming `path`) on any failure, `path` then unchanged.
bool WriteFileAtomically(const std::string& path, const std::string& data, std::string* error);

// Whether `path` may become the route file: a name not taken yet, or a regular file.
bool CheckRouteTarget(const std::string& path, std::string* error);

// The route as SVG or PNG by the extension of `path`, written with WriteFileAtomically.
bool WriteRouteFile(const Route& route, const std::string& title, const std::string& path,
                    std::string* error);

}  // namespace route
