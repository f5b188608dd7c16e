// The student's settings file: what is kept, and files the reader must
// survive without losing anything.
#include "RowNames.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray ReadAll(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &Path, const QByteArray &Bytes)
{
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(Bytes);
}

} // namespace

TEST(SettingsStore, KeepsValuesBetweenSessions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ORVE/orve.ini"));
    {
        TSettingsStore store(path);
        EXPECT_EQ(store.ReadInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 7), 7);
        EXPECT_TRUE(store.WriteInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 3));
        EXPECT_TRUE(store.WriteBool(QStringLiteral("Reader"), QStringLiteral("Inverted"), true));
        EXPECT_TRUE(
            store.WriteString(QStringLiteral("Reader"), QStringLiteral("Voice"), QStringLiteral("Lucia è qui")));
    }
    TSettingsStore again(path);
    EXPECT_EQ(again.ReadInteger(QStringLiteral("reader"), QStringLiteral("speed"), 7), 3);
    EXPECT_TRUE(again.ReadBool(QStringLiteral("Reader"), QStringLiteral("Inverted"), false));
    EXPECT_EQ(again.ReadString(QStringLiteral("Reader"), QStringLiteral("Voice")), QStringLiteral("Lucia è qui"));
}

TEST(SettingsStore, DefaultPathFollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/orve-settings-home");
    EXPECT_EQ(TSettingsStore::DefaultPath(), QStringLiteral("/tmp/orve-settings-home/ORVE/orve.ini"));
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(TSettingsStore::DefaultPath(), QDir::homePath() + QStringLiteral("/.config/ORVE/orve.ini"));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(SettingsStore, CourseSectionIsOnePerFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a/b")));
    const QString plain = TSettingsStore::CourseSection(dir.filePath(QStringLiteral("a")));
    EXPECT_EQ(plain, TSettingsStore::CourseSection(dir.filePath(QStringLiteral("a/b/..//"))));
    EXPECT_NE(plain, TSettingsStore::CourseSection(dir.filePath(QStringLiteral("a/b"))));
    EXPECT_TRUE(plain.startsWith(QStringLiteral("Course ")));
}

// Files the reader cannot use: defaults, one line on stderr, nothing lost.
struct TBadFile {
    const char *Name;
    QByteArray Bytes; // written as the file's contents, unless AsFolder
    bool AsFolder;    // a folder where the file should be
    bool ReadOnly;    // the file's permissions deny writing
    bool Reported;    // a line on stderr is expected
};

class SettingsStoreBadFile : public testing::TestWithParam<TBadFile> {};

TEST_P(SettingsStoreBadFile, GivesDefaultsAndLosesNothing)
{
    const TBadFile &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orve.ini"));
    if (c.AsFolder) {
        ASSERT_TRUE(QDir().mkpath(path));
    } else {
        WriteAll(path, c.Bytes);
    }
    if (c.ReadOnly) {
        ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0444), 0);
    }

    testing::internal::CaptureStderr();
    TSettingsStore store(path);
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 5), 5);
    const bool written = store.WriteInteger(QStringLiteral("Reader"), QStringLiteral("Size"), 2);
    store.WriteInteger(QStringLiteral("Reader"), QStringLiteral("Size"), 3);
    const std::string err = testing::internal::GetCapturedStderr();

    // Whatever the disk did, the session keeps what the student chose.
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Reader"), QStringLiteral("Size"), 0), 3);
    if (c.Reported) {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("orve.ini"), std::string::npos) << err;
    } else {
        EXPECT_TRUE(err.empty()) << err;
    }
    if (c.ReadOnly || c.AsFolder) {
        EXPECT_FALSE(written);
    }
    if (c.ReadOnly) {
        EXPECT_EQ(ReadAll(path), c.Bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsStoreBadFile,
                         testing::Values(TBadFile{"Garbage", QByteArray("\x00\xff[Reader\nSpeed=fast\n\x01=", 23),
                                                  false, false, false},
                                         TBadFile{"UnparsableNumbers", "[Reader]\nSpeed=$$\n", false, false, false},
                                         TBadFile{"Utf16File", QByteArray("\xff\xfe[\0R\0]\0", 8), false, false, true},
                                         TBadFile{"ReadOnly", "[Reader]\nSize=1\n", false, true, true},
                                         TBadFile{"FolderInItsPlace", "", true, false, true}),
                         orve::testing::RowName);
