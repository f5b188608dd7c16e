// Where the configuration lives and which module files are seen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "RowNames.h"
#include "TestSupport.h"
#include "paths.h"

namespace {

// Table rows print as their names in test output.
template <typename T>
requires requires(const T &Row)
{
    std::string(Row.Name);
}
// Stands in the same namespace as the row types, so argument-dependent lookup finds it when
// GoogleTest prints a row.
std::ostream &operator<<(std::ostream &Out, const T &Row)
{
    return Out << Row.Name;
}

// Sets or unsets an environment variable for one test and restores it.
class ScopedEnv {
public:
    // nullopt removes the variable, while an empty string sets it to empty; the rows test both
    // states.
    ScopedEnv(const char *Name, std::optional<std::string> Value) : FName(Name)
    {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer getenv returned.
        if (const char *old = std::getenv(Name))
            FOld = old;
        Value ? setenv(Name, Value->c_str(), 1) : unsetenv(Name);
    }
    // An unset variable is unset again rather than left empty, since FOld has a value only if the
    // variable existed.
    ~ScopedEnv() { FOld ? setenv(FName, FOld->c_str(), 1) : unsetenv(FName); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *FName;
    std::optional<std::string> FOld;
};

struct RootCase {
    const char *Name;
    std::optional<std::string> Root, Xdg, Home;
    std::string Expected;
};

class RootFolderRules : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootFolderRules, Chooses)
{
    const RootCase &c = GetParam();
    // All three variables are set or unset for every row, so the environment of whoever runs the
    // tests cannot decide the result.
    ScopedEnv root("QUELVOX_ROOT", c.Root), xdg("XDG_CONFIG_HOME", c.Xdg), home("HOME", c.Home);
    EXPECT_EQ(platform::paths::RootFolder(), c.Expected);
}

// The order is QUELVOX_ROOT, XDG_CONFIG_HOME, then HOME with "/.config" added. With the first two
// empty and HOME "/h" the answer is "/h/.config". "/" keeps its slash, as dropping it would leave
// no path.
INSTANTIATE_TEST_SUITE_P(Paths, RootFolderRules,
                         ::testing::Values(RootCase{"QuelvoxRootFirst", "/r", "/x", "/h", "/r"},
                                           RootCase{"ThenXdgConfigHome", std::nullopt, "/x", "/h", "/x"},
                                           RootCase{"EmptyCountsAsUnset", "", "", "/h", "/h/.config"},
                                           RootCase{"ThenHomeConfig", std::nullopt, std::nullopt, "/h/", "/h/.config"},
                                           RootCase{"TrailingSlashesDropped", "/r//", std::nullopt, "/h", "/r"},
                                           RootCase{"DriveRootItself", "/", std::nullopt, "/h", "/"}),
                         orve::testing::RowName);

TEST(Paths, ZorvellaFolderIsCreated)
{
    orve::testing::TTempFolder folder;
    // The test does not create "deeper", so the call has to make both missing levels.
    ScopedEnv root("QUELVOX_ROOT", folder.Path() + "/deeper");
    EXPECT_EQ(platform::paths::ZorvellaFolder(), folder.Path() + "/deeper/ZORVELLA/");
    EXPECT_TRUE(platform::paths::FolderExists(folder.Path() + "/deeper/ZORVELLA"));
}

struct SystemCase {
    const char *Name;
    std::optional<std::string> Dirs;
    std::vector<std::string> Expected;
};

class SystemConfigFolderRules : public ::testing::TestWithParam<SystemCase> {};

TEST_P(SystemConfigFolderRules, Lists)
{
    ScopedEnv dirs("XDG_CONFIG_DIRS", GetParam().Dirs);
    EXPECT_EQ(platform::paths::SystemConfigFolders(), GetParam().Expected);
}

// The default "/etc/xdg" applies only when the variable is unset or empty. A list with just
// relative entries, "x:y", gives no folders at all. From ":rel:/a::./b:/c" only the absolute "/a"
// and "/c" remain.
INSTANTIATE_TEST_SUITE_P(
    Paths, SystemConfigFolderRules,
    ::testing::Values(SystemCase{"UnsetIsEtcXdg", std::nullopt, {"/etc/xdg"}},
                      SystemCase{"EmptyIsEtcXdg", "", {"/etc/xdg"}},
                      SystemCase{"InOrderWithoutTrailingSlashes", "/a/:/b//:/etc/xdg", {"/a", "/b", "/etc/xdg"}},
                      SystemCase{"EmptyAndRelativeEntriesSkipped", ":rel:/a::./b:/c", {"/a", "/c"}},
                      SystemCase{"OnlyRelativeGivesNone", "x:y", {}}),
    orve::testing::RowName);

// The user's own file first, else the first system folder that holds one;
// asking creates nothing.
TEST(Paths, SpeechConfigFileChoice)
{
    orve::testing::TTempFolder user, first, second;
    ScopedEnv root("QUELVOX_ROOT", user.Path());
    ScopedEnv dirs("XDG_CONFIG_DIRS", first.Path() + ":" + second.Path());
    const std::string own = user.Path() + "/ZORVELLA/SPEECH.CFG";

    // With no file anywhere the answer is still the user's path, so a caller cannot take the
    // result as proof that the file exists.
    EXPECT_EQ(platform::paths::SpeechConfigFile(), own);
    EXPECT_EQ(platform::paths::SystemZorvellaFolder(), "");
    EXPECT_TRUE(std::filesystem::is_empty(user.Path()));

    // A folder named SPEECH.CFG is not a configuration.
    std::filesystem::create_directories(first / "ZORVELLA/SPEECH.CFG");
    std::filesystem::create_directories(second / "ZORVELLA");
    orve::testing::WriteFile(second / "ZORVELLA/SPEECH.CFG", "");
    // The first folder holds only a directory of that name, so the search moves on to the second.
    EXPECT_EQ(platform::paths::SystemZorvellaFolder(), second.Path() + "/ZORVELLA/");
    EXPECT_EQ(platform::paths::SpeechConfigFile(), second.Path() + "/ZORVELLA/SPEECH.CFG");

    std::filesystem::create_directories(user / "ZORVELLA");
    // An empty file is enough to win over the system one: the choice rests on existence, not on
    // contents.
    orve::testing::WriteFile(own, "");
    EXPECT_EQ(platform::paths::SpeechConfigFile(), own);
}

TEST(Paths, Join)
{
    // Slashes on both sides of the seam collapse into one. An empty first part adds none, so "b"
    // stays relative.
    EXPECT_EQ(platform::paths::Join("/a/", "/b"), "/a/b");
    EXPECT_EQ(platform::paths::Join("/", "b"), "/b");
    EXPECT_EQ(platform::paths::Join("", "b"), "b");
}

TEST(Paths, ListFilesSeesOnlyVisibleRegularFilesOfTheExtension)
{
    orve::testing::TTempFolder folder;
    // The extension matches in any letter case but must be the last one and include its dot, which
    // rules out "x.spm.bak" and "spm".
    for (const char *name : {"b.spm", "A.SPM", "c.Spm", ".hidden.spm", "notes.txt", "x.spm.bak", "spm"})
        orve::testing::WriteFile(folder / name, "");
    std::filesystem::create_directory(folder / "dir.spm");
    // The target is relative to the link's own folder, so it resolves to the b.spm written above.
    // A link counts as what it points to, so this one is listed and the dangling one is not.
    std::filesystem::create_symlink("b.spm", folder / "link.spm");
    std::filesystem::create_symlink("missing", folder / "dangling.spm");

    const std::string base = folder.Path() + "/";
    // Compares order as well: directory iteration has no fixed order, so the list must come back
    // sorted.
    EXPECT_EQ(platform::paths::ListFiles(folder.Path(), ".spm"),
              (std::vector<std::string>{base + "A.SPM", base + "b.spm", base + "c.Spm", base + "link.spm"}));
    EXPECT_TRUE(platform::paths::ListFiles(folder / "missing", ".spm").empty());
}

TEST(Paths, FileAndFolderExist)
{
    orve::testing::TTempFolder folder;
    orve::testing::WriteFile(folder / "f", "");
    EXPECT_TRUE(platform::paths::FileExists(folder / "f"));
    // Each check is also made on the other kind of entry, since mere existence is not enough for
    // either.
    EXPECT_FALSE(platform::paths::FileExists(folder.Path()));
    EXPECT_FALSE(platform::paths::FileExists(folder / "g"));
    EXPECT_TRUE(platform::paths::FolderExists(folder.Path()));
    EXPECT_FALSE(platform::paths::FolderExists(folder / "f"));
}

} // namespace
