// Page changes: the page-loaded step, the voice stopped on leaving a page,
// and course links that open documents of the data folder.
#include "TestSupport.h"

#include "CourseFiles.h"
#include "OwnText.h"

#include "RowNames.h"
#include "quelvox.h"

#include <QDesktopServices>
#include <QImage>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>

using namespace readertest;
using platform::shell::ExtractDocumentName;
using platform::shell::UrlText;

namespace {

struct TLinkCase {
    const char *Label;
    const char *Url;
    const char *Name;
};
using orve::testing::PrintTo;

class DocumentNameTest : public ::testing::TestWithParam<TLinkCase> {};

TEST_P(DocumentNameTest, TakesTheNameBetweenTheSecondHashAndTheAt)
{
    EXPECT_EQ(ExtractDocumentName(QString::fromUtf8(GetParam().Url)), QString::fromUtf8(GetParam().Name));
}

INSTANTIATE_TEST_SUITE_P(Urls, DocumentNameTest,
                         ::testing::Values(TLinkCase{"two_hashes", "file:///c/index.htm#doc#scheda.txt@resto",
                                                     "scheda.txt"},
                                           TLinkCase{"one_hash", "file:///c/index.htm#scheda.txt@", "scheda.txt"},
                                           TLinkCase{"place_only", "file:///c/index.htm#fine", ""},
                                           TLinkCase{"no_hash", "file:///c/index.htm", ""},
                                           TLinkCase{"at_before_hash", "index.htm#a@b#c", ""},
                                           TLinkCase{"nothing_between", "index.htm#x#@", ""},
                                           TLinkCase{"hash_in_name", "index.htm#a#b#c@", "b#c"},
                                           TLinkCase{"first_at_counts", "index.htm#a#b@c@", "b"}),
                         orve::testing::RowName);

TEST(UrlText, DecodesTheFragmentForTheLinkRule)
{
    const QUrl page = QUrl::fromLocalFile(QStringLiteral("/corso/index.htm"));
    EXPECT_EQ(ExtractDocumentName(UrlText(page.resolved(QUrl(QStringLiteral("#d#Scheda%20%C3%A8.txt@"))))),
              QString::fromUtf8("Scheda è.txt"));
    EXPECT_EQ(ExtractDocumentName(UrlText(page.resolved(QUrl(QStringLiteral("#d#%2e%2e/x@"))))),
              QStringLiteral("../x"));
    EXPECT_EQ(UrlText(page), QStringLiteral("file:///corso/index.htm"));
}

// A copy of the test course, so that links can be added to it.
class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Course = FFolder.path() + QStringLiteral("/course/");
        CopyTree(Fixture(QStringLiteral("course")), Course);
        QFile::link(Course + QStringLiteral("index.htm"), Course + QStringLiteral("DATI/fuori.htm"));
        WriteFile(Course + QStringLiteral("DATI/note..txt"), "note\n");
        WriteFile(Course + QStringLiteral("materiali/Dispensa.pdf"), "%PDF-1.4\n");
        WriteFile(FFolder.path() + QStringLiteral("/altrove.pdf"), "%PDF-1.4\n");
    }
    QString Data(const QString &Name) const
    {
        return QFileInfo(Course + QStringLiteral("DATI/") + Name).canonicalFilePath();
    }

    QTemporaryDir FFolder;
    QString Course;
};

struct TOpenCase {
    const char *Label;
    const char *Href;
    const char *Opened;  // below DATI, nullptr: nothing opened
    const char *Message; // part of the message shown, nullptr: none
};

