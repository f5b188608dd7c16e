// Where the student stopped in a book: keyed by the file's content, kept
// between sessions in the settings file, and nothing taken from values out
// of range.
#include "BookPlaces.h"
#include "SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Truncate lets a test rewrite the same path with new content, and the file is closed on return,
// so the bytes are there for the next reader. A failed ASSERT leaves only this helper: the calling
// test goes on.
void WriteAll(const QString &Path, const QByteArray &Bytes)
{
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(Bytes), Bytes.size());
}

TEST(BookPlaces, TheKeyFollowsTheContentNotTheName)
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("libro.pdf"));
    const QString copy = dir.filePath(QStringLiteral("copia rinominata.pdf"));
    const QString other = dir.filePath(QStringLiteral("altro.pdf"));
    WriteAll(book, "%PDF-1.4 un libro");
    WriteAll(copy, "%PDF-1.4 un libro");
    WriteAll(other, "%PDF-1.4 un libro.");
    const QString key = TBookPlaces::KeyOf(book);
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(TBookPlaces::KeyOf(copy), key);
    EXPECT_NE(TBookPlaces::KeyOf(other), key);
    // A missing file and a folder both give an empty key instead of an error.
    EXPECT_TRUE(TBookPlaces::KeyOf(dir.filePath(QStringLiteral("manca.pdf"))).isEmpty());
    EXPECT_TRUE(TBookPlaces::KeyOf(dir.path()).isEmpty());

    // A large file: its size and its first and last MiB.
    QByteArray big(int(TBookPlaces::WholeFileLimit) + 3 * (1 << 20), 'x');
    const QString large = dir.filePath(QStringLiteral("grande.pdf"));
    WriteAll(large, big);
    const QString largeKey = TBookPlaces::KeyOf(large);
    EXPECT_EQ(largeKey.size(), 64);
    // The file is WholeFileLimit plus 3 MiB long, so its middle lies at least 1.5 MiB from either
    // end, outside both parts that are read.
    big[big.size() / 2] = 'y'; // the middle is not read
    WriteAll(large, big);
    EXPECT_EQ(TBookPlaces::KeyOf(large), largeKey);
    big[big.size() - 1] = 'y';
    WriteAll(large, big);
    EXPECT_NE(TBookPlaces::KeyOf(large), largeKey);
    big.append('x');
    WriteAll(large, big);
    EXPECT_NE(TBookPlaces::KeyOf(large), largeKey);
}

TEST(BookPlaces, KeptBetweenSessionsPerBookAndClearedAtTheEnd)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("ORVE/orve.ini"));
    // Made-up keys will do, as no book is opened here, but they need the 64 characters of a real
    // one.
    const QString first = QString(64, u'a');
    const QString second = QString(64, u'b');
    {
        // The inner block destroys this store before the next one opens the same file, so what is
        // read below comes from disk.
        TSettingsStore store(settings);
        TBookPlaces places(store);
        EXPECT_FALSE(places.Read(first));
        places.Write(first, {12, 340}, QStringLiteral("/home/studente/libro.pdf"));
        // Page 1, word 0 is the lowest place that counts as valid.
        places.Write(second, {1, 0}, QStringLiteral("/home/studente/altro.pdf"));
        // Not a key: nothing is written under it.
        places.Write(QStringLiteral("x]\n[Reader"), {3, 3}, QString());
    }
    TSettingsStore store(settings);
    TBookPlaces places(store);
    EXPECT_EQ(places.Read(first), (TBookPlace{12, 340}));
    EXPECT_EQ(places.Read(second), (TBookPlace{1, 0}));
    // Written as it stands, this key would close its section header and start a [Reader] section.
    EXPECT_FALSE(places.Read(QStringLiteral("x]\n[Reader")));
    EXPECT_EQ(store.ReadString(QStringLiteral("Book ") + first, QStringLiteral("File")),
              QStringLiteral("/home/studente/libro.pdf"));
    places.Clear(first);
    EXPECT_FALSE(places.Read(first));
    // A fresh store shows that the clearing has reached the file. The default of -1 tells a stored
    // 0 from a missing entry, and page 0 reads as no place.
    EXPECT_EQ(TSettingsStore(settings).ReadInteger(QStringLiteral("Book ") + first, QStringLiteral("Page"), -1), 0);
    EXPECT_EQ(places.Read(second), (TBookPlace{1, 0}));
}

TEST(BookPlaces, ValuesOutOfRangeGiveNoPlace)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("orve.ini"));
    const QString key = QString(64, u'c');
    // Pages count from 1 and words from 0; text instead of a number, or a missing Word, also voids
    // the whole place.
    for (const QByteArray &values :
         {QByteArray("Page=0\nWord=4\n"), QByteArray("Page=-2\nWord=4\n"), QByteArray("Page=3\nWord=-1\n"),
          QByteArray("Page=tre\nWord=4\n"), QByteArray("Page=3\n")}) {
        SCOPED_TRACE(values.toStdString());
        WriteAll(settings, "[Book " + key.toLatin1() + "]\n" + values);
        TSettingsStore store(settings);
        EXPECT_FALSE(TBookPlaces(store).Read(key));
    }
}

} // namespace
