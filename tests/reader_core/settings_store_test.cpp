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

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray ReadAll(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE returns from the function it stands in, so this helper has to be void, and a failed
// open ends the helper but not the calling test. The folder must already exist, since QFile does
// not create it. The bytes are flushed when the local file closes on return, so a store opened
// afterwards sees all of them.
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
    // The temporary folder has no ORVE folder in it, so the first write succeeds only if the store
    // creates the missing parent.
    const QString path = dir.filePath(QStringLiteral("ORVE/orve.ini"));
    {
        // The braces end the first store's life before the second opens the same path, so the
        // values below can only have come through the file.
        TSettingsStore store(path);
        EXPECT_EQ(store.ReadInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 7), 7);
        EXPECT_TRUE(store.WriteInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 3));
        EXPECT_TRUE(store.WriteBool(QStringLiteral("Reader"), QStringLiteral("Inverted"), true));
        EXPECT_TRUE(
            store.WriteString(QStringLiteral("Reader"), QStringLiteral("Voice"), QStringLiteral("Lucia è qui")));
    }
    TSettingsStore again(path);
    // The lower-case names are deliberate: section and key are matched without regard to case. The
    // default 7 differs from the stored 3, so a missed lookup would show.
    EXPECT_EQ(again.ReadInteger(QStringLiteral("reader"), QStringLiteral("speed"), 7), 3);
    EXPECT_TRUE(again.ReadBool(QStringLiteral("Reader"), QStringLiteral("Inverted"), false));
    EXPECT_EQ(again.ReadString(QStringLiteral("Reader"), QStringLiteral("Voice")), QStringLiteral("Lucia è qui"));
}

TEST(SettingsStore, DefaultPathFollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/orve-settings-home");
    EXPECT_EQ(TSettingsStore::DefaultPath(), QStringLiteral("/tmp/orve-settings-home/ORVE/orve.ini"));
    // A relative XDG_CONFIG_HOME is passed over and the path falls back to .config under the home
    // folder. The changed result also shows that the variable is read on each call rather than
    // kept from the first.
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(TSettingsStore::DefaultPath(), QDir::homePath() + QStringLiteral("/.config/ORVE/orve.ini"));
    // The environment belongs to the whole process, so the value is put back for the tests that
    // follow. The checks above are EXPECT, which do not return early, so this line is reached even
    // when one fails.
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(SettingsStore, CourseSectionIsOnePerFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a/b")));
    const QString plain = TSettingsStore::CourseSection(dir.filePath(QStringLiteral("a")));
    // Stepping into b and back out, with doubled slashes, names folder a again and must give the
    // same section. Both folders were created above, so the path resolves on disk.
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
        // The mode changes only after WriteAll has filled the file. 0444 still lets the store read
        // it, so only writing is denied.
        ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0444), 0);
    }

    // Capture starts before the store is built, so lines printed while loading are counted
    // together with those from the two writes.
    testing::internal::CaptureStderr();
    TSettingsStore store(path);
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 5), 5);
    const bool written = store.WriteInteger(QStringLiteral("Reader"), QStringLiteral("Size"), 2);
    // The second write has two uses: a store that complained on each failure would print a second
    // line and break the count below, and the value 3 differs from both the first write and the
    // default 0 read later. Only the first write's result is kept in written.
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
    // A store that replaced the file by renaming a new one over it would need rights on the
    // folder, not on the file, so the bytes are compared as well as the returned result.
    if (c.ReadOnly) {
        EXPECT_EQ(ReadAll(path), c.Bytes);
    }
}

// Rows holding NUL bytes pass an explicit length, because QByteArray built from a plain char
// pointer stops at the first NUL; a changed literal needs its length counted again.
// UnparsableNumbers is not reported: its line is well formed, and only the number fails to read,
// giving the default 5.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsStoreBadFile,
                         testing::Values(TBadFile{"Garbage", QByteArray("\x00\xff[Reader\nSpeed=fast\n\x01=", 23),
                                                  false, false, true},
                                         TBadFile{"UnparsableNumbers", "[Reader]\nSpeed=$$\n", false, false, false},
                                         TBadFile{"Utf16File", QByteArray("\xff\xfe[\0R\0]\0", 8), false, false, true},
                                         TBadFile{"ReadOnly", "[Reader]\nSize=1\n", false, true, true},
                                         TBadFile{"FolderInItsPlace", "", true, false, true}),
                         orve::testing::RowName);

// A damaged file is said once on stderr; what it still holds is read.
struct TDamage {
    const char *Name;
    QByteArray Bytes;
    int Line;  // the first damaged line, 0: none
    int Speed; // what [Reader] Speed reads (default 5)
};

// GoogleTest finds this overload through the type's namespace and prints the row's name in place
// of a dump of the object's bytes.
void PrintTo(const TDamage &C, std::ostream *Out)
{
    *Out << C.Name;
}

