// A scratch folder for one htmswap test, with small helpers to fill it from
// the fixtures and read it back. Every run of the tool writes into a copy,
// never into the fixtures themselves.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "TestSupport.h"

namespace htmswap::test {

namespace fs = std::filesystem;

class TTestFolder : public orve::testing::TTempFolder {
public:
    // The folder as a path the tests join names onto.
    fs::path Dir() const { return Path(); }

    // Copies the named fixture folder under tests/data/htmswap into this one.
    void CopyFixture(const std::string &Name) const { fs::copy(Fixture(Name), Dir(), fs::copy_options::recursive); }

    void Write(const std::string &Relative, const std::string &Bytes) const
    {
        orve::testing::WriteFile((Dir() / Relative).string(), Bytes);
    }

    static fs::path Fixture(const std::string &Name) { return orve::testing::Fixture("htmswap", Name); }
};

inline std::string ReadBytes(const fs::path &Path)
{
    return orve::testing::ReadFile(Path.string());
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
