#pragma once
// Media file records as the program builds them, for the tests: analysed by
// GStreamer, formatted with the settings given (the defaults otherwise).

#include <QString>
#include <memory>

#include "avi/AviFichier.h"
#include "base/Settings.h"

namespace tavrel {
class TMediaAnalyser;
}

namespace tavrel::test {

// GStreamer's analyser, one for the process.
TMediaAnalyser& Analyser();
// Settings at their defaults, never changed.
const TSettings& DefaultSettings();

std::shared_ptr<TaviFichier> Record(const QString& path,
                                    const TSettings& settings = DefaultSettings());

}  // namespace tavrel::test
