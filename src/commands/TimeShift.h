#pragma once
// The text of a time shift, as the time-shift dialog, the information panel
// (the file's shift label) and the records (TimeShiftText) show it, and the
// shift those texts stand for: whole seconds.

#include <QString>

namespace tavrel {

struct TFormattedShift {
    // "%d jours %.2dh %.2dm %.2ds", or "%d heures" when only whole hours are
    // left; a negative shift has every part negative ("0 jours -01h -30m 00s").
    QString Text;
    // The shift rounded to whole seconds (halves to even), in days.
    double Days = 0;
};

// A shift that is no finite number counts as none; one beyond what a date
// can hold is cut to about a million years, so the text stays meaningful.
TFormattedShift FormatShift(double days);

}  // namespace tavrel