// Every navigation, links to a place in the page included, goes through
// before-navigate: play goes off, and a link of the document form opens the
// document when it lies in the data folder, found without regard to letter
// case; a document that is not opened is explained; then the page-loaded
// step.
TEST_F(NavigationTest, CourseLinksOpenDataDocumentsOnly)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Course);
    TReaderWindow &form = *t.Form;
    ASSERT_TRUE(t.WaitForDocument());

    const TOpenCase rows[] = {
        {"two_hashes", "#doc#scheda.txt@", "scheda.txt", nullptr},
        {"one_hash", "#scheda.txt@", "scheda.txt", nullptr},
        {"subfolder", "#x#sub/annidato.txt@fine", "sub/annidato.txt", nullptr},
        {"other_case", "#x#SUB\\Annidato.TXT@", "sub/annidato.txt", nullptr},
        {"dots_in_name", "#x#note..txt@", "note..txt", nullptr},
        {"place_in_page", "#fine", nullptr, nullptr},
        {"plain_page", "pagina2.htm", nullptr, nullptr},
        // An empty name is what a link to a place in the page has too: no message.
        {"empty_name", "#x#@", nullptr, nullptr},
        {"absolute", "#x#/etc/passwd@", nullptr, "non fa parte dei documenti del corso"},
        {"parent", "#x#../LANGUAGE.INI@", nullptr, "non fa parte dei documenti del corso"},
        {"escapes_are_text", "#x#%2e%2e/LANGUAGE.INI@", nullptr, "non si trova nella cartella DATI"},
        {"link_out_of_data", "#x#fuori.htm@", nullptr, "non fa parte dei documenti del corso"},
        {"missing", "#x#manca.txt@", nullptr, "\"manca.txt\" non si trova nella cartella DATI"},
        {"folder", "#x#sub@", nullptr, "è una cartella"},
    };
    for (const TOpenCase &row : rows) {
        SCOPED_TRACE(row.Label);
        t.Opener->Opened.clear();
        t.Errors.clear();
        form.Browser->Navigate(QString::fromUtf8(row.Href));
        EXPECT_FALSE(form.ButtonPlay->isEnabled());
        if (row.Opened)
            EXPECT_EQ(t.Opener->Opened, QStringList{Data(QString::fromUtf8(row.Opened))});
        else
            EXPECT_TRUE(t.Opener->Opened.isEmpty()) << t.Opener->Opened.join(u' ').toStdString();
        if (row.Message) {
            ASSERT_EQ(t.Errors.size(), 1);
            EXPECT_TRUE(t.Errors.first().contains(QString::fromUtf8(row.Message))) << t.Errors.first().toStdString();
        } else {
            EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
        }
        ASSERT_TRUE(t.WaitForDocument());
        EXPECT_TRUE(form.ButtonPlay->isEnabled());
        EXPECT_EQ(form.Engine().Position(), 0);
        if (QLatin1String(row.Href) == QLatin1String("pagina2.htm")) {
            EXPECT_EQ(form.Document()->Title(), QStringLiteral("Seconda pagina"));
            form.Browser->Navigate(QStringLiteral("index.htm"));
            ASSERT_TRUE(t.WaitForDocument());
        }
        EXPECT_EQ(form.Document()->Title(), QStringLiteral("Prima pagina"));
    }
}

// Records the web and mail addresses handed to the desktop.
class TRecordingLinkOpener : public CourseLinks::ILinkOpener {
public:
    bool OpenLink(const QUrl &Url) override
    {
        Opened << Url;
        return true;
    }
    QList<QUrl> Opened;
};

struct TOutsideCase {
    const char *Label;
    const char *Href;
    const char *Link;     // address handed to the desktop's handler
    const char *Document; // below the course, handed to the desktop's program
    const char *Message;  // part of the message shown
};

// Links the browser cannot show never leave the page: web and mail
// addresses go to the desktop's handler, a file of the course to the
// desktop's program, anything else gets a message. The page, its document,
// play and the reading stay as they were; no page load follows.
TEST_F(NavigationTest, LinksTheBrowserCannotShowKeepThePage)
{
    TSpeechRoot root(false);
    auto links = std::make_shared<TRecordingLinkOpener>();
    TFormUnderTest t(Course, [&](TReaderSettings &Settings) { Settings.LinkOpener = links; });
    TReaderWindow &form = *t.Form;
    ASSERT_TRUE(t.WaitForDocument());
    const auto page = form.Document();

    const TOutsideCase rows[] = {
        {"web", "https://www.example.org/storia?p=1#inizio", "https://www.example.org/storia?p=1#inizio", nullptr,
         nullptr},
        {"mail", "mailto:insegnante@example.org", "mailto:insegnante@example.org", nullptr, nullptr},
        {"document_in_course", "materiali/Dispensa.pdf", nullptr, "materiali/Dispensa.pdf", nullptr},
        {"document_other_case", "MATERIALI/dispensa.PDF", nullptr, "materiali/Dispensa.pdf", nullptr},
        {"data_file_plain_link", "skins/rotto.qss", nullptr, "skins/rotto.qss", nullptr},
        {"missing_page", "manca.htm", nullptr, nullptr, "La pagina \"manca.htm\" non si trova nel corso."},
        {"outside_course", "../altrove.pdf", nullptr, nullptr, "non fa parte del corso"},
        {"folder", "materiali", nullptr, nullptr, "non è una pagina né un documento"},
        {"script", "javascript:alert(1)", nullptr, nullptr, "non sa aprire il collegamento"},
    };
    for (const TOutsideCase &row : rows) {
        SCOPED_TRACE(row.Label);
        links->Opened.clear();
        t.Opener->Opened.clear();
        t.Errors.clear();
        form.Browser->Navigate(QString::fromUtf8(row.Href));
        EXPECT_EQ(links->Opened, row.Link ? QList<QUrl>{QUrl(QString::fromUtf8(row.Link))} : QList<QUrl>{});
        EXPECT_EQ(t.Opener->Opened,
                  row.Document ? QStringList{QFileInfo(Course + QString::fromUtf8(row.Document)).canonicalFilePath()}
                               : QStringList{});
        if (row.Message) {
            ASSERT_EQ(t.Errors.size(), 1);
            EXPECT_TRUE(t.Errors.first().contains(QString::fromUtf8(row.Message))) << t.Errors.first().toStdString();
        } else {
            EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
        }
        EXPECT_TRUE(form.ButtonPlay->isEnabled());
        EXPECT_FALSE(form.TakePageTimer->isActive()) << "no page load follows";
        EXPECT_EQ(form.Document(), page);
        EXPECT_EQ(form.Browser->document(), &page->TextDocument());
    }
}

