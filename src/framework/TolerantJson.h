#pragma once
// A JSON reader that keeps what it can of a damaged text, for the per-user
// settings store: one wrong character, a missing comma, a stray bracket or
// a file cut short must not cost the user every other setting in it.
//
// It reads like a strict reader and, at a fault, mends or skips the
// smallest part around it: a member or item that does not read is left out
// up to the next comma or closing bracket of its level; a missing comma
// between members is assumed; trailing commas are ignored; whatever is
// still open at the end of the text is closed there. A string cut short is
// left out.

#include <QByteArray>
#include <QJsonValue>

namespace tavrel {

// The value the text holds, as far as it can be read; faults counts the
// places that had to be mended or skipped (0 for valid JSON).
QJsonValue ReadJsonTolerantly(const QByteArray& text, int& faults);

}  // namespace tavrel
