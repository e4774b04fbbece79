#pragma once
// Helpers of the window tests: texts printed as text in failures, and the
// checks of a window's layout that a screen shows at once: every text of a
// label, button, check box or group title has the room it asks for and lies
// inside the window. The window's picture is left in the build folder to be
// looked at.

#include <QString>
#include <QStringList>
#include <ostream>

class QWidget;

// Shared by the helpers of the window tests.
#ifndef TAVREL_TEST_PRINT_QSTRING
#define TAVREL_TEST_PRINT_QSTRING
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
#endif

namespace tavrel::test {

// The controls whose text does not fit, as "objectName 'text'"; empty when
// all fit. The window must be shown.
QStringList ClippedTexts(QWidget& window);

// Writes the window's picture as name + ".png" into the pictures folder;
// false when it could not be written.
bool SavePicture(QWidget& window, const QString& name);

}  // namespace tavrel::test
