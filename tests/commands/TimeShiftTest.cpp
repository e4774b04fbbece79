#include "commands/TimeShift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrel {
namespace {

TEST(FormatShift, TextsAndWholeSeconds) {
    struct Case {
        double days;
        const char* text;
        double rounded;
    };
    const Case cases[] = {
        {1.5 / 24, "0 jours 01h 30m 00s", 1.5 / 24},
        {2.0 / 24, "2 heures", 2.0 / 24},
        {1.0, "1 jours 00h 00m 00s", 1.0},
        {-2.0 / 24, "-2 heures", -2.0 / 24},
        {0.0, "0 heures", 0.0},
        {1.5, "1 jours 12h 00m 00s", 1.5},
        {1.0 / 24, "1 heures", 1.0 / 24},
        // Negative: every part is zero or negative.
        {-(1.0 / 24 + 30.0 / 1440), "0 jours -01h -30m 00s", -(1.0 / 24 + 30.0 / 1440)},
        {-(1 + 2.0 / 24 + 3.0 / 1440 + 4.0 / 86400), "-1 jours -02h -03m -04s", -(93784.0 / 86400)},
        // Rounded to the nearest second, halves to even.
        {10.4 / 86400, "0 jours 00h 00m 10s", 10.0 / 86400},
        {10.6 / 86400, "0 jours 00h 00m 11s", 11.0 / 86400},
        {2.5 / 86400, "0 jours 00h 00m 02s", 2.0 / 86400},
        {3.5 / 86400, "0 jours 00h 00m 04s", 4.0 / 86400},
        {-2.5 / 86400, "0 jours 00h 00m -02s", -2.0 / 86400},
        // 23 h 59 min 59.6 s rounds up to a whole day.
        {86399.6 / 86400, "1 jours 00h 00m 00s", 1.0},
    };
    for (const Case& c : cases) {
        const TFormattedShift shift = FormatShift(c.days);
        EXPECT_EQ(shift.Text, QString::fromUtf8(c.text)) << c.days;
        EXPECT_NEAR(shift.Days, c.rounded, 1e-12) << c.days;
        // The rounded shift is a whole number of seconds and formats the same.
        EXPECT_DOUBLE_EQ(shift.Days * 86400, std::nearbyint(shift.Days * 86400)) << c.days;
        EXPECT_EQ(FormatShift(shift.Days).Text, shift.Text) << c.days;
    }
}

TEST(FormatShift, ValuesNoDateCanHoldStayDefined) {
    // From a script or a damaged settings file: no undefined conversion, a
    // text all the same.
    EXPECT_EQ(FormatShift(std::numeric_limits<double>::quiet_NaN()).Text, "0 heures");
    EXPECT_EQ(FormatShift(std::numeric_limits<double>::infinity()).Days, 0);
    const TFormattedShift huge = FormatShift(1e300);
    EXPECT_GT(huge.Days, 1e8);
    EXPECT_TRUE(huge.Text.startsWith("416666666 jours")) << huge.Text.toStdString();
    EXPECT_LT(FormatShift(-1e300).Days, -1e8);
}

}  // namespace
}  // namespace tavrel
