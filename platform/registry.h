// A stand-in for the two Windows registry and shell questions the library
// asks to detect an outside speech engine: string values under
// HKEY_LOCAL_MACHINE and the Start-menu Programs folder.
//
// Linux has neither, so the stand-in starts empty (nothing is detected);
// tests fill it. Key paths keep their Windows form with "\" separators;
// keys and value names compare without regard to letter case, as on Windows.
#pragma once

#include <string>

namespace platform::registry {

// Value ValueName of key Key under HKEY_LOCAL_MACHINE; "" when the key or the value is missing.
std::string ReadLocalMachineString(const std::string &Key, const std::string &ValueName);
// Stores a value for ReadLocalMachineString.
void SetLocalMachineString(const std::string &Key, const std::string &ValueName, const std::string &Data);

// The current user's Start-menu Programs folder; "" when the shell gives none.
std::string ProgramsFolder();
void SetProgramsFolder(const std::string &Folder);

// Forgets every value and the Programs folder.
void Clear();

} // namespace platform::registry
