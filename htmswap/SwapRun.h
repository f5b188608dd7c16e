// One run of the tool over a folder: every entry whose name matches the
// pattern is read, changed and written under the same name into the
// subfolder "nuovi". The files read are never changed.
#pragma once

#include "RuleFile.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace htmswap {

inline constexpr const char *OutputFolderName = "nuovi";

struct TRunOptions {
    std::string Folder = "."; // the folder whose entries are read
    std::string Pattern;      // shell wildcards: * ? [...], hidden names included
    std::string Search;
    std::string Replacement;
    // When not empty, these pairs in their order instead of Search and
    // Replacement.
    std::vector<TRule> Rules = {};
    bool MatchCase = false; // every byte of the search string must match, a to z included
};

// One copy written.
struct TFileReport {
    std::string Name;         // the entry's bare name
    std::size_t Replaced = 0; // occurrences replaced in it (all pairs together)
    // When the encoding the page was taken in disagrees with what it
    // declares: which, and why (Italian); else empty.
    std::string Note;
};

struct TRunReport {
    bool Ok = true;
    std::string Error;                // why the run stopped, when !Ok
    std::vector<std::string> Written; // bare names of the copies written, in order
    std::vector<TFileReport> Files;   // the same copies with what was done to them
    std::size_t Replaced = 0;         // the total over Files
};

// Called after each copy is complete in "nuovi".
using TFileWritten = std::function<void(const TFileReport &File)>;

// The entries of Folder whose names match Pattern, sorted by name; "." and
// ".." are never entries. Subfolders are not searched.
std::vector<std::string> MatchingEntries(int FolderFd, const std::string &Pattern, std::string &Error);

// Runs the replacement. A pattern containing "/" is refused before anything
// is touched. "nuovi" is created when missing (a failure to create
// it shows up at the first write). Each page's encoding is decided as the
// reader decides it (DecidePageEncoding): the strings, given in UTF-8, are
// looked for and written in that encoding, and a UTF-16 page is written back
// in UTF-16. A page with a zero byte that is not UTF-16 is refused. The run stops at the first entry that
// cannot be read or written, keeping the copies written before it; a copy is
// written to a temporary file and renamed into place, so no half-written file
// ever carries an entry's name.
TRunReport RunReplacement(const TRunOptions &Options, const TFileWritten &OnWritten = {});

// One line about a copy written: its path, how many replacements, and the
// note about its encoding if any ("nuovi/a.htm: 2 sostituzioni").
std::string FileSummaryLine(const std::string &Folder, const TFileReport &File);

// The line after a run that went through: the total, or, when nothing was
// replaced, that the search strings occur nowhere.
std::string TotalSummaryLine(const TRunOptions &Options, const TRunReport &Report);

// A path under the run's folder as shown to the user ("nuovi/a.htm" for the
// current folder, "dir/nuovi/a.htm" otherwise).
std::string ShownPath(const std::string &Folder, const std::string &Relative);

} // namespace htmswap
