#pragma once
// Traces: lines that help whoever looks into a fault (the files the program
// opened, the adapter's supply readings, the link clock, the worker's end) and
// that a user at the terminal has no use for. They go nowhere unless asked for:
// QUILLON_TRACE names a log file ("-" or "stderr": standard error), and
// quillon-prog --verbose sends them to standard error.
#include <string_view>

namespace quillon::trace {

// Writes a line when traces are switched on (a trailing newline is dropped).
void Line(std::string_view text);
// Whether traces go anywhere.
bool Enabled();
// Sends them to standard error from now on.
void ToStandardError();

}  // namespace quillon::trace
