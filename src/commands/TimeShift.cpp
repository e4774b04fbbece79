#include "commands/TimeShift.h"

#include <cmath>
#include <cstdint>

namespace tavrel {

namespace {

// About 1.1 million years: far beyond any date, far inside 64-bit seconds.
constexpr double kMaxShiftSeconds = 3.6e13;

}  // namespace

TFormattedShift FormatShift(double days) {
    double seconds = std::isfinite(days) ? days * 86400.0 : 0.0;
    if (!std::isfinite(seconds)) seconds = 0;
    seconds = std::fmax(-kMaxShiftSeconds, std::fmin(kMaxShiftSeconds, seconds));
    // nearbyint follows the current rounding mode: to nearest, halves to even.
    const auto secs = static_cast<std::int64_t>(std::nearbyint(seconds));
    // C++ division truncates toward zero and the remainder takes the sign of
    // secs: a negative shift has no positive part.
    const std::int64_t d = secs / 86400;
    const std::int64_t h = (secs / 3600) % 24;
    const std::int64_t m = (secs / 60) % 60;
    const std::int64_t s = secs % 60;
    TFormattedShift shift;
    shift.Days = static_cast<double>(secs) / 86400.0;
    if (d != 0 || m != 0 || s != 0)
        shift.Text = QString::asprintf("%lld jours %.2lldh %.2lldm %.2llds",
                                       static_cast<long long>(d), static_cast<long long>(h),
                                       static_cast<long long>(m), static_cast<long long>(s));
    else
        shift.Text = QString::asprintf("%lld heures", static_cast<long long>(h));
    return shift;
}

}  // namespace tavrel