// A folder of the student's own beside the course: a page with pages, a
// text, a picture and a document in its folder and below, and files outside.
class OwnFileLinksTest : public NavigationTest {
protected:
    void SetUp() override
    {
        NavigationTest::SetUp();
        Own = FFolder.path() + QStringLiteral("/compiti/");
        const auto page = [](const char *Title) {
            return QByteArray("<html><head><title>") + Title + "</title></head><body><p>" + Title +
                   "</p></body></html>";
        };
        WriteFile(Own + QStringLiteral("mia.htm"), page("Mia"));
        WriteFile(Own + QStringLiteral("altra.htm"), page("Altra"));
        WriteFile(Own + QStringLiteral("sotto/Capitolo.htm"), page("Capitolo"));
        WriteFile(Own + QStringLiteral("note.txt"), "Appunti miei.\n");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(Own + QStringLiteral("foto.png")));
        WriteFile(Own + QStringLiteral("scheda.pdf"), "%PDF-1.4\n");
        QDir().mkpath(Own + QStringLiteral("cartella"));
        WriteFile(FFolder.path() + QStringLiteral("/fuori/esterna.htm"), page("Esterna"));
        WriteFile(FFolder.path() + QStringLiteral("/fuori/lontano.pdf"), "%PDF-1.4\n");
        QFile::link(FFolder.path() + QStringLiteral("/fuori/esterna.htm"), Own + QStringLiteral("scorciatoia.htm"));
    }
    QString Own;
};

struct TOwnLinkCase {
    const char *Label;
    const char *Href;     // from mia.htm
    const char *Shown;    // the file shown then, below the own folder
    const char *Document; // below the own folder, handed to the desktop's program
    const char *Message;  // part of the message shown
};

