// Recognition of pages the test draws: the words in reading order through
// the PDF reading code, their boxes where they were drawn, cancelling from
// the progress report on a worker thread, and the cache of recognised pages
// (a hit when the file is opened again, entries checked before use, the size
// limit, clearing).
#include "OcrCache.h"
#include "OcrImage.h"
#include "OcrPage.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <atomic>
#include <cmath>
#include <map>
#include <ostream>
#include <thread>

#include "OcrTestPage.h"
#include "RowNames.h"
#include "TestSupport.h"

namespace {

using namespace Ocr;
using namespace ocrtest;

const auto *const GuiEnvironment = testing::AddGlobalTestEnvironment(new orve::testing::TGuiEnvironment);

// One recogniser for the whole program, as the reader's worker keeps one.
TRecognizer &Recognizer()
{
    static TRecognizer recognizer;
    return recognizer;
}

QStringList InReadingOrder(const TOcrPage &Page)
{
    QStringList words;
    for (const PdfText::TReadWord &word : PdfText::ReadingOrder(Page.Words, {}).Words)
        words << word.Text;
    return words;
}

struct TCase {
    const char *Name;
    double Degrees; // the photo's turn
    double Dark;    // light left on the photo's far side
    double Floor;   // word accuracy at least
};

using orve::testing::PrintTo;

class RecognisedPage : public testing::TestWithParam<TCase> {};

// The clean page and photos of it: the words in order, each box on the word
// drawn there (mapped through the photo's turn and the recogniser's own
// straightening).
TEST_P(RecognisedPage, WordsInOrderOnTheirBoxes)
{
    ASSERT_TRUE(Recognizer().Ready()) << Recognizer().Message().toStdString();
    const TCase &c = GetParam();
    const TDrawnPage drawn = DrawPage();
    QTransform moved;
    const QImage photo = c.Degrees == 0 && c.Dark == 1 ? drawn.Image : Photo(drawn.Image, c.Degrees, c.Dark, &moved);
    const double dpi = EffectiveDpi(photo);
    EXPECT_NEAR(dpi, Dpi, 0.01);

    const TOcrPage page = Recognizer().Recognize(photo, dpi);
    ASSERT_EQ(page.Status, TOcrStatus::Done) << page.Message.toStdString();
    ASSERT_EQ(page.Confidence.size(), page.Words.Words.size());
    const QStringList words = InReadingOrder(page);
    const double accuracy = WordAccuracy(drawn.Words, words);
    EXPECT_GE(accuracy, c.Floor) << words.join(QLatin1Char(' ')).toStdString();
    // Straightened back by as much as the photo was turned.
    EXPECT_EQ(page.Orientation, (360 - int(std::lround(c.Degrees / 90)) * 90) % 360);
    EXPECT_NEAR(std::remainder(page.Orientation + page.Skew + c.Degrees, 360.0), 0, 0.5);

    // Each drawn word that was recognised as itself lies in its box.
    const QTransform onPage = moved * UprightTransform(photo.size(), page.Orientation, page.Skew);
    const QImage upright = UprightImage(photo, page.Orientation, page.Skew);
    EXPECT_NEAR(page.Words.Size.width(), upright.width() * 72 / dpi, 0.01);
    EXPECT_NEAR(page.Words.Size.height(), upright.height() * 72 / dpi, 0.01);
    std::map<QString, QRectF> found;
    for (const PdfText::TWordBox &word : page.Words.Words) {
        const QRectF box(word.Box.topLeft() * dpi / 72, word.Box.size() * dpi / 72);
        found.emplace(word.Text, box);
    }
    int placed = 0, matched = 0;
    for (int i = 0; i < drawn.Words.size(); ++i) {
        const auto it = found.find(drawn.Words[i]);
        if (it == found.end() || drawn.Words.count(drawn.Words[i]) > 1)
            continue;
        ++matched;
        const QPointF centre = onPage.map(drawn.Boxes[std::size_t(i)].center());
        const QRectF box = it->second;
        const double slack = box.height() * 0.25;
        if (box.adjusted(-slack, -slack, slack, slack).contains(centre) &&
            std::abs(box.width() - drawn.Boxes[std::size_t(i)].width()) < box.height())
            ++placed;
        else
            ADD_FAILURE() << drawn.Words[i].toStdString() << " drawn at " << centre.x() << "," << centre.y()
                          << " found at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    }
    EXPECT_GE(matched, drawn.Words.size() * 3 / 4);
    EXPECT_EQ(placed, matched);
}

INSTANTIATE_TEST_SUITE_P(Ocr, RecognisedPage,
                         testing::Values(TCase{"Scan", 0, 1, 0.97},
                                         // Turned 3 degrees, shaded to a third of the light: Otsu's
                                         // threshold reads nothing of it.
                                         TCase{"Photo", 3, 0.35, 0.93},
                                         // Upside down and a little turned: the page's own orientation.
                                         TCase{"UpsideDownPhoto", 182, 0.6, 0.93}),
                         orve::testing::RowName);

// A page with nothing on it is recognised, with no words, whatever dpi the
// caller gives; a null image is refused.
TEST(Recognition, BlankPageHasNoWords)
{
    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    for (const double dpi : {300.0, 0.0, std::nan(""), 1e300}) {
        const TOcrPage page = Recognizer().Recognize(blank, dpi);
        EXPECT_EQ(page.Status, TOcrStatus::Done) << dpi;
        EXPECT_TRUE(page.Words.Words.empty()) << dpi;
        EXPECT_GE(page.Dpi, 50) << dpi;
    }
    EXPECT_EQ(Recognizer().Recognize(QImage(), 300).Status, TOcrStatus::Failed);
    EXPECT_FALSE(NoTextMessage().isEmpty());
}

// Cancelling: before the start, and from the progress report while a worker
// thread recognises (as Esc does through the view); nothing is kept, and the
// same recogniser reads the next page whole.
TEST(Recognition, CancelledOnAWorkerThread)
{
    const TDrawnPage drawn = DrawPage();
    std::atomic<bool> cancel{true};
    EXPECT_EQ(Recognizer().Recognize(drawn.Image, Dpi, &cancel).Status, TOcrStatus::Cancelled);

    cancel = false;
    std::vector<int> reports;
    TOcrPage page;
    std::thread worker([&] {
        page = Recognizer().Recognize(drawn.Image, Dpi, &cancel, [&](int Percent) {
            reports.push_back(Percent);
            cancel = true;
        });
    });
    worker.join();
    EXPECT_EQ(page.Status, TOcrStatus::Cancelled);
    EXPECT_TRUE(page.Words.Words.empty());
    ASSERT_FALSE(reports.empty());
    EXPECT_LT(reports.back(), 100);

    cancel = false;
    reports.clear();
    page = Recognizer().Recognize(drawn.Image, Dpi, &cancel, [&](int Percent) { reports.push_back(Percent); });
    EXPECT_EQ(page.Status, TOcrStatus::Done);
    EXPECT_GE(WordAccuracy(drawn.Words, InReadingOrder(page)), 0.97);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 100);
}

// A model that is not installed: a message, no crash.
TEST(Recognition, MissingModelSaysSo)
{
    TRecognizer recognizer(QStringLiteral("xyz"));
    EXPECT_FALSE(recognizer.Ready());
    EXPECT_TRUE(recognizer.Message().contains(QStringLiteral("tesseract-ocr-xyz")));
    QImage blank(100, 100, QImage::Format_RGB32);
    EXPECT_EQ(recognizer.Recognize(blank, 300).Status, TOcrStatus::Failed);
}

TOcrPage SmallPage(const QString &Word)
{
    TOcrPage page;
    page.Status = TOcrStatus::Done;
    page.Dpi = 300;
    page.Skew = -3;
    page.Orientation = 180;
    page.Words.Size = QSizeF(595, 842);
    page.Words.Words.push_back({Word, QRectF(10, 20, 30, 12), true});
    page.Words.Words.push_back({QString::fromUtf8("perché"), QRectF(45, 20, 40, 12), true});
    page.Confidence = {91.5f, 42.0f};
    return page;
}

void ExpectSame(const TOcrPage &A, const TOcrPage &B)
{
    EXPECT_EQ(A.Dpi, B.Dpi);
    EXPECT_EQ(A.Orientation, B.Orientation);
    EXPECT_EQ(A.Skew, B.Skew);
    EXPECT_EQ(A.Words.Size, B.Words.Size);
    ASSERT_EQ(A.Words.Words.size(), B.Words.Words.size());
    for (std::size_t i = 0; i < A.Words.Words.size(); ++i) {
        EXPECT_EQ(A.Words.Words[i].Text, B.Words.Words[i].Text);
        EXPECT_EQ(A.Words.Words[i].Box, B.Words.Words[i].Box);
    }
    EXPECT_EQ(A.Confidence, B.Confidence);
}

// A recognised image file opened again: found in the cache by its contents
// (another name, another cache object), not under other settings or for
// another page.
TEST(RecognitionCache, HitWhenTheFileIsOpenedAgain)
{
    orve::testing::TTempFolder folder;
    const QString dir = QString::fromStdString(folder.Path());
    const TDrawnPage drawn = DrawPage(900);
    ASSERT_TRUE(drawn.Image.save(dir + QStringLiteral("/pagina.png")));
    QFile::copy(dir + QStringLiteral("/pagina.png"), dir + QStringLiteral("/copia.png"));

    const QString cacheDir = dir + QStringLiteral("/cache");
    {
        const TImageFile file = TImageFile::Open(dir + QStringLiteral("/pagina.png"));
        ASSERT_TRUE(file.Ok());
        TOcrCache cache(cacheDir);
        const QByteArray hash = TOcrCache::ContentHash(file.Bytes());
        EXPECT_FALSE(cache.Find(hash, 0));
        const TImagePage image = file.Page(0);
        const TOcrPage page = Recognizer().Recognize(image.Image, image.Dpi);
        ASSERT_EQ(page.Status, TOcrStatus::Done);
        ASSERT_TRUE(cache.Store(hash, 0, page));
    }
    const TImageFile again = TImageFile::Open(dir + QStringLiteral("/copia.png"));
    const QByteArray hash = TOcrCache::ContentHash(again.Bytes());
    const std::optional<TOcrPage> hit = TOcrCache(cacheDir).Find(hash, 0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->Status, TOcrStatus::Done);
    EXPECT_GE(WordAccuracy(drawn.Words, InReadingOrder(*hit)), 0.97);
    EXPECT_FALSE(TOcrCache(cacheDir).Find(hash, 1));
    EXPECT_FALSE(TOcrCache(cacheDir, TOcrCache::DefaultMaxBytes, "other settings").Find(hash, 0));
    // Under $XDG_CACHE_HOME, whatever the folder is called.
    qputenv("XDG_CACHE_HOME", cacheDir.toUtf8());
    EXPECT_EQ(TOcrCache::DefaultFolder(), cacheDir + QStringLiteral("/ORVE/ocr"));
    qputenv("XDG_CACHE_HOME", "relative/path");
    EXPECT_EQ(TOcrCache::DefaultFolder(), QDir::homePath() + QStringLiteral("/.cache/ORVE/ocr"));
}

// Entries spoiled on disk are never used, and are removed: cut short, a
// byte changed, another entry's contents under this entry's name, garbage,
// an empty file.
TEST(RecognitionCache, SpoiledEntriesAreMisses)
{
    orve::testing::TTempFolder folder;
    const QString dir = QString::fromStdString(folder.Path());
    TOcrCache cache(dir);
    const QByteArray hash = TOcrCache::ContentHash("libro"), other = TOcrCache::ContentHash("altro");
    const auto entries = [&] { return QDir(dir).entryList({QStringLiteral("*.ocr")}, QDir::Files); };
    const auto read = [](const QString &Path) {
        QFile f(Path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    ASSERT_TRUE(cache.Store(hash, 0, SmallPage(QStringLiteral("Ciao"))));
    const QString mine = dir + '/' + entries().value(0);
    ASSERT_TRUE(cache.Store(other, 0, SmallPage(QStringLiteral("Altro"))));
    QStringList both = entries();
    both.removeAll(QFileInfo(mine).fileName());
    const QByteArray good = read(mine), theirs = read(dir + '/' + both.value(0));
    ExpectSame(*cache.Find(hash, 0), SmallPage(QStringLiteral("Ciao")));

    QByteArray changed = good;
    changed[changed.size() - 5] = char(changed[changed.size() - 5] ^ 0x40);
    const std::vector<std::pair<const char *, QByteArray>> spoiled{
        {"cut short", good.left(good.size() / 2)}, {"a byte changed", changed}, {"another entry", theirs},
        {"garbage", QByteArray(300, 'x')},         {"empty", QByteArray()},
    };
    for (const auto &[name, bytes] : spoiled) {
        SCOPED_TRACE(name);
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        EXPECT_FALSE(cache.Find(hash, 0));
        EXPECT_FALSE(QFile::exists(mine));
        EXPECT_TRUE(cache.Find(other, 0));
        ASSERT_TRUE(cache.Store(hash, 0, SmallPage(QStringLiteral("Ciao"))));
    }
}

// The size limit removes the entries used longest ago; clearing removes all.
TEST(RecognitionCache, LimitEvictsOldestAndClearEmpties)
{
    orve::testing::TTempFolder folder;
    const QString dir = QString::fromStdString(folder.Path());
    const qint64 entry = [&] {
        TOcrCache probe(dir + QStringLiteral("/probe"));
        probe.Store("libro", 0, SmallPage(QStringLiteral("Pagina")));
        return probe.Size();
    }();
    ASSERT_GT(entry, 0);
    TOcrCache cache(dir, entry * 3);
    QStringList known;
    for (int page = 0; page < 3; ++page) {
        ASSERT_TRUE(cache.Store("libro", page, SmallPage(QStringLiteral("Pagina"))));
        // Written minutes apart, whatever the file system's time resolution.
        for (const QString &name : QDir(dir).entryList({QStringLiteral("*.ocr")}, QDir::Files)) {
            if (known.contains(name))
                continue;
            known << name;
            QFile f(dir + '/' + name);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-600 + 60 * page), QFileDevice::FileModificationTime);
        }
    }
    ASSERT_EQ(known.size(), 3);
    // Page 0 is read again: page 1 is now the one used longest ago.
    ASSERT_TRUE(cache.Find("libro", 0));
    ASSERT_TRUE(cache.Store("libro", 3, SmallPage(QStringLiteral("Pagina"))));
    EXPECT_LE(cache.Size(), entry * 3);
    EXPECT_TRUE(cache.Find("libro", 0));
    EXPECT_FALSE(cache.Find("libro", 1));
    EXPECT_TRUE(cache.Find("libro", 2));
    EXPECT_TRUE(cache.Find("libro", 3));
    // Only finished pages are kept.
    TOcrPage cancelled;
    cancelled.Status = TOcrStatus::Cancelled;
    EXPECT_FALSE(cache.Store("libro", 9, cancelled));

    cache.Clear();
    EXPECT_EQ(cache.Size(), 0);
    EXPECT_FALSE(cache.Find("libro", 0));
}

} // namespace
