/*
 * Builds the roster for a class of cars from their device list, and derives a numbered file name
 * from a shared one. The profile path is resolved once, before the loop, so every car gets the
 * same one.
 */
#include "car/classroster.h"

#include <cstdlib>

#include "script/utf8text.h"

namespace car {

namespace {

constexpr std::size_t kComPorts = 8;  // the console's COM1 to COM8

}  // namespace

roster::Roster ClassRoster(const std::vector<std::string>& devices, bool addresses,
                           const std::string& profileFile)
{
    roster::Roster r;
    r.name = "虚拟车队";
    std::string profile;
    if (!profileFile.empty()) {
        // A path that cannot be resolved gives null and leaves the profile empty.
        if (char* real = ::realpath(profileFile.c_str(), nullptr)) {
            profile = real;
            std::free(real);
        }
        if (Utf8TextProblem(profile))
            profile.clear();
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        roster::RosterCar car;
        car.name = std::to_string(i + 1) + "号车";
        // Without addresses, i = 7 gives COM8 and i = 8 its device path.
        car.port = addresses || i >= kComPorts ? devices[i] : "COM" + std::to_string(i + 1);
        car.profileFile = profile;
        car.colour = roster::ColourOf(r, i);
        car.colourSet = true;
        r.cars.push_back(car);
    }
    return r;
}

std::string NumberedFileName(const std::string& path, int n)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot in a folder name or opening the file name is no extension: "a.b/route" becomes
    // "a.b/route-2".
    const std::size_t at =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? dot : path.size();
    return path.substr(0, at) + "-" + std::to_string(n) + path.substr(at);
}

}  // namespace car