// An own page's links do inside its folder what a course's do inside the
// course, and reach nothing outside it; the messages speak of the folder,
// never of a course.
TEST_F(OwnFileLinksTest, ReachTheirOwnFolderAndBelowOnly)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Course);
    TReaderWindow &form = *t.Form;
    ASSERT_TRUE(t.WaitForDocument());
    const QString mine = Own + QStringLiteral("mia.htm");
    ASSERT_TRUE(form.OwnTexts()->OpenFile(mine));
    ASSERT_TRUE(t.WaitForDocument());

    const TOwnLinkCase rows[] = {
        {"page_beside", "altra.htm", "altra.htm", nullptr, nullptr},
        {"page_below", "sotto/Capitolo.htm", "sotto/Capitolo.htm", nullptr, nullptr},
        {"page_other_case", "SOTTO/capitolo.HTM", "sotto/Capitolo.htm", nullptr, nullptr},
        {"text", "note.txt", "note.txt", nullptr, nullptr},
        {"picture", "foto.png", "foto.png", nullptr, nullptr},
        {"document", "scheda.pdf", nullptr, "scheda.pdf", nullptr},
        {"missing_page", "manca.htm", nullptr, nullptr,
         "La pagina \"manca.htm\" non si trova nella cartella \"compiti\"."},
        {"page_outside", "../fuori/esterna.htm", nullptr, nullptr,
         "\"esterna.htm\" è fuori dalla cartella \"compiti\""},
        {"document_outside", "../fuori/lontano.pdf", nullptr, nullptr,
         "\"lontano.pdf\" è fuori dalla cartella \"compiti\""},
        {"missing_outside", "../fuori/manca.htm", nullptr, nullptr, "è fuori dalla cartella \"compiti\""},
        {"link_leading_out", "scorciatoia.htm", nullptr, nullptr, "è fuori dalla cartella \"compiti\""},
        {"course_page", "../course/index.htm", nullptr, nullptr, "è fuori dalla cartella \"compiti\""},
        {"folder", "cartella", nullptr, nullptr, "\"cartella\" è una cartella"},
    };
    for (const TOwnLinkCase &row : rows) {
        SCOPED_TRACE(row.Label);
        t.Opener->Opened.clear();
        t.Errors.clear();
        form.Browser->Navigate(QString::fromUtf8(row.Href));
        EXPECT_EQ(t.Opener->Opened,
                  row.Document ? QStringList{QFileInfo(Own + QString::fromUtf8(row.Document)).canonicalFilePath()}
                               : QStringList{});
        if (row.Message) {
            ASSERT_EQ(t.Errors.size(), 1);
            EXPECT_TRUE(t.Errors.first().contains(QString::fromUtf8(row.Message))) << t.Errors.first().toStdString();
            EXPECT_FALSE(t.Errors.first().contains(QStringLiteral("corso"))) << t.Errors.first().toStdString();
        } else {
            EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
        }
        if (!row.Shown) {
            EXPECT_FALSE(form.TakePageTimer->isActive()) << "no page load follows";
            EXPECT_EQ(form.Browser->LocationURL().toLocalFile(), mine);
            continue;
        }
        ASSERT_TRUE(t.WaitForDocument());
        EXPECT_EQ(CourseFiles::FindPath(form.Browser->LocationURL().toLocalFile()), Own + QString::fromUtf8(row.Shown));
        // A page reached from an own page reaches as far: back to where it came from.
        form.Browser->Navigate(
            QFileInfo(form.Browser->LocationURL().toLocalFile()).absoluteDir().relativeFilePath(mine));
        ASSERT_TRUE(t.WaitForDocument());
        EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
        EXPECT_EQ(form.Browser->LocationURL().toLocalFile(), mine);
    }
}

// What the student chooses, and the way back, are no links: a file of
// another folder opens from an own page, and the history returns to the
// course. A course page's links that leave the course work as before.
TEST_F(OwnFileLinksTest, ChosenFilesAndTheHistoryAreNoLinks)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Course);
    TReaderWindow &form = *t.Form;
    ASSERT_TRUE(t.WaitForDocument());
    form.Browser->Navigate(QStringLiteral("../fuori/esterna.htm"));
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(form.Document()->Title(), QStringLiteral("Esterna"));
    form.Browser->Navigate(QStringLiteral("../course/pagina2.htm"));
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(form.Document()->Title(), QStringLiteral("Seconda pagina"));

    ASSERT_TRUE(form.OwnTexts()->OpenFile(Own + QStringLiteral("mia.htm")));
    ASSERT_TRUE(t.WaitForDocument());
    ASSERT_TRUE(form.OwnTexts()->OpenFile(FFolder.path() + QStringLiteral("/fuori/esterna.htm")));
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(form.Document()->Title(), QStringLiteral("Esterna"));
    form.GoInHistory(-1);
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(form.Document()->Title(), QStringLiteral("Mia"));
    form.GoInHistory(-1);
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(form.Document()->Title(), QStringLiteral("Seconda pagina"));
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

// A page link written in another case than the file's finds the page.
TEST_F(NavigationTest, PagesAreFoundWithoutRegardToCase)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Course);
    ASSERT_TRUE(t.WaitForDocument());
    t.Form->Browser->Navigate(QStringLiteral("PAGINA2.HTM"));
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(t.Form->Document()->Title(), QStringLiteral("Seconda pagina"));
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

// What a student does: click the links on the page.
TEST_F(NavigationTest, ClickedLinksAreFollowed)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Course);
    TReaderWindow &form = *t.Form;
    form.show();
    ASSERT_TRUE(t.WaitForDocument());

    const auto click = [&form](const QString &Text) {
        const QTextCursor found = form.Browser->document()->find(Text);
        ASSERT_FALSE(found.isNull()) << Text.toStdString();
        QTextCursor middle(found);
        middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        form.Browser->setTextCursor(middle);
        form.Browser->ensureCursorVisible();
        const QPoint at = form.Browser->cursorRect(middle).center();
        QTest::mouseClick(form.Browser->viewport(), Qt::LeftButton, {}, at);
    };

    click(QStringLiteral("Scheda breve"));
    EXPECT_EQ(t.Opener->Opened, QStringList{Data(QStringLiteral("scheda.txt"))});
    ASSERT_TRUE(t.WaitForDocument());
    click(QStringLiteral("Seconda pagina"));
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(form.Document()->Title(), QStringLiteral("Seconda pagina"));
}

