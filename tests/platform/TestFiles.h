// A private folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace orve::testing {

// Creates a uniquely named folder under TMPDIR, or /tmp if that is unset or empty, and deletes it
// when the object goes out of scope. Copying is forbidden because two owners would delete the same
// folder. The functions below write and read whole files as raw bytes.
class TempFolder {
public:
    TempFolder()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orve-test-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern then holds the real path.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        FPath = pattern;
    }

    ~TempFolder()
    {
        // Read-only files and folders made by a test must not stop the clean-up.
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(FPath, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            // Permissions are added before the iterator steps into a folder, so a locked one can
            // still be listed. Links are not followed, leaving their targets alone.
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow,
                                         error);
        }
        std::filesystem::remove_all(FPath, error);
    }

    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &Path() const { return FPath; }
    std::string operator/(const std::string &Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

inline void WriteFile(const std::string &Path, const std::string &Bytes)
{
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + Path);
}

// A file that cannot be opened gives an empty string, not an exception.
inline std::string ReadFile(const std::string &Path)
{
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace orve::testing
