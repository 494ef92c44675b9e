#pragma once

// The red status line at the top of the window: what went wrong, a whole sentence each.

#include <QFontMetrics>
#include <QString>
#include <QStringList>

// The notes that fit `available` pixels whole, in their order, and how many more there are;
// only a first note wider than the whole line is cut, at its end.
QString status_line_text(const QStringList& notes, const QFontMetrics& metrics, int available);
