// One run of the tool over a folder: every entry whose name matches the
// pattern is read, changed and written under the same name into the
// subfolder "nuovi". The files read are never changed.
#pragma once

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
};

struct TRunReport {
    bool Ok = true;
    std::string Error;                // why the run stopped, when !Ok
    std::vector<std::string> Written; // bare names of the copies written, in order
};

// Called after each copy is complete in "nuovi", with the entry's bare name.
using TFileWritten = std::function<void(const std::string &Name)>;

// The entries of Folder whose names match Pattern, sorted by name; "." and
// ".." are never entries. Subfolders are not searched.
std::vector<std::string> MatchingEntries(int FolderFd, const std::string &Pattern, std::string &Error);

// Runs the replacement. A pattern containing "/" is refused before anything
// is touched. "nuovi" is created when missing (a failure to create
// it shows up at the first write). The run stops at the first entry that
// cannot be read or written, keeping the copies written before it; a copy is
// written to a temporary file and renamed into place, so no half-written file
// ever carries an entry's name.
TRunReport RunReplacement(const TRunOptions &Options, const TFileWritten &OnWritten = {});

// A path under the run's folder as shown to the user ("nuovi/a.htm" for the
// current folder, "dir/nuovi/a.htm" otherwise).
std::string ShownPath(const std::string &Folder, const std::string &Relative);

} // namespace htmswap
