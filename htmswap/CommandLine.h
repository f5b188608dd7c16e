// The command-line mode of htmswap, for scripts:
//   htmswap --pattern P --search S --replace R [--dir D] [--case]
//   htmswap --pattern P --rules FILE [--dir D] [--case]
// It runs the same replacement as the window and prints one line per copy
// written, then the total.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace htmswap {

// Exit statuses of the command-line mode.
enum : int {
    ExitOk = 0,
    ExitRunFailed = 1, // a file could not be read or written; copies before it stay
    ExitUsage = 2,     // the arguments were wrong; nothing was read or written
};

// The program's version, as --version prints it.
inline constexpr const char *Version = HTMSWAP_VERSION;

// One option of the command line, as the usage text (and the manual page's
// check) lists it. Value is "" for an option that takes none.
struct TOptionInfo {
    const char *Name;
    const char *Value;
    const char *Help;
};
// Every option, those with a value first (--search ... --dir), then --case,
// --version and --help.
const std::vector<TOptionInfo> &Options();

// Runs with Args (the program's arguments without its name) and returns the
// exit status. Copies written go to Out, messages to Err.
int RunCommandLine(const std::vector<std::string> &Args, std::ostream &Out, std::ostream &Err);

std::string UsageText();

} // namespace htmswap
