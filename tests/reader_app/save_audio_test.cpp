// "Salva come audio…" in the window menu: the page, the selection or a PDF
// or EPUB book (one MP3 per chapter, tagged) rendered by the real quelvox tool into
// the folder the student picked, with a progress bar; Esc cancels it and
// leaves no unfinished file.
#include "EpubFiles.h"
#include "OutlinedPdf.h"
#include "PagedDocument.h"
#include "SaveAsAudio.h"
#include "TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

using namespace readertest;

namespace {

// Files of a folder, the hidden ones (unfinished renderings) too.
QStringList FilesIn(const QString &Folder)
{
    // Sorted by name, so a test can compare the whole list with the names it expects, which also
    // shows that nothing else is in the folder.
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Asks soxi for the comments of the file, printed as Name=value lines. The tests compare the start
// of that text, or expect it to be empty when the file carries no tag.
QString Tags(const QString &File)
{
    QProcess soxi;
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-a"), File});
    // -1 waits without a time limit, so the output is read only once the process has ended and is
    // complete.
    soxi.waitForFinished(-1);
    return QString::fromUtf8(soxi.readAllStandardOutput());
}

// With -t mpg123 decodes the whole file without playing it, so no sound device is needed.
// QProcess::execute gives a negative number when the program cannot start or crashes, which counts
// as not decoded too.
bool Decodes(const QString &File)
{
    return QProcess::execute(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-t"), File}) == 0;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller opens the book. Binary mode keeps them as they are.
void WriteBytes(const QString &Path, const std::string &Bytes)
{
    std::ofstream(Path.toStdString(), std::ios::binary) << Bytes;
}

// The window on the course, its audio choices answered by the test.
struct TSaving {
    // Order matters: the lambdas given to T use Out, Offered and Chosen, so these are declared
    // before it. They are built first and destroyed after the window that may still call the
    // lambdas.
    TSpeechRoot Root{true};
    QTemporaryDir Out;
    std::vector<TAudioPart> Offered;
    // Read when the window asks, not when it is built, so a test may change it between two saves.
    TAudioPart Chosen = TAudioPart::Page;
    TFormUnderTest T{Fixture(QStringLiteral("course")), [this](TReaderSettings &S) {
                         // Answers at once in place of a dialog and keeps the parts offered. Each
                         // question overwrites Offered, so it tells only about the latest save.
                         S.ChooseAudioPart = [this](const std::vector<TAudioPart> &Parts) {
                             Offered = Parts;
                             return std::optional<TAudioPart>(Chosen);
                         };
                         S.ChooseAudioFolder = [this](const QString &) { return Out.path(); };
                     }};

    TSaving() { T.Form->SaveAsAudio()->SetTool(QStringLiteral(QUELVOX_TOOL)); }

    // Chooses the entry of the window menu, as the student does.
    QAction *Entry() const
    {
        // Found by its visible text, so the match includes the single ellipsis character; null
        // when no entry has that text.
        for (QAction *action : T.Form->SystemMenu->actions()) {
            if (action->text() == QString::fromUtf8("Salva come audio…"))
                return action;
        }
        return nullptr;
    }

    // Saves and waits for the end; the answer is whether all was written.
    std::optional<bool> Save()
    {
        // The spy is there before the entry is triggered, so an early Finished is not missed. It
        // is new for each call, so a second save never reads the result of the first.
        QSignalSpy finished(T.Form->SaveAsAudio(), &TSaveAsAudio::Finished);
        Entry()->trigger();
        // No end in time gives nullopt, kept apart from a save that ended with false; comparing
        // with optional(true) fails on both.
        if (!RunUntil([&] { return !finished.isEmpty(); }))
            return std::nullopt;
        return finished.first().first().toBool();
    }
};

struct TPageCase {
    const char *Name;
    bool Select;
    const char *File;
};

// Found by GoogleTest through the argument's namespace, so a failing case shows its name rather
// than its raw bytes.
void PrintTo(const TPageCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class SaveAsAudioPageTest : public ::testing::TestWithParam<TPageCase> {};

TEST_P(SaveAsAudioPageTest, GivesOneMp3InTheFolder)
{
    const TPageCase &c = GetParam();
    TSaving s;
    ASSERT_TRUE(s.T.WaitForDocument());
    ASSERT_NE(s.Entry(), nullptr);
    // Selected before the entry is triggered, because the selection must already exist when the
    // parts to offer are put together.
    if (c.Select)
        s.T.Form->Document()->SetSelection(0, 20, false);
    s.Chosen = c.Select ? TAudioPart::Selection : TAudioPart::Page;
    ASSERT_EQ(s.Save(), std::optional<bool>(true)) << s.T.Errors.join(u'\n').toStdString();
    EXPECT_EQ(FilesIn(s.Out.path()), QStringList{QString::fromUtf8(c.File)});
    EXPECT_TRUE(Decodes(s.Out.filePath(QString::fromUtf8(c.File))));
    // A page or a selection is no chapter: no tag.
    EXPECT_EQ(Tags(s.Out.filePath(QString::fromUtf8(c.File))), QString());
    if (c.Select) {
        EXPECT_EQ(s.Offered, (std::vector<TAudioPart>{TAudioPart::Page, TAudioPart::Selection}));
    }
    // After a success the dialog stays open with the closing message, whereas a cancelled save
    // hides it.
    QProgressDialog *progress = s.T.Form->SaveAsAudio()->Progress();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->value(), 100);
    EXPECT_TRUE(progress->labelText().startsWith(QString::fromUtf8("Audio salvato nella cartella")));
    EXPECT_TRUE(s.T.Errors.isEmpty()) << s.T.Errors.join(u'\n').toStdString();

    // Again: the file is there, and the student is asked before it is replaced ("no" here).
    s.Entry()->trigger();
    // Checked with no turn of the event loop in between: the "no" is dealt with inside trigger()
    // and no rendering starts. The single question below also proves that the first save asked
    // nothing.
    EXPECT_FALSE(s.T.Form->SaveAsAudio()->Running());
    ASSERT_EQ(s.T.Questions.size(), 1);
    EXPECT_TRUE(s.T.Questions[0].contains(QString::fromUtf8(c.File)));
}

INSTANTIATE_TEST_SUITE_P(Parts, SaveAsAudioPageTest,
                         ::testing::Values(TPageCase{"ThePage", false, "index.mp3"},
                                           TPageCase{"TheSelection", true, "index-selezione.mp3"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(SaveAsAudio, APdfBookGivesOneTaggedMp3PerChapter)
{
    TSaving s;
    ASSERT_TRUE(s.T.WaitForDocument());
    QTemporaryDir in;
    const QString book = in.filePath(QStringLiteral("libro.pdf"));
    // Two pages of one line each, and an outline whose page numbers count from 1. Each outline
    // entry becomes a chapter: "Secondo capitolo", on page 2, gives libro-02.mp3 with track 2/2.
    WriteBytes(book, orve::testing::OutlinedPdf({{"Il gatto dorme."}, {"Il cane corre."}},
                                                {{"Primo capitolo", 1}, {"Secondo capitolo", 2}}));
    ASSERT_TRUE(s.T.Form->OpenBook(book));
    // OpenBook returning true is not yet a document to save, so the test waits until there is one.
    ASSERT_TRUE(RunUntil([&] { return s.T.Form->BookDocument() != nullptr; }));
    s.Chosen = TAudioPart::Book;
    ASSERT_EQ(s.Save(), std::optional<bool>(true)) << s.T.Errors.join(u'\n').toStdString();
    EXPECT_EQ(s.Offered, (std::vector<TAudioPart>{TAudioPart::Page, TAudioPart::Book}));
    EXPECT_EQ(FilesIn(s.Out.path()), (QStringList{QStringLiteral("libro-01.mp3"), QStringLiteral("libro-02.mp3")}));
    EXPECT_TRUE(Tags(s.Out.filePath(QStringLiteral("libro-01.mp3")))
                    .startsWith(QStringLiteral("Title=Primo capitolo\nAlbum=libro\nTracknumber=1/2")));
    EXPECT_TRUE(Tags(s.Out.filePath(QStringLiteral("libro-02.mp3")))
                    .startsWith(QStringLiteral("Title=Secondo capitolo\nAlbum=libro\nTracknumber=2/2")));

    // The page on screen of the book, on its own.
    s.Chosen = TAudioPart::Page;
    ASSERT_EQ(s.Save(), std::optional<bool>(true)) << s.T.Errors.join(u'\n').toStdString();
    // Only contained, not equal: the two chapter files of the first save are still in the folder.
    EXPECT_TRUE(FilesIn(s.Out.path()).contains(QStringLiteral("libro-pagina-1.mp3")));
    EXPECT_TRUE(s.T.Errors.isEmpty()) << s.T.Errors.join(u'\n').toStdString();
}

TEST(SaveAsAudio, AnEpubBookGivesOneMp3PerChapterInReadingOrder)
{
    TSaving s;
    ASSERT_TRUE(s.T.WaitForDocument());
    QTemporaryDir in;
    const QString book = in.filePath(QStringLiteral("storie.epub"));
    WriteBytes(book, orve::testing::EpubArchive(orve::testing::ThreeChapters()).toStdString());
    ASSERT_TRUE(s.T.Form->OpenEpub(book));
    ASSERT_TRUE(s.T.WaitForDocument());
    s.Chosen = TAudioPart::Book;
    ASSERT_EQ(s.Save(), std::optional<bool>(true)) << s.T.Errors.join(u'\n').toStdString();
    EXPECT_EQ(s.Offered, (std::vector<TAudioPart>{TAudioPart::Page, TAudioPart::Book}));
    // The number in each name is the chapter's place in the book, the same one the tag gives as
    // 1/3.
    EXPECT_EQ(FilesIn(s.Out.path()), (QStringList{QStringLiteral("storie-01.mp3"), QStringLiteral("storie-02.mp3"),
                                                  QStringLiteral("storie-03.mp3")}));
    EXPECT_TRUE(Tags(s.Out.filePath(QStringLiteral("storie-01.mp3")))
                    .startsWith(QStringLiteral("Title=L'inizio\nAlbum=storie\nTracknumber=1/3")));
    // The chapter shown, on its own.
    s.Chosen = TAudioPart::Page;
    ASSERT_EQ(s.Save(), std::optional<bool>(true)) << s.T.Errors.join(u'\n').toStdString();
    EXPECT_TRUE(FilesIn(s.Out.path()).contains(QStringLiteral("storie-capitolo-1.mp3")));
}

TEST(SaveAsAudio, EscCancelsAndLeavesNoUnfinishedFileWhileTheWindowAnswers)
{
    TSaving s;
    ASSERT_TRUE(s.T.WaitForDocument());
    QTemporaryDir in;
    const QString book = in.filePath(QStringLiteral("lungo.pdf"));
    std::vector<std::vector<std::string>> pages;
    // Twelve pages of thirty lines give enough speech for the rendering to be still going when Esc
    // arrives. The outline splits them at page 7, so each chapter has six pages.
    for (int p = 0; p < 12; ++p) {
        std::vector<std::string> lines;
        for (int l = 0; l < 30; ++l)
            lines.push_back("Riga " + std::to_string(l) + " della pagina " + std::to_string(p) + " di un libro lungo.");
        pages.push_back(lines);
    }
    WriteBytes(book, orve::testing::OutlinedPdf(pages, {{"Uno", 1}, {"Due", 7}}));
    ASSERT_TRUE(s.T.Form->OpenBook(book));
    ASSERT_TRUE(RunUntil([&] { return s.T.Form->BookDocument() != nullptr; }));
    s.Chosen = TAudioPart::Book;
    // Save() would wait for the end, so the entry is triggered directly here and the spy is kept
    // for the result of the cancelling.
    QSignalSpy finished(s.T.Form->SaveAsAudio(), &TSaveAsAudio::Finished);
    s.Entry()->trigger();
    // Both chapters are being written (their temporary files are there).
    ASSERT_TRUE(RunUntil([&] { return FilesIn(s.Out.path()).size() == 2; }));
    ASSERT_TRUE(s.T.Form->SaveAsAudio()->Running());
    // The window answers meanwhile: its menu opens.
    s.T.Form->SystemMenu->popup(QPoint(0, 0));
    EXPECT_TRUE(RunUntil([&] { return s.T.Form->SystemMenu->isVisible(); }));
    s.T.Form->SystemMenu->hide();
    QProgressDialog *progress = s.T.Form->SaveAsAudio()->Progress();
    ASSERT_TRUE(progress->isVisible());
    QTest::keyClick(progress, Qt::Key_Escape);
    // The folder is looked at only after Finished, by which time the temporary files must be gone.
    ASSERT_TRUE(RunUntil([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(FilesIn(s.Out.path()), QStringList());
    // Cancelled is no failure to report.
    EXPECT_TRUE(s.T.Errors.isEmpty()) << s.T.Errors.join(u'\n').toStdString();
}

} // namespace
