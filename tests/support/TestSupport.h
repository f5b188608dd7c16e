// What every test folder shares, without Qt: a private temporary folder, the
// fixture lookup, reading and writing whole files, and waiting until a
// condition holds with a guard against a hang.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace orve::testing {

// A private folder ($TMPDIR/orve-test-XXXXXX) for the life of the object,
// removed afterwards with everything in it.
class TTempFolder {
public:
    TTempFolder()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern =
            (base != nullptr && *base != '\0' ? std::string(base) : std::filesystem::temp_directory_path().string()) +
            "/orve-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        FPath = pattern;
    }

    ~TTempFolder()
    {
        // Read-only files and folders made by a test must not stop the clean-up.
        std::error_code error;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     error);
        for (auto it = std::filesystem::recursive_directory_iterator(FPath, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow,
                                         error);
        }
        std::filesystem::remove_all(FPath, error);
    }

    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;

    const std::string &Path() const { return FPath; }
    // The path of Name inside the folder.
    std::string operator/(const std::string &Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

// A committed fixture: tests/data/<Folder>/<Name>. ORVE_TEST_DATA (set by
// ctest) wins; the source tree's folder serves a test binary run by hand.
inline std::string Fixture(const std::string &Folder, const std::string &Name)
{
    const char *data = std::getenv("ORVE_TEST_DATA");
    const std::string root = data != nullptr && *data != '\0' ? std::string(data) : std::string(ORVE_TEST_DATA_DIR);
    return root + "/" + Folder + "/" + Name;
}

inline std::string ReadFile(const std::string &Path)
{
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes Bytes as the whole file; throws when it cannot, so that a test never
// goes on against a file it did not make.
inline void WriteFile(const std::string &Path, const std::string &Bytes)
{
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + Path);
}

inline bool Exists(const std::string &Path)
{
    struct stat st;
    return ::stat(Path.c_str(), &st) == 0;
}

inline long long FileSize(const std::string &Path)
{
    struct stat st;
    return ::stat(Path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// How long RunUntil waits before it gives up: a guard against a hang, never a
// measure of speed (the caller asserts on the condition afterwards).
inline constexpr std::chrono::milliseconds HangGuard{60000};

// Calls Step (which lets the event loop or message queue run a little) until
// Done answers true; false when it still does not once Guard has passed.
inline bool RunUntil(const std::function<bool()> &Done, const std::function<void()> &Step,
                     std::chrono::milliseconds Guard = HangGuard)
{
    const auto deadline = std::chrono::steady_clock::now() + Guard;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Step();
    }
    return true;
}

} // namespace orve::testing
