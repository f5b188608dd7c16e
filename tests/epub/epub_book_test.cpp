// EPUB books read from archives the tests zip: the spine's order, the
// navigation of both versions, and what a damaged or hostile book gives.
#include "EpubArchive.h"
#include "EpubBook.h"
#include "EpubFiles.h"
#include "EpubPages.h"

#include "QtTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orve::testing;

namespace {

// Opens a book from memory under a fixed name. The refusal messages quote that name, and BadBooks
// looks for it. The result holds either a Book or a Message saying why there is none.
TEpubOpened OpenBytes(const QByteArray &Bytes, const TEpubLimits &Limits = {})
{
    return TEpubBook::FromBytes(Bytes, QStringLiteral("libro.epub"), Limits);
}

// Titles in the order of Chapters(), so one list comparison checks both the titles and the reading
// order.
QStringList TitlesOf(const TEpubBook &Book)
{
    QStringList titles;
    for (const TEpubChapter &c : Book.Chapters())
        titles << c.Title;
    return titles;
}

QStringList PathsOf(const TEpubBook &Book)
{
    QStringList paths;
    for (const TEpubChapter &c : Book.Chapters())
        paths << c.Path;
    return paths;
}

const QStringList SpineTitles = {QStringLiteral("L'inizio"), QStringLiteral("Nel mezzo"), QStringLiteral("La fine")};
// The names run b, c, a in reading order, so a reader that sorted the entries by name would put
// the ending first and fail.
const QStringList SpinePaths = {QStringLiteral("OEBPS/text/b-inizio.xhtml"), QStringLiteral("OEBPS/text/c-mezzo.xhtml"),
                                QStringLiteral("OEBPS/text/a-fine.xhtml")};

// The parameter is the EPUB version of the test book: 2 carries its navigation as an NCX, 3 as a
// navigation document. Both must give the same chapters, titles and contents.
class BothVersions : public ::testing::TestWithParam<int> {};

TEST_P(BothVersions, ChaptersComeInSpineOrderWithTheNavigationsTitles)
{
    const TEpubOpened opened = OpenBytes(EpubArchive(ThreeChapters(GetParam())));
    ASSERT_TRUE(opened.Book) << opened.Message.toStdString();
    const TEpubBook &book = *opened.Book;
    EXPECT_EQ(book.Title(), QStringLiteral("Il libro di prova"));
    EXPECT_EQ(PathsOf(book), SpinePaths);
    EXPECT_EQ(TitlesOf(book), SpineTitles);
    // Fatal on a wrong count, because the loop indexes the contents 0 to 2.
    ASSERT_EQ(book.Contents().size(), 3u);
    for (int c = 0; c < 3; ++c) {
        // Chapter is the index into the spine, so for this flat table entry c points at chapter c.
        EXPECT_EQ(book.Contents()[static_cast<size_t>(c)].Chapter, c);
        EXPECT_EQ(book.Contents()[static_cast<size_t>(c)].Title, SpineTitles[c]);
    }
    EXPECT_TRUE(book.Chapters()[0].Bytes.contains("Il lupo corre nel bosco."));
    // Notes tell what was skipped while reading, so an intact book must have none.
    EXPECT_TRUE(book.Notes().isEmpty()) << book.Notes().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Epub, BothVersions, ::testing::Values(2, 3),
                         [](const auto &Info) { return Info.param == 2 ? "Ncx" : "NavDocument"; });

// The navigation document puts its landmarks list before the table of contents, so taking the
// first nav would give "Fine" alone. The table has five links, of which three become entries: the
// web address and the page missing from the archive are left out without making the book fail.
TEST(EpubNavigation, NestedEntriesAndPlacesWithinAChapterKeepTheirDepthAndFragment)
{
    TTestBook book = ThreeChapters(3);
    // The book is unpacked into its entries so that one can be rewritten while the container,
    // package and chapters stay as they were.
    std::vector<TZipEntry> entries = BookEntries(book);
    for (TZipEntry &e : entries)
        if (e.Name == u"OEBPS/nav.xhtml")
            e.Bytes = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                      "<body><nav epub:type=\"landmarks\"><ol><li><a href=\"text/a-fine.xhtml\">Fine</a></li></ol>"
                      "</nav><nav epub:type=\"toc\"><ol><li><a href=\"text/b-inizio.xhtml\">Parte&nbsp;<b>prima</b></a>"
                      "<ol><li><a href=\"text/c-mezzo.xhtml#lupo\">Il lupo</a></li>"
                      "<li><a href=\"text/c-mezzo.xhtml#volpe%20rossa\">La volpe</a></li></ol></li>"
                      "<li><a href=\"https://example.org/\">Fuori</a></li>"
                      "<li><a href=\"text/manca.xhtml\">Manca</a></li></ol></nav></body></html>";
    const TEpubOpened opened = OpenBytes(ZipArchive(entries));
    ASSERT_TRUE(opened.Book) << opened.Message.toStdString();
    const auto &contents = opened.Book->Contents();
    ASSERT_EQ(contents.size(), 3u);
    // The title is the link's whole text: the bold part is joined in and the &nbsp; has become an
    // ordinary blank.
    EXPECT_EQ(contents[0].Title, QStringLiteral("Parte prima"));
    // Depth counts the lists around an entry, starting at 0. The two entries of the inner list
    // below have depth 1.
    EXPECT_EQ(contents[0].Depth, 0);
    EXPECT_EQ(contents[1].Title, QStringLiteral("Il lupo"));
    EXPECT_EQ(contents[1].Chapter, 1);
    EXPECT_EQ(contents[1].Fragment, QStringLiteral("lupo"));
    EXPECT_EQ(contents[1].Depth, 1);
    // The link says "volpe%20rossa"; the fragment is kept decoded, so it can be compared with an
    // id in the page.
    EXPECT_EQ(contents[2].Fragment, QStringLiteral("volpe rossa"));
    // A chapter the table names only at a place within it takes that title;
    // one it does not name at all, its page's own.
    EXPECT_EQ(TitlesOf(*opened.Book),
              (QStringList{QStringLiteral("Parte prima"), QStringLiteral("Il lupo"), QStringLiteral("La fine")}));
}

// Titles fall back in two steps. Without a navigation the page's own title is used, and a page
// that has none is named by its place in the spine.
TEST(EpubNavigation, WithoutOneEachChapterIsListedUnderItsPageTitleOrItsNumber)
{
    TTestBook book = ThreeChapters(3);
    book.Navigation = false;
    std::vector<TZipEntry> entries = BookEntries(book);
    for (TZipEntry &e : entries)
        if (e.Name == u"OEBPS/text/c-mezzo.xhtml")
            e.Bytes = "<html><body><p>Senza titolo.</p></body></html>";
    const TEpubOpened opened = OpenBytes(ZipArchive(entries));
    ASSERT_TRUE(opened.Book);
    // The number is the chapter's index plus one: c-mezzo.xhtml is at index 1 and becomes
    // "Capitolo 2".
    EXPECT_EQ(TitlesOf(*opened.Book),
              (QStringList{QStringLiteral("L'inizio"), QStringLiteral("Capitolo 2"), QStringLiteral("La fine")}));
    // The table of contents is filled from the chapters here, so a contents list has entries even
    // for a book that brings none.
    ASSERT_EQ(opened.Book->Contents().size(), 3u);
    EXPECT_EQ(opened.Book->Contents()[1].Title, QStringLiteral("Capitolo 2"));
}

// ---------------------------------------------------------------- bad input

struct TBadBook {
    const char *Name;
    // A function rather than the bytes, so each archive is built only when its own case runs.
    std::function<QByteArray()> Make;
    // An empty {} keeps the default limits; only the size cases pass Small().
    TEpubLimits Limits;
    const char *Message; // part of the message when it does not open; "" when it opens
    int Chapters;        // chapters read when it opens
    const char *Note;    // part of a note when it opens; "" for none
};

// Works on its own copy of the entries. A name that is not among them changes nothing, so a
// misspelt name would leave the book intact.
std::vector<TZipEntry> Without(std::vector<TZipEntry> Entries, const QString &Name)
{
    std::erase_if(Entries, [&Name](const TZipEntry &E) { return E.Name == Name; });
    return Entries;
}

// Keeps the entry's place and name and changes only its content, so the archive stays valid and
// only the document inside it is wrong.
std::vector<TZipEntry> Replaced(std::vector<TZipEntry> Entries, const QString &Name, const QByteArray &Bytes)
{
    for (TZipEntry &e : Entries)
        if (e.Name == Name)
            e.Bytes = Bytes;
    return Entries;
}

// Limits of 1 MB for one entry and 3 MB for the whole book, small enough to pass with little test
// data. The messages quote these figures, so changing them means changing the expected texts too.
TEpubLimits Small()
{
    TEpubLimits limits;
    limits.EntryBytes = 1 << 20;
    limits.BookBytes = 3 << 20;
    return limits;
}

// A chapter of Bytes spaces inside a paragraph: it deflates to almost nothing.
TTestBook WithLargeChapter(int Bytes)
{
    TTestBook book = ThreeChapters();
    // Index 2 is c-mezzo.xhtml, the second chapter to be read: Chapters of the test book is not in
    // spine order.
    book.Chapters[2].Body = QStringLiteral("<p>") + QString(Bytes, u' ') + QStringLiteral("</p>");
    return book;
}

class BadBooks : public ::testing::TestWithParam<TBadBook> {};

TEST_P(BadBooks, GiveAClearMessageOrASkipWithANoteNeverACrash)
{
    const TBadBook &c = GetParam();
    const TEpubOpened opened = OpenBytes(c.Make(), c.Limits);
    // A refused book has to give no Book at all, and a message that holds both the reason and the
    // file's name.
    if (*c.Message != '\0') {
        EXPECT_FALSE(opened.Book);
        EXPECT_TRUE(opened.Message.contains(QString::fromUtf8(c.Message))) << opened.Message.toStdString();
        EXPECT_TRUE(opened.Message.contains(QStringLiteral("libro.epub"))) << opened.Message.toStdString();
        return;
    }
    ASSERT_TRUE(opened.Book) << opened.Message.toStdString();
    // Checked for books without notes as well, so a chapter cannot disappear silently.
    EXPECT_EQ(static_cast<int>(opened.Book->Chapters().size()), c.Chapters);
    if (*c.Note == '\0') {
        EXPECT_TRUE(opened.Book->Notes().isEmpty()) << opened.Book->Notes().join(u'\n').toStdString();
    } else {
        // All notes are joined before the search, so the expected one may stand at any place among
        // others.
        const QString notes = opened.Book->Notes().join(u'\n');
        EXPECT_TRUE(notes.contains(QString::fromUtf8(c.Note))) << notes.toStdString();
    }
}

// The rows go from the outside in: bytes that are no archive, then the container, the package,
// single chapters, entry names and finally sizes. Up to the package a fault refuses the book. From
// there on a bad chapter is skipped with a note, unless no chapter is left or the book as a whole
// is too large.
const TBadBook BadBookCases[] = {
    {"NotAnArchive",
     [] { return QByteArray("questo non è uno zip, ma un testo qualunque"); },
     {},
     "non è un libro EPUB leggibile",
     0,
     ""},
    {"TruncatedArchive",
     [] { return EpubArchive(ThreeChapters()).left(300); },
     {},
     "non è un libro EPUB leggibile",
     0,
     ""},
    {"Empty", [] { return QByteArray(); }, {}, "non è un libro EPUB leggibile", 0, ""},
    {"AnArchiveWithNothingInIt", [] { return ZipArchive({}); }, {}, "non è un libro EPUB leggibile", 0, ""},
    {"NoContainer",
     [] { return ZipArchive(Without(BookEntries(ThreeChapters()), QStringLiteral("META-INF/container.xml"))); },
     {},
     "manca il file META-INF/container.xml",
     0,
     ""},
    {"ContainerNamesNoPackage",
     [] {
         // The container is well-formed but has an empty rootfiles, so the message differs from
         // the one for a missing container.
         return ZipArchive(Replaced(BookEntries(ThreeChapters()), QStringLiteral("META-INF/container.xml"),
                                    "<container><rootfiles/></container>"));
     },
     {},
     "non dice quale sia il suo pacchetto",
     0,
     ""},
    {"NoPackage",
     [] { return ZipArchive(Without(BookEntries(ThreeChapters()), QStringLiteral("OEBPS/content.opf"))); },
     {},
     "manca il pacchetto \"OEBPS/content.opf\"",
     0,
     ""},
    {"PackageNotXml",
     [] {
         // The package stops in the middle of a tag. It is present but cannot be parsed, which has
         // its own message, apart from that of a missing package.
         return ZipArchive(
             Replaced(BookEntries(ThreeChapters()), QStringLiteral("OEBPS/content.opf"), "<package><manifest><item"));
     },
     {},
     "il pacchetto \"OEBPS/content.opf\" non si può leggere",
     0,
     ""},
    {"PackageOutsideTheBook",
     [] {
         // The full-path is counted from the archive's root, so a single ".." already leaves the
         // book.
         return ZipArchive(Replaced(BookEntries(ThreeChapters()), QStringLiteral("META-INF/container.xml"),
                                    "<container><rootfiles><rootfile full-path=\"../content.opf\"/></rootfiles>"
                                    "</container>"));
     },
     {},
     "un pacchetto fuori dal libro",
     0,
     ""},
    {"AChapterMissing",
     [] { return ZipArchive(Without(BookEntries(ThreeChapters()), QStringLiteral("OEBPS/text/c-mezzo.xhtml"))); },
     {},
     "",
     2,
     "Il capitolo \"OEBPS/text/c-mezzo.xhtml\" manca nel libro: è stato saltato."},
    {"EveryChapterMissing",
     [] {
         auto entries = BookEntries(ThreeChapters());
         // Every page goes but the package still lists all three. Skipping them one by one leaves
         // nothing to read, so the book is refused rather than opened empty.
         std::erase_if(entries, [](const TZipEntry &E) { return E.Name.startsWith(u"OEBPS/text/"); });
         return ZipArchive(entries);
     },
     {},
     "non ha capitoli da leggere",
     0,
     ""},
    {"ASpineItemNotInTheManifest",
     [] {
         TTestBook book = ThreeChapters();
         // The spine names an id that the manifest does not have. The note can only quote that id,
         // since no path is known for it, and the three real chapters remain.
         book.Spine.insert(1, QStringLiteral("fantasma"));
         return EpubArchive(book);
     },
     {},
     "",
     3,
     "Il capitolo \"fantasma\" non è nell'elenco"},
    {"AChapterClimbingOut",
     [] {
         TTestBook book = ThreeChapters();
         // The archive really holds an entry with the name the link leads to: from OEBPS/,
         // "../../fuori.xhtml" comes to "../fuori.xhtml". The chapter is thus refused for where it
         // lies, not because it is absent.
         book.Extra = {{QStringLiteral("../fuori.xhtml"), "<html><body><p>Fuori dal libro.</p></body></html>"}};
         book.ExtraManifest =
             QStringLiteral("<item id=\"fuori\" href=\"../../fuori.xhtml\" media-type=\"application/xhtml+xml\"/>");
         // Placed first in the spine, so the book has to go on after a refusal at the very start.
         book.Spine.prepend(QStringLiteral("fuori"));
         return EpubArchive(book);
     },
     {},
     "",
     3,
     "Il capitolo \"../../fuori.xhtml\" è fuori dal libro"},
    {"EntryNamesClimbingOrAbsoluteAreRefused",
     [] {
         TTestBook book = ThreeChapters();
         // Four ways for a name to leave the book: climbing at once, an absolute path, climbing
         // after a harmless first folder, and a drive letter. None is listed in the manifest, so
         // the chapters stay three and only the notes mention them. The row checks the note of the
         // first.
         book.Extra = {{QStringLiteral("../../etc/passwd"), "x"},
                       {QStringLiteral("/tmp/assoluto.xhtml"), "x"},
                       {QStringLiteral("OEBPS/../../su.xhtml"), "x"},
                       {QStringLiteral("C:/windows.xhtml"), "x"}};
         return EpubArchive(book);
     },
     {},
     "",
     3,
     "Il file \"../../etc/passwd\" ha un nome che esce dal libro"},
    {"AnOversizedChapterIsSkipped", [] { return EpubArchive(WithLargeChapter(2 << 20)); }, Small(), "", 2,
     "Il capitolo \"OEBPS/text/c-mezzo.xhtml\" è troppo grande (più di 1 MB): è stato saltato."},
    {"AChapterThatLiesAboutItsSizeIsCutAtTheCap",
     [] {
         // The chapter really holds 2 MB of blanks, twice the entry cap.
         QByteArray zip = EpubArchive(WithLargeChapter(2 << 20));
         // Now the archive declares 100 bytes for it, well under the cap. The expected result is
         // still "too large", so the limit has to hold for what is actually unpacked and not only
         // for the declared size.
         DeclareSize(zip, QStringLiteral("OEBPS/text/c-mezzo.xhtml"), 100);
         return zip;
     },
     Small(), "", 2, "è troppo grande"},
    {"MoreThanTheBooksCapInAllIsRefused",
     [] {
         TTestBook book;
         // Each chapter is 900 KB and passes the 1 MB cap by itself; only the sum is too much.
         // Three make 2700 KB, still under 3072, and the fourth brings it to 3600. This refuses
         // the whole book instead of skipping the chapters beyond the cap.
         for (int c = 0; c < 5; ++c)
             book.Chapters.push_back({QStringLiteral("c%1").arg(c),
                                      QStringLiteral("c%1.xhtml").arg(c),
                                      QStringLiteral("Capitolo"),
                                      QStringLiteral("<p>") + QString(900 * 1024, u'a') + QStringLiteral("</p>"),
                                      {}});
         return EpubArchive(book);
     },
     Small(), "è troppo grande per essere letto (più di 3 MB di testo)", 0, ""},
};

// Uses the Name of each row, which must therefore be unique and made of letters and digits, as
// test names require.
INSTANTIATE_TEST_SUITE_P(Epub, BadBooks, ::testing::ValuesIn(BadBookCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The same file is opened twice, first with a tiny cap and then with the default limits. The
// second opening shows that the cap alone caused the refusal.
TEST(EpubFile, ABookLargerThanTheFileCapIsNotReadAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grande.epub"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(EpubArchive(ThreeChapters()));
    // Closing flushes the buffered bytes to disk, so the whole archive is there when Open reads it
    // by path.
    file.close();
    TEpubLimits limits;
    limits.FileBytes = 100;
    const TEpubOpened refused = TEpubBook::Open(path, limits);
    EXPECT_FALSE(refused.Book);
    // The message names the file without its folder, though Open was given the full path.
    EXPECT_TRUE(refused.Message.contains(QString::fromUtf8("\"grande.epub\" è troppo grande")))
        << refused.Message.toStdString();
    const TEpubOpened opened = TEpubBook::Open(path);
    ASSERT_TRUE(opened.Book);
    EXPECT_EQ(PathsOf(*opened.Book), SpinePaths);
    const TEpubOpened missing = TEpubBook::Open(dir.filePath(QStringLiteral("non-c-e.epub")));
    // Compared in full, so a missing file is told apart from one that can be read but is not a
    // book.
    EXPECT_EQ(missing.Message, QString::fromUtf8("Il libro \"non-c-e.epub\" non si può aprire."));
}

// ---------------------------------------------------------------- names

struct THref {
    const char *Name;
    const char *From;
    const char *Href;
    const char *Path; // nullptr: refused
    const char *Fragment;
};

class Hrefs : public ::testing::TestWithParam<THref> {};

TEST_P(Hrefs, ResolveInsideTheBookOrNotAtAll)
{
    const THref &c = GetParam();
    // The result is an optional pair of path and fragment, both percent-decoded. No value means
    // that the link does not lead to a place inside the book.
    const auto got = TEpubBook::ResolveHref(QString::fromUtf8(c.From), QString::fromUtf8(c.Href));
    if (c.Path == nullptr) {
        // The streamed text is evaluated only when the check fails, that is, when got does hold a
        // value, so the access to first is valid.
        EXPECT_FALSE(got) << got->first.toStdString();
        return;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, QString::fromUtf8(c.Path));
    EXPECT_EQ(got->second, QString::fromUtf8(c.Fragment));
}

// Folders are counted after decoding. From OEBPS/text/, two ".." reach the root and the third
// leaves it, so ClimbsAboveTheRoot is refused. ClimbsEncoded spells the dots as %2E and is refused
// just the same. In DotSegments "x" is entered and left again, which gives OEBPS/y.xhtml. A link
// of only a fragment keeps the path of its own page. Whether the target exists is not asked here.
const THref HrefCases[] = {
    {"Sibling", "OEBPS/text/a.xhtml", "b.xhtml", "OEBPS/text/b.xhtml", ""},
    {"UpOne", "OEBPS/text/a.xhtml", "../img/p.png", "OEBPS/img/p.png", ""},
    {"Fragment", "OEBPS/text/a.xhtml", "b.xhtml#sez%201", "OEBPS/text/b.xhtml", "sez 1"},
    {"SamePage", "OEBPS/text/a.xhtml", "#note", "OEBPS/text/a.xhtml", "note"},
    {"PercentEncoded", "OEBPS/a.opf", "testo/capitolo%20uno.xhtml", "OEBPS/testo/capitolo uno.xhtml", ""},
    {"DotSegments", "OEBPS/a.opf", "./x/./../y.xhtml", "OEBPS/y.xhtml", ""},
    {"ClimbsAboveTheRoot", "OEBPS/text/a.xhtml", "../../../x.xhtml", nullptr, ""},
    {"ClimbsEncoded", "OEBPS/a.opf", "%2E%2E/%2E%2E/x.xhtml", nullptr, ""},
    {"Absolute", "OEBPS/a.opf", "/etc/passwd", nullptr, ""},
    {"WebAddress", "OEBPS/a.opf", "https://example.org/x.xhtml", nullptr, ""},
    {"FileAddress", "OEBPS/a.opf", "file:///etc/passwd", nullptr, ""},
    {"Backslash", "OEBPS/a.opf", "..\\..\\x", nullptr, ""},
};

INSTANTIATE_TEST_SUITE_P(Epub, Hrefs, ::testing::ValuesIn(HrefCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(EpubArchiveNames, OnlyPlainRelativeNamesAreSafe)
{
    // Dots matter only when they make up a whole segment: "a..b" and ".hidden" are plain names.
    for (const char *safe : {"mimetype", "OEBPS/text/a.xhtml", "a..b/c", "dir/.hidden"})
        EXPECT_TRUE(TEpubArchive::SafeName(QString::fromUtf8(safe))) << safe;
    // Refused even where the path would not leave the archive: "a/.." only comes back to the root.
    // The empty name and the backslash are refused too.
    for (const char *unsafe : {"", "/abs", "../x", "a/../../x", "a/..", "c:/x", "a\\b"})
        EXPECT_FALSE(TEpubArchive::SafeName(QString::fromUtf8(unsafe))) << unsafe;
}

// ---------------------------------------------------------------- resources and addresses

QByteArray PngBytes()
{
    QImage image(8, 6, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before it is saved.
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into bytes, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(EpubResources, PicturesComeFromTheArchiveAndNamesOutsideItGiveNothing)
{
    TTestBook book = ThreeChapters();
    // Both pictures are in the archive. The second is out of reach only because of its name, so
    // the check on it below is not merely a check for a missing entry.
    book.Extra = {{QStringLiteral("OEBPS/img/rosso.png"), PngBytes()}, {QStringLiteral("../fuori.png"), PngBytes()}};
    const TEpubOpened opened = OpenBytes(EpubArchive(book));
    ASSERT_TRUE(opened.Book);
    const auto picture = opened.Book->Resource(QStringLiteral("OEBPS/img/rosso.png"));
    ASSERT_TRUE(picture);
    // Decoding the bytes and comparing the size shows that the picture came through whole: a
    // damaged one would give an empty size.
    EXPECT_EQ(QImage::fromData(*picture).size(), QSize(8, 6));
    EXPECT_FALSE(opened.Book->Resource(QStringLiteral("../fuori.png")));
    EXPECT_FALSE(opened.Book->Resource(QStringLiteral("OEBPS/img/manca.png")));
}

TEST(EpubAddresses, EachBookHasItsOwnAndLinksStayInsideTheBook)
{
    // The pages share ownership of the book, so it stays alive as long as any page object needs
    // it.
    auto first = std::shared_ptr<const TEpubBook>(OpenBytes(EpubArchive(ThreeChapters())).Book);
    // The second book is built as version 2, so its bytes differ from the first one's while its
    // chapter paths are the same. Only the book's own part of the address can tell the two apart.
    auto second = std::shared_ptr<const TEpubBook>(OpenBytes(EpubArchive(ThreeChapters(2))).Book);
    ASSERT_TRUE(first && second);
    const TEpubPages pages(first);
    const TEpubPages other(second);
    const QUrl url = pages.UrlOf(1, QStringLiteral("volpe"));
    EXPECT_EQ(url.scheme(), QStringLiteral("epub"));
    EXPECT_EQ(url.fragment(), QStringLiteral("volpe"));
    EXPECT_EQ(pages.ChapterOf(url), 1);
    // The address mirrors the folders of the archive, so a plain relative link resolves as it
    // would on disk: from c-mezzo.xhtml, "a-fine.xhtml" is its neighbour, chapter 2.
    EXPECT_EQ(pages.ChapterOf(url.resolved(QUrl(QStringLiteral("a-fine.xhtml")))), 2);
    EXPECT_EQ(pages.Decide(url).Action, CourseLinks::TAction::Navigate);
    // The fragment names a place within a page and not a page, so it is taken off before reading.
    ASSERT_TRUE(pages.Read(url.adjusted(QUrl::RemoveFragment)));
    EXPECT_TRUE(pages.Read(url.adjusted(QUrl::RemoveFragment))->contains("La volpe dorme"));

    // Another book's address, and one this book has no page for.
    EXPECT_EQ(pages.ChapterOf(other.UrlOf(1)), -1);
    EXPECT_FALSE(pages.Read(other.UrlOf(1)));
    EXPECT_EQ(pages.Decide(other.UrlOf(1)).Action, CourseLinks::TAction::Refuse);
    // The address belongs to this book but to no page of it. Unlike a link to another chapter it
    // is refused, with a message that names the path inside the archive.
    const CourseLinks::TDecision missing = pages.Decide(url.resolved(QUrl(QStringLiteral("manca.xhtml"))));
    EXPECT_EQ(missing.Action, CourseLinks::TAction::Refuse);
    EXPECT_EQ(missing.Message, QString::fromUtf8("La pagina \"OEBPS/text/manca.xhtml\" non si trova nel libro."));
    // Climbing in an address stays at the book's root.
    EXPECT_FALSE(pages.Read(url.resolved(QUrl(QStringLiteral("../../../../etc/passwd")))));
}

} // namespace
