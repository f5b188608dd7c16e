/*
 * Works out which folders and files hold the speech configuration from environment variables, and
 * answers the file-system queries behind that. The user's root is tried first and the system-wide
 * folders after it, each read afresh from the environment on every call since nothing is cached.
 * Paths are put together through Join, which trims slashes. Failures show up as empty results,
 * false or a fallback path, not as error codes.
 */
#include "paths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::paths {

namespace fs = std::filesystem;

namespace {

std::string Environment(const char *Name)
{
    const char *value = std::getenv(Name);
    // An unset variable and an empty one both come back as "", so callers need only empty() to
    // choose a fallback.
    return value == nullptr ? std::string() : std::string(value);
}

std::string HomeFolder()
{
    std::string home = Environment("HOME");
    if (!home.empty())
        return home;
    if (const passwd *entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

std::string WithoutTrailingSlashes(std::string Path)
{
    // Stopping at one character keeps "/" intact, and "//" becomes "/".
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return Path;
}

bool EndsWithNoCase(const std::string &Text, const std::string &Suffix)
{
    if (Suffix.size() > Text.size())
        return false;
    // The length check above keeps this start iterator inside Text. For "A.SPM" and ".spm" the
    // comparison starts at index 1. Only ASCII letters are folded.
    return std::equal(Suffix.begin(), Suffix.end(), Text.end() - static_cast<std::ptrdiff_t>(Suffix.size()),
                      [](char A, char B) {
                          auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
                          return lower(A) == lower(B);
                      });
}

} // namespace

std::string RootFolder()
{
    std::string root = Environment("QUELVOX_ROOT");
    if (root.empty())
        root = Environment("XDG_CONFIG_HOME");
    if (root.empty())
        root = Join(HomeFolder(), ".config");
    return WithoutTrailingSlashes(root);
}

std::string ZorvellaFolder()
{
    const std::string folder = Join(RootFolder(), "ZORVELLA");
    ForceFolder(folder);
    return folder + "/";
}

std::vector<std::string> SystemConfigFolders()
{
    std::string list = Environment("XDG_CONFIG_DIRS");
    if (list.empty())
        list = "/etc/xdg";
    std::vector<std::string> folders;
    size_t start = 0;
    // Each pass takes one entry; the last sets end to the list's size, so start passes it and the
    // loop stops. "/a/::b:/c" gives "/a" and "/c".
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string folder = list.substr(start, end - start);
        // Relative entries are not allowed there: they would make the
        // configuration depend on the folder a program was started from.
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(WithoutTrailingSlashes(folder));
        start = end + 1;
    }
    return folders;
}

std::string SystemZorvellaFolder()
{
    for (const std::string &folder : SystemConfigFolders()) {
        const std::string zorvella = Join(folder, "ZORVELLA/");
        if (FileExists(zorvella + "SPEECH.CFG"))
            return zorvella;
    }
    return {};
}

std::string SpeechConfigFile()
{
    // Built from RootFolder() because ZorvellaFolder() would create the folder during a mere
    // lookup.
    const std::string own = Join(RootFolder(), "ZORVELLA/SPEECH.CFG");
    if (FileExists(own))
        return own;
    const std::string system = SystemZorvellaFolder();
    return system.empty() ? own : system + "SPEECH.CFG";
}

bool ForceFolder(const std::string &Folder)
{
    std::error_code error;
    fs::create_directories(Folder, error);
    // The outcome is judged by what is on disk, so a folder that was already there counts as
    // success.
    return FolderExists(Folder);
}

std::string Join(const std::string &Folder, const std::string &Name)
{
    // With no folder the name is returned untouched, leading slashes included; otherwise "/etc/"
    // and "//x" give "/etc/x".
    if (Folder.empty())
        return Name;
    std::string out = WithoutTrailingSlashes(Folder);
    if (out != "/")
        out += '/';
    size_t start = 0;
    while (start < Name.size() && Name[start] == '/')
        ++start;
    return out + Name.substr(start);
}

std::vector<std::string> ListFiles(const std::string &Folder, const std::string &Extension)
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(Folder, error);
    if (error)
        return {};
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || !EndsWithNoCase(name, Extension))
            continue;
        // A separate error code lets one entry that cannot be examined be skipped without ending
        // the listing.
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError)
            continue;
        names.push_back(name);
    }
    // The order is bytewise, so "B.spm" comes before "a.spm".
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string &name : names)
        paths.push_back(Join(Folder, name));
    return paths;
}

bool FileExists(const std::string &Path)
{
    struct stat info {};
    return !Path.empty() && stat(Path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderExists(const std::string &Path)
{
    struct stat info {};
    return !Path.empty() && stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace platform::paths
