// Writing a value edits the file in place and replaces it atomically.
#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RowNames.h"
#include "TestSupport.h"
#include "profile.h"

using orve::testing::ReadFile;
using orve::testing::TTempFolder;
using orve::testing::WriteFile;
using platform::profile::TProfile;
using platform::profile::WriteString;

namespace {

// Table rows print as their names in test output.
template <typename T>
requires requires(const T &Row)
{
    // The constraint leaves this template out for types without a Name that converts to
    // std::string, so other values keep the operator<< they already have.
    std::string(Row.Name);
}
std::ostream &operator<<(std::ostream &Out, const T &Row)
{
    return Out << Row.Name;
}

// One edit of one file: Before is its whole text, Section, Key and Value go to WriteString, and
// After is the whole text expected. Before and After are std::string, not const char *, because a
// row may hold a zero byte, as KeepsOddBytes does with an explicit length of 11.
struct WriteCase {
    const char *Name;
    std::string Before;
    const char *Section;
    const char *Key;
    const char *Value;
    std::string After;
};

class WriteRules : public ::testing::TestWithParam<WriteCase> {};

// The result is checked twice: the bytes against After, then the value as TProfile reads it back.
// In KeepsWindows1252Lines the two differ: the file must hold the single byte E0, while the reader
// must return the UTF-8 pair C3 A0 that was passed in.
TEST_P(WriteRules, EditsInPlace)
{
    const WriteCase &c = GetParam();
    TTempFolder folder;
    const std::string file = folder / "module.spm";
    WriteFile(file, c.Before);
    std::string error;
    ASSERT_TRUE(WriteString(file, c.Section, c.Key, c.Value, &error)) << error;
    EXPECT_EQ(ReadFile(file), c.After);
    // The default is a text that no row writes, so a key that cannot be found again never passes
    // for a match.
    EXPECT_EQ(TProfile::LoadFromFile(file).ReadString(c.Section, c.Key, "<missing>"), c.Value);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// An edited line keeps what stands before the value and loses what follows it: "  INSTALLED =  0
// ; old" becomes "  INSTALLED =  1". A line not edited keeps even its trailing blank. Section and
// key match in either letter case, and the first match wins. A new key goes below the section's
// last line with text, before the blank lines. An added line takes the file's line ending, or a
// plain line feed when the file has none.
INSTANTIATE_TEST_SUITE_P(
    Profile, WriteRules,
    ::testing::Values(
        WriteCase{"ReplacesValueKeepsOtherLines", "; c\n[Module]\nName = x \nInstalled=0\n\n[Other]\nk=v\n", "Module",
                  "Installed", "1", "; c\n[Module]\nName = x \nInstalled=1\n\n[Other]\nk=v\n"},
        WriteCase{"KeepsKeySpellingAndBlanks", "[module]\n  INSTALLED =  0  ; old\n", "Module", "Installed", "1",
                  "[module]\n  INSTALLED =  1\n"},
        WriteCase{"KeepsCrLfOfTheLine", "[Module]\r\nInstalled=0\r\nName=x\r\n", "Module", "Installed", "1",
                  "[Module]\r\nInstalled=1\r\nName=x\r\n"},
        WriteCase{"BareKeyGetsValue", "[Module]\nInstalled  \n", "Module", "Installed", "1", "[Module]\nInstalled=1\n"},
        WriteCase{"AddsKeyAtEndOfSection", "[Module]\nName=x\n\n[Other]\nk=v\n", "Module", "Installed", "1",
                  "[Module]\nName=x\nInstalled=1\n\n[Other]\nk=v\n"},
        WriteCase{"AddsKeyToLastSectionWithoutBreak", "[Module]\nName=x", "Module", "Installed", "1",
                  "[Module]\nName=x\nInstalled=1\n"},
        WriteCase{"AddsKeyWithTheFilesLineEnding", "[Module]\r\nName=x\r\n\r\n", "Module", "Installed", "1",
                  "[Module]\r\nName=x\r\nInstalled=1\r\n\r\n"},
        WriteCase{"AppendsMissingSection", "[Languages]\n1040=1\n", "Module", "Installed", "1",
                  "[Languages]\n1040=1\n[Module]\nInstalled=1\n"},
        WriteCase{"AppendsAfterLastLineWithoutBreak", "[Languages]\r\n1040=1", "Module", "Installed", "1",
                  "[Languages]\r\n1040=1\r\n[Module]\r\nInstalled=1\r\n"},
        WriteCase{"EditsFirstOfDuplicateSections", "[Module]\nInstalled=0\n[MODULE]\nInstalled=0\n", "Module",
                  "Installed", "1", "[Module]\nInstalled=1\n[MODULE]\nInstalled=0\n"},
        WriteCase{"EditsFirstOfDuplicateKeys", "[Module]\nInstalled=0\ninstalled=0\n", "Module", "Installed", "1",
                  "[Module]\nInstalled=1\ninstalled=0\n"},
        WriteCase{"CommentedKeyIsNotTheKey", "[Module]\n;Installed=0\n", "Module", "Installed", "1",
                  "[Module]\n;Installed=0\nInstalled=1\n"},
        WriteCase{"KeepsByteOrderMark", "\xEF\xBB\xBF[Module]\nInstalled=0\n", "Module", "Installed", "1",
                  "\xEF\xBB\xBF[Module]\nInstalled=1\n"},
        WriteCase{"KeepsWindows1252Lines", "[Lingue]\nk=caff\xE8\n[Module]\n", "Module", "Nome", "Citt\xC3\xA0",
                  "[Lingue]\nk=caff\xE8\n[Module]\nNome=Citt\xE0\n"},
        WriteCase{"KeepsOddBytes", std::string("[A]\nk=\x01\x02\0\xFF\n", 11) + "[Module]\n", "Module", "Installed",
                  "1", std::string("[A]\nk=\x01\x02\0\xFF\n", 11) + "[Module]\nInstalled=1\n"},
        WriteCase{"EmptyFile", "", "Module", "Installed", "1", "[Module]\nInstalled=1\n"}),
    orve::testing::RowName);

// A path without a file is treated like the EmptyFile row above: the section and the key are the
// whole result. The error argument is left out here, so callers may omit it.
TEST(ProfileWrite, CreatesMissingFile)
{
    TTempFolder folder;
    ASSERT_TRUE(WriteString(folder / "new.ini", "S", "k", "v"));
    EXPECT_EQ(ReadFile(folder / "new.ini"), "[S]\nk=v\n");
}

TEST(ProfileWrite, SameValueLeavesTheFileAlone)
{
    TTempFolder folder;
    const std::string file = folder / "m.spm";
    WriteFile(file, "[Module]\nInstalled=1\n");
    // A real write to a read-only file is refused, as the ReadOnlyFile row below shows, so success
    // here can come only from noticing that the value is already there, whatever the letter case
    // of the names.
    chmod(file.c_str(), 0444);
    struct stat before {};
    stat(file.c_str(), &before);
    // Even a read-only file: there is nothing to change.
    EXPECT_TRUE(WriteString(file, "module", "installed", "1"));
    struct stat after {};
    stat(file.c_str(), &after);
    // Equal bytes would not tell an untouched file from one replaced by a copy; a replacement made
    // beside it and renamed over it has another inode number.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(ProfileWrite, KeepsPermissions)
{
    TTempFolder folder;
    const std::string file = folder / "m.spm";
    WriteFile(file, "[Module]\n");
    // 0640 is neither the common default of 0644 nor the 0600 of a private temporary file, so a
    // new file that merely kept its own mode would show.
    chmod(file.c_str(), 0640);
    ASSERT_TRUE(WriteString(file, "Module", "Installed", "1"));
    struct stat info {};
    stat(file.c_str(), &info);
    // The mask drops the file type, which st_mode also carries, and keeps the permission, set-id
    // and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(ProfileWrite, FollowsSymbolicLink)
{
    TTempFolder folder;
    WriteFile(folder / "real.spm", "[Module]\n");
    // The target is relative, so it is resolved from the link's folder and not from the working
    // directory. Renaming a new file over link.spm would turn the link into a plain file and leave
    // real.spm unchanged; the two checks below cover both halves.
    std::filesystem::create_symlink("real.spm", folder / "link.spm");
    ASSERT_TRUE(WriteString(folder / "link.spm", "Module", "Installed", "1"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.spm"));
    EXPECT_EQ(ReadFile(folder / "real.spm"), "[Module]\nInstalled=1\n");
}

struct FailCase {
    const char *Name;
    const char *Section;
    const char *Key;
    const char *Value;
    // Takes the write permission away before the call. In that row the names and the value are
    // acceptable, so the mode is the sole reason for the refusal.
    bool ReadOnly;
};

class WriteFailures : public ::testing::TestWithParam<FailCase> {};

// A refused write leaves every byte and the permissions as they were.
TEST_P(WriteFailures, LeaveTheFileUntouched)
{
    const FailCase &c = GetParam();
    TTempFolder folder;
    const std::string file = folder / "m.spm";
    // The lone byte E8 is not valid UTF-8, which makes this a Windows-1252 text. The
    // NotInWindows1252 row depends on it: its check mark has no code in that character set.
    const std::string original = "[Lingue]\nk=caff\xE8\n[Module]\nInstalled=0\n";
    WriteFile(file, original);
    // The mode changes after WriteFile, which needs to create and fill the file first.
    if (c.ReadOnly)
        chmod(file.c_str(), 0444);
    std::string error;
    EXPECT_FALSE(WriteString(file, c.Section, c.Key, c.Value, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(file), original);
    // A temporary file left behind by a refused write would make this count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// Several rows hold text that would read back as something else if written: "1\n[X]" would start a
// section, "a=b" would be split at its first equals sign, ";k" would become a comment, and a blank
// key has no name left.
INSTANTIATE_TEST_SUITE_P(Profile, WriteFailures,
                         ::testing::Values(FailCase{"ReadOnlyFile", "Module", "Installed", "1", true},
                                           FailCase{"LineBreakInValue", "Module", "Installed", "1\n[X]", false},
                                           FailCase{"LineBreakInKey", "Module", "a\rb", "1", false},
                                           FailCase{"EqualsInKey", "Module", "a=b", "1", false},
                                           FailCase{"EmptyKey", "Module", " ", "1", false},
                                           FailCase{"BracketInSection", "Mod]ule", "k", "1", false},
                                           FailCase{"KeyLooksLikeComment", "Module", ";k", "1", false},
                                           FailCase{"NotInWindows1252", "Module", "Installed", "\xE2\x9C\x93", false}),
                         orve::testing::RowName);

TEST(ProfileWrite, Utf16FileIsLeftAlone)
{
    TTempFolder folder;
    const std::string file = folder / "m.spm";
    // The length is explicit because the text holds zero bytes: 2 for the UTF-16 byte order mark
    // and 2 for each of the three characters make 8.
    const std::string original("\xFF\xFE[\0M\0]\0", 8);
    WriteFile(file, original);
    EXPECT_FALSE(WriteString(file, "M", "Installed", "1"));
    EXPECT_EQ(ReadFile(file), original);
}

// The new file goes beside the old one; a folder that refuses it must leave
// the old file as it was rather than have it written over in place. The
// super-user may write into any folder, so as root the write is made by an
// unprivileged user in a child process; the file is that user's own, so
// nothing but the folder stops it.
TEST(ProfileWrite, FolderThatRefusesNewFiles)
{
    TTempFolder folder;
    const std::string sub = folder / "locked";
    std::filesystem::create_directory(sub);
    const std::string file = sub + "/m.spm";
    WriteFile(file, "[Module]\n");
    constexpr uid_t Nobody = 65534;
    const bool root = geteuid() == 0;
    if (root) {
        // After giving up root the child still has to pass through the outer folder to reach the
        // file, which needs search permission for others.
        ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
        ASSERT_EQ(chown(file.c_str(), Nobody, Nobody), 0);
    }
    // Mode 0555 allows listing and entering the folder but not adding a name to it. It is set last
    // because the file has to be created there first.
    ASSERT_EQ(chmod(sub.c_str(), 0555), 0);

    // 0: refused for the folder; 1: written; 2: refused for another reason;
    // 3: no unprivileged user to become.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. This cannot be undone, which is why it happens in a child while the parent keeps
        // its rights for the checks. Run by an ordinary user, the child stays that user.
        if (root && (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0))
            _exit(3);
        std::string error;
        if (WriteString(file, "Module", "Installed", "1", &error))
            _exit(1);
        // Comparing find with 0 requires the message to begin with this text. The child leaves by
        // _exit so that it neither runs on into the other tests nor flushes output buffers copied
        // from the parent.
        _exit(error.find("cannot create a file in " + sub) == 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself and not through a signal.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no unprivileged user to write as";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway; 2: refused for another reason";
    EXPECT_EQ(ReadFile(file), "[Module]\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sub), std::filesystem::directory_iterator()), 1);
}

TEST(ProfileWrite, LargeFileKeepsEveryLine)
{
    TTempFolder folder;
    const std::string file = folder / "big.spm";
    std::string original;
    // Builds "[S0]\nk=0\n", "[S1]\nk=1\n" and so on, 200000 lines in all. No section is called
    // Module, so the write has to go past them all and append at the end.
    for (int i = 0; i < 100000; ++i)
        original += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    WriteFile(file, original);
    ASSERT_TRUE(WriteString(file, "Module", "Installed", "1"));
    EXPECT_EQ(ReadFile(file), original + "[Module]\nInstalled=1\n");
}

} // namespace