// Receives the file URLs that the real desktop opener hands to Qt.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public Q_SLOTS:
    void Open(const QUrl &Url) { Urls << Url; }
};

TEST_F(NavigationTest, DesktopOpenerReceivesAFileUrl)
{
    TSpeechRoot root(false);
    TUrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "Open");
    TFormUnderTest t(Course, [](TReaderSettings &Settings) { Settings.Opener = nullptr; });
    ASSERT_TRUE(t.WaitForDocument());
    t.Form->Browser->Navigate(QStringLiteral("#doc#scheda.txt@"));
    t.Form->Browser->Navigate(QStringLiteral("#doc#../index.htm@"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(recorder.Urls, QList<QUrl>{QUrl::fromLocalFile(Data(QStringLiteral("scheda.txt")))});
}

// The desktop's handler for web and mail addresses, reached through Qt's own
// opener (the handlers here stand in for the user's browser and mail program).
TEST_F(NavigationTest, DesktopHandlerReceivesWebAndMailAddresses)
{
    TSpeechRoot root(false);
    TUrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "Open");
    TFormUnderTest t(Course, [](TReaderSettings &Settings) { Settings.LinkOpener = nullptr; });
    ASSERT_TRUE(t.WaitForDocument());
    t.Form->Browser->Navigate(QStringLiteral("https://www.example.org/"));
    t.Form->Browser->Navigate(QStringLiteral("mailto:insegnante@example.org"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    EXPECT_EQ(recorder.Urls, (QList<QUrl>{QUrl(QStringLiteral("https://www.example.org/")),
                                          QUrl(QStringLiteral("mailto:insegnante@example.org"))}));
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

// The two completion events start the page-loaded timer once: the second
// does not restart it.
TEST_F(NavigationTest, SecondCompletionDoesNotRestartTheTimer)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Course);
    TReaderWindow &form = *t.Form;
    ASSERT_TRUE(t.WaitForDocument());
    ASSERT_FALSE(form.TakePageTimer->isActive());
    form.OnNavigateComplete(QUrl());
    ASSERT_TRUE(form.TakePageTimer->isActive());
    const int id = form.TakePageTimer->timerId();
    form.OnDocumentComplete(QUrl());
    EXPECT_EQ(form.TakePageTimer->timerId(), id);
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_FALSE(form.TakePageTimer->isActive());
}

// Leaving a page while the voice talks stops it and forgets the place; a
// paused reading stays paused and resumes at the new page's start.
TEST_F(NavigationTest, LeavingAPageStopsTheVoice)
{
    TSpeechRoot root(true);
    TFormUnderTest t(Course);
    TReaderWindow &form = *t.Form;
    ASSERT_TRUE(form.EngineCreated());
    ASSERT_TRUE(t.WaitForDocument());

    form.ButtonPlay->click();
    ASSERT_TRUE(RunUntil([] { return QV_IsTalking() != 0; }));
    form.Browser->Navigate(QStringLiteral("pagina2.htm"));
    EXPECT_FALSE(QV_IsTalking());
    EXPECT_FALSE(form.Engine().Reading());
    EXPECT_EQ(form.Engine().Position(), 0);
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_TRUE(form.ButtonPlay->isEnabled());

    form.ButtonPlay->click();
    ASSERT_TRUE(RunUntil([&form] { return QV_IsTalking() != 0 && form.Engine().Position() > 0; }));
    form.ButtonPause->click();
    ASSERT_TRUE(form.Engine().Paused());
    form.Browser->Navigate(QStringLiteral("index.htm"));
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_TRUE(form.Engine().Paused());
    EXPECT_EQ(form.Engine().Position(), 0);

    form.ButtonPause->click(); // resume: from the start of the new page
    EXPECT_TRUE(RunUntil([&form] { return form.Engine().HandedText().startsWith(QStringLiteral("Prima pagina")); }))
        << form.Engine().HandedText().toStdString();
    form.ButtonStop->click();
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

} // namespace

#include "navigation_test.moc"
