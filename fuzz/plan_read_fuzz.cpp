// Reading plans: never a crash; a refused text names a line and column within it; an accepted
// one writes a text that reads back to the very same plan and text, and compiles on the
// built-in car to legs that end at finite poses or are refused in words.
#include <cmath>
#include <string_view>

#include "fuzz_support.h"
#include "plan/plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    plan::LooksLikePlan(text);
    const auto read = plan::ReadPlan(text);
    if (const auto* error = std::get_if<profile::TextError>(&read)) {
        fuzz::CheckRefusalPlace(text, error->line, error->column, error->message);
        return 0;
    }
    const plan::Plan& p = std::get<plan::Plan>(read);
    FUZZ_CHECK(plan::LooksLikePlan(text));
    const std::string canonical = plan::WritePlan(p);
    const auto again = plan::ReadPlan(canonical);
    FUZZ_CHECK(std::holds_alternative<plan::Plan>(again));
    FUZZ_CHECK(std::get<plan::Plan>(again) == p);
    FUZZ_CHECK(plan::WritePlan(std::get<plan::Plan>(again)) == canonical);
    for (const plan::PlannedLeg& leg : plan::PlanLegs(p, profile::BuiltIn())) {
        FUZZ_CHECK(std::isfinite(leg.end.x) && std::isfinite(leg.end.y));
        FUZZ_CHECK(leg.end.heading >= 0 && leg.end.heading < 360);
        FUZZ_CHECK(leg.steps.size() <= 12);
        FUZZ_CHECK(leg.refusal.empty() != leg.steps.empty());
    }
    return 0;
}
