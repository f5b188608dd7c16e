// Where the speech configuration lives, and the few file-system questions
// the library asks. Paths use "/".
//
// The folder that stands for the root of the Windows drive is $QUELVOX_ROOT
// when set, else $XDG_CONFIG_HOME, else ~/.config. "ZORVELLA" lies below it.
// A user without a SPEECH.CFG of their own gets the system-wide one an
// installed package puts in $XDG_CONFIG_DIRS (default /etc/xdg), which is
// only ever read.
#pragma once

#include <string>
#include <vector>

namespace platform::paths {

// The folder that stands for the drive root, without a trailing "/" (except "/" itself).
std::string RootFolder();

// Root + "/ZORVELLA/"; the folder is created when missing (a failure is ignored).
std::string ZorvellaFolder();

// The folders of $XDG_CONFIG_DIRS (":"-separated, most important first;
// /etc/xdg when unset or empty), absolute ones only, without a trailing "/".
std::vector<std::string> SystemConfigFolders();

// "<folder>/ZORVELLA/" of the first SystemConfigFolders() entry whose
// ZORVELLA holds a SPEECH.CFG file; empty when none does. Nothing is created.
std::string SystemZorvellaFolder();

// The SPEECH.CFG the library reads: the user's (below RootFolder()) when it
// exists, else the system-wide one, else the user's path (which may not
// exist). Nothing is created.
std::string SpeechConfigFile();

// Creates Folder (and its missing parents); true when it exists afterwards.
bool ForceFolder(const std::string &Folder);

// Joins a folder and a name with exactly one "/" between them.
std::string Join(const std::string &Folder, const std::string &Name);

// Files of Folder whose names end in Extension (for example ".spm"), the
// extension compared without regard to letter case; hidden files (names
// starting with "."), folders and anything that is not a regular file are
// left out. Full paths, sorted by name so that every load sees the same
// order. A missing or unreadable folder gives an empty list.
std::vector<std::string> ListFiles(const std::string &Folder, const std::string &Extension);

// True when Path names an existing regular file (symbolic links followed).
bool FileExists(const std::string &Path);

// True when Path names an existing folder.
bool FolderExists(const std::string &Path);

} // namespace platform::paths
