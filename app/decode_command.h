#pragma once

// `tabrix --decode DBC [LOG]`: a candump log decoded with a CAN database, one JSON object a
// frame on standard output; what cannot be read on standard error with its line. No display,
// no board.

#include <QString>

// `log` empty: standard input. The exit code: 0 once the database was read, exit_no_input when
// a file cannot be.
int decode_log(const QString& database, const QString& log);
