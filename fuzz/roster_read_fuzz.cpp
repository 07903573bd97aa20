// Reading rosters: never a crash; a refused text names a line and column within it; an
// accepted one has unique names, no two cars on one port, colours of 24 bits, and writes a text
// that reads back to the very same roster and text.
#include <set>
#include <string_view>

#include "fuzz_support.h"
#include "roster/roster.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = roster::ReadRoster(text);
    if (const auto* error = std::get_if<profile::TextError>(&read)) {
        fuzz::CheckErrorPlace(text, error->line, error->column, error->message);
        return 0;
    }
    const roster::Roster& r = std::get<roster::Roster>(read);
    FUZZ_CHECK(!r.name.empty());
    std::set<std::string> names, ports;
    for (std::size_t i = 0; i < r.cars.size(); ++i) {
        const roster::RosterCar& car = r.cars[i];
        FUZZ_CHECK(!car.name.empty() && !car.port.empty());
        FUZZ_CHECK(names.insert(car.name).second);
        FUZZ_CHECK(ports.insert(car.port).second);
        FUZZ_CHECK(car.colourSet || car.colour == 0);
        FUZZ_CHECK(roster::ColourOf(r, i) <= 0xFFFFFF);
    }
    const std::string canonical = roster::WriteRoster(r);
    const auto again = roster::ReadRoster(canonical);
    FUZZ_CHECK(std::holds_alternative<roster::Roster>(again));
    FUZZ_CHECK(std::get<roster::Roster>(again) == r);
    FUZZ_CHECK(roster::WriteRoster(std::get<roster::Roster>(again)) == canonical);
    return 0;
}
