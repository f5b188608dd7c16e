// The speech engines' own diagnostics ("LTS_Ruleset ...: no rule matches",
// "UniSyn: using default diphone ..."), kept off the user's terminal.
//
// An engine that writes to std::cout, std::cerr or std::clog from its worker
// thread has those lines appended to a log file instead:
// $XDG_STATE_HOME/quelvox/engines.log (default ~/.local/state/quelvox/),
// created at the first line, each line stamped with the time, the process
// and the engine, bytes that are no UTF-8 read as Windows-1252 (the engines
// read and echo Latin-1 text). Other threads' output goes where it always
// went: only a worker marked with CaptureThisThread is redirected, never the
// process's descriptor 2. With QUELVOX_VERBOSE set (not empty, not "0") the
// lines also go to standard error.
#pragma once

#include <cstdio>
#include <string>

namespace runtime::engine_log {

// From now on, what the calling thread writes to the standard C++ streams
// goes to the log, as lines of Engine ("festival").
void CaptureThisThread(const char *Engine);

// A stream for an engine's own C error hooks: what is written to it goes to
// the log like the captured threads' output. Never closed.
std::FILE *Stream();

// The log file the lines go to; "" when there is no home folder to put it in.
std::string LogPath();

} // namespace runtime::engine_log
