// A scratch folder for one test, removed afterwards, with small helpers to
// fill and read it. Every run of the tool writes into a copy, never into the
// fixtures themselves.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

namespace htmswap::test {

namespace fs = std::filesystem;

class TTestFolder {
public:
    TTestFolder()
    {
        std::string Template = (fs::temp_directory_path() / "htmswap-test-XXXXXX").string();
        if (!::mkdtemp(Template.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = Template;
    }
    TTestFolder(const TTestFolder &) = delete;
    TTestFolder &operator=(const TTestFolder &) = delete;
    ~TTestFolder()
    {
        std::error_code Ignored;
        fs::remove_all(FPath, Ignored);
    }

    const fs::path &Path() const { return FPath; }

    // Copies the named fixture folder under tests/data/htmswap into this one.
    void CopyFixture(const std::string &Name) const { fs::copy(Fixture(Name), FPath, fs::copy_options::recursive); }

    void Write(const std::string &Relative, const std::string &Bytes) const
    {
        std::ofstream(FPath / Relative, std::ios::binary) << Bytes;
    }

    static fs::path Fixture(const std::string &Name)
    {
        const char *Data = std::getenv("ORVE_TEST_DATA");
        return fs::path(Data && *Data ? Data : HTMSWAP_TEST_DATA) / "htmswap" / Name;
    }

private:
    fs::path FPath;
};

inline std::string ReadBytes(const fs::path &Path)
{
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// Every regular file directly in Folder with its bytes.
inline std::map<std::string, std::string> Snapshot(const fs::path &Folder)
{
    std::map<std::string, std::string> Files;
    for (const auto &Entry : fs::directory_iterator(Folder))
        if (Entry.is_regular_file() && !Entry.is_symlink())
            Files[Entry.path().filename().string()] = ReadBytes(Entry.path());
    return Files;
}

} // namespace htmswap::test