class SettingsStoreDamage : public testing::TestWithParam<TDamage> {};

TEST_P(SettingsStoreDamage, SaysSoOnceAndKeepsWhatStillReads)
{
    const TDamage &c = GetParam();
    EXPECT_EQ(TSettingsStore::DamagedLine(c.Bytes), c.Line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orve.ini"));
    WriteAll(path, c.Bytes);

    testing::internal::CaptureStderr();
    {
        // The second argument silences the report without changing what is read: the Speed
        // expected here is the same one the reporting store must give. The store also ends inside
        // the braces, before the capture is collected.
        const TSettingsStore quiet(path, true);
        EXPECT_EQ(quiet.ReadInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 5), c.Speed);
    }
    const std::string quietErr = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(quietErr.empty()) << quietErr;

    testing::internal::CaptureStderr();
    // The first capture has been collected by now, as GoogleTest allows only one stderr capture at
    // a time. This one spans both the load and the write, so a report repeated on writing would
    // make two lines.
    TSettingsStore store(path);
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 5), c.Speed);
    // Writing keeps every other byte and reports nothing more.
    EXPECT_TRUE(store.WriteInteger(QStringLiteral("Reader"), QStringLiteral("Scan"), 1));
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.Line > 0) {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("orve.ini is damaged (line " + std::to_string(c.Line) + " "), std::string::npos) << err;
    } else {
        EXPECT_TRUE(err.empty()) << err;
    }
    // Opened quietly because no capture is running here. Scan was written as the integer 1 and
    // reads back as true, and Speed must have survived the rewrite of a damaged file.
    const TSettingsStore again(path, true);
    EXPECT_TRUE(again.ReadBool(QStringLiteral("Reader"), QStringLiteral("Scan"), false));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 5), c.Speed);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsStoreDamage,
    testing::Values(TDamage{"Clean", "[Reader]\nSpeed=3\n", 0, 3},
                    TDamage{"CommentsBlanksCrLf", "\xEF\xBB\xBF; mine\r\n\r\n[Reader]\r\n  Speed = 2 \r\n", 0, 2},
                    TDamage{"Windows1252Value", "[Reader]\nVoice=Luc\xEC\nSpeed=1\n", 0, 1},
                    TDamage{"StrayTextLine", "[Reader]\nSpeed=3\nqui ho scritto io\n", 3, 3},
                    TDamage{"KeyWithoutName", "[Reader]\n=4\nSpeed=-2\n", 2, -2},
                    TDamage{"TruncatedSection", "[Reader]\nSpeed=4\n[Course 12", 3, 4},
                    TDamage{"NulByte", QByteArray("[Reader]\nSpeed=6\nLast\0Course=x\n", 31), 3, 6},
                    TDamage{"BinaryAfterTheSettings", QByteArray("[Reader]\nSpeed=7\n\x89PNG\r\n\x1a\n\x00\x00", 27), 3,
                            7},
                    TDamage{"BinaryOnly", QByteArray("\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00", 10), 1, 5}),
    [](const testing::TestParamInfo<TDamage> &Info) { return std::string(Info.param.Name); });

// A number outside its range reads as the default, not as the nearest limit.
struct TRanged {
    const char *Name;
    const char *Value; // nullptr: no key
    int Expected;      // Speed read with default 0 in -10..10
};

void PrintTo(const TRanged &C, std::ostream *Out)
{
    *Out << C.Name;
}

class SettingsStoreRange : public testing::TestWithParam<TRanged> {};

TEST_P(SettingsStoreRange, OutOfRangeReadsAsTheDefault)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orve.ini"));
    QByteArray bytes("[Reader]\n");
    // A null Value leaves the section without the key, which tests a missing key rather than an
    // empty one.
    if (GetParam().Value)
        bytes += QByteArray("Speed=") + GetParam().Value + "\n";
    WriteAll(path, bytes);
    const TSettingsStore store(path);
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 0, -10, 10), GetParam().Expected);
}

// Both limits belong to the range: 10 reads as 10, while 11 gives the default 0, where clamping
// would have given 10. The default lies away from both limits so that the two outcomes cannot be
// confused. 0x0A reads as 10, so the range applies to the converted number.
INSTANTIATE_TEST_SUITE_P(Values, SettingsStoreRange,
                         testing::Values(TRanged{"Inside", "4", 4}, TRanged{"Lowest", "-10", -10},
                                         TRanged{"Highest", "10", 10}, TRanged{"JustAbove", "11", 0},
                                         TRanged{"FarBelow", "-99999", 0}, TRanged{"Hexadecimal", "0x0A", 10},
                                         TRanged{"HexadecimalAbove", "$FF", 0}, TRanged{"NotANumber", "fast", 0},
                                         TRanged{"Missing", nullptr, 0}),
                         [](const testing::TestParamInfo<TRanged> &Info) { return std::string(Info.param.Name); });
