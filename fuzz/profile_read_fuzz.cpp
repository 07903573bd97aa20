// Reading car profiles: never a crash; a refused text names a line and column within it; an
// accepted one has all eight directions with figures in their ranges, moves a car to finite
// poses, and writes a text that reads back to the very same profile and text.
#include <cmath>
#include <string_view>

#include "fuzz_support.h"
#include "profile/carprofile.h"
#include "script/directions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = profile::ReadProfile(text);
    if (const auto* error = std::get_if<profile::TextError>(&read)) {
        fuzz::CheckRefusalPlace(text, error->line, error->column, error->message);
        return 0;
    }
    const profile::CarProfile& car = std::get<profile::CarProfile>(read);
    FUZZ_CHECK(!car.name.empty());
    for (const PadButton& pad : kPadDirections) {
        const profile::DirectionFigures* d = car.Find(pad.code);
        FUZZ_CHECK(d != nullptr);
        const bool drives = (pad.code & 3) != 0, turns = (pad.code & 12) != 0;
        FUZZ_CHECK(drives == (d->speedMmPerS.value > 0) && d->speedMmPerS.value <= 10000);
        FUZZ_CHECK(turns == (d->turnDegPerS.value > 0) && d->turnDegPerS.value <= 3600);
        FUZZ_CHECK(d->lagMs.value >= 0 && d->lagMs.value <= 10000);
        const route::Pose to = profile::Advance(car, route::Pose{}, pad.code, 65535);
        FUZZ_CHECK(std::isfinite(to.x) && std::isfinite(to.y) && to.heading >= 0 && to.heading < 360);
        FUZZ_CHECK(profile::DistanceOf(car, pad.code, 65535) >= 0);
    }
    const std::string canonical = profile::WriteProfile(car);
    const auto again = profile::ReadProfile(canonical);
    FUZZ_CHECK(std::holds_alternative<profile::CarProfile>(again));
    FUZZ_CHECK(std::get<profile::CarProfile>(again) == car);
    FUZZ_CHECK(profile::WriteProfile(std::get<profile::CarProfile>(again)) == canonical);
    return 0;
}
