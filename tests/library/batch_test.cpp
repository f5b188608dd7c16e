// quelvox renders many files at once into a folder: texts, pages, PDFs (a
// book with an outline, one file per chapter) and EPUB books (a file per
// chapter of the spine), each output the bytes of
// a single rendering of the same file; the chapters' MP3 tags as a real
// reader (soxi) reads them; a file that cannot be read reported while the
// others are rendered; the whole batch cancelled by a signal.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DocumentSections.h"
#include "EpubFiles.h"
#include "GuiTestEnvironment.h"
#include "LibraryTestSupport.h"
#include "OutlinedPdf.h"
#include "PdfPages.h"

namespace quelvox::testing {
namespace {

// The initialiser of a namespace-scope variable runs before main, so the environment is registered
// before googletest starts any test. Googletest owns the object from then on, so it must not be
// deleted here.
const auto *const Gui = ::testing::AddGlobalTestEnvironment(new orve::testing::TGuiEnvironment);

using orve::testing::OutlinedPdf;

// The copy goes by the array's size, so the zero bytes of an archive survive; going through a C
// string would cut it at the first one.
std::string Bytes(const QByteArray &Data)
{
    return Data.toStdString();
}

// Puts the byte order mark FF FE first and then each unit with its low byte ahead: é, U+00E9,
// becomes E9 00.
std::string Utf16Le(const std::u16string &Text)
{
    std::string out = "\xFF\xFE";
    for (const char16_t c : Text)
        out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
}

// A PDF of one page by Qt's own writer, with no outline.
void WritePlainPdf(const std::string &Path, const QString &Line)
{
    orve::testing::TPdfPages pages(QString::fromStdString(Path), 14);
    pages.Painter.drawText(QPointF(72, 100), Line);
}

// A book of four pages: a cover, then two chapters, the first over two pages.
std::string Book()
{
    // Outline pages count from 1. Page 1 lies before the first entry and becomes an untitled
    // section, so the book has three sections: page 1, pages 2 and 3, and page 4. The tests below
    // rely on that count and on the order.
    return OutlinedPdf({{"Copertina del libro."},
                        {"Capitolo primo", "Il gatto dorme sul divano."},
                        {"Ancora il primo capitolo."},
                        {"Capitolo secondo", "Il cane corre nel prato."}},
                       {{"Primo capitolo", 2}, {"Secondo capitolo", 4}});
}

// Names that begin with a dot, in no fixed order. The cancel test counts them to tell how many
// outputs are still being written.
std::vector<std::string> HiddenFiles(const std::string &Folder)
{
    std::vector<std::string> hidden;
    for (const auto &entry : std::filesystem::directory_iterator(Folder)) {
        if (entry.path().filename().string()[0] == '.')
            hidden.push_back(entry.path().filename().string());
    }
    return hidden;
}

// Sorted because a directory iterator promises no order. Hidden names are listed too, so comparing
// the result with a list of finished files also fails on a leftover partial one.
std::vector<std::string> Files(const std::string &Folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(Folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- documents cut into sections ----

struct TSectionsCase {
    // Becomes the suffix of the test's name, so within a suite it has to be unique and hold
    // nothing but letters, digits and underscores.
    const char *Name;
    std::string Bytes;
    const char *FileName;
    tool::TDocumentProblem Problem;
    bool Chapters;
    // The word must occur in its own section and in no other, since the test checks both. The list
    // is empty for a document that yields a problem.
    std::vector<std::pair<std::string, std::string>> Sections; // title, a word its text holds
};

// Googletest finds this overload by argument lookup and prints the case's name in its messages
// instead of dumping the document's bytes.
void PrintTo(const TSectionsCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class DocumentSectionsTest : public ::testing::TestWithParam<TSectionsCase> {};

TEST_P(DocumentSectionsTest, CutsWhereAListenerWantsAFile)
{
    const TSectionsCase &c = GetParam();
    const tool::TDocument document = tool::ReadDocument(c.Bytes, c.FileName);
    EXPECT_EQ(document.Problem, c.Problem);
    EXPECT_EQ(document.Chapters, c.Chapters);
    // An assertion that ends the test, because the loop indexes both lists by the same k.
    ASSERT_EQ(document.Sections.size(), c.Sections.size());
    for (size_t k = 0; k < c.Sections.size(); ++k) {
        EXPECT_EQ(document.Sections[k].Title, c.Sections[k].first) << k;
        EXPECT_NE(document.Sections[k].Text.find(c.Sections[k].second), std::string::npos)
            << k << ": " << document.Sections[k].Text;
        // Each chapter's text is its own, and the whole holds every one.
        for (size_t other = 0; other < c.Sections.size(); ++other) {
            if (other != k) {
                EXPECT_EQ(document.Sections[k].Text.find(c.Sections[other].second), std::string::npos) << k;
            }
        }
        EXPECT_NE(document.Whole.find(c.Sections[k].second), std::string::npos) << k;
    }
}

// The cases pair neighbours that must come out differently. One outline entry gives no chapters
// while two do, and the damaged EPUB and the other archive both start with the same four bytes yet
// end in different problems. In the title case FEFF is the byte order mark and the units after it
// are the characters, so 03A9 reads back as U+03A9.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentSectionsTest,
    ::testing::Values(
        TSectionsCase{"Text", "Una riga di testo.", "a.txt", tool::TDocumentProblem::None, false, {{"", "riga"}}},
        TSectionsCase{"Page",
                      "<html><body><p>Visibile.</p><p hidden>Nascosto.</p></body></html>",
                      "a.htm",
                      tool::TDocumentProblem::None,
                      false,
                      {{"", "Visibile"}}},
        TSectionsCase{"BookWithACover",
                      Book(),
                      "b.pdf",
                      tool::TDocumentProblem::None,
                      true,
                      {{"", "Copertina"}, {"Primo capitolo", "gatto"}, {"Secondo capitolo", "cane"}}},
        // Two entries on one page are one file, under both titles.
        TSectionsCase{"EntriesOnOnePage",
                      OutlinedPdf({{"Uno e due."}, {"Tre."}}, {{"Uno", 1}, {"Due", 1}, {"Tre", 2}}),
                      "b.pdf",
                      tool::TDocumentProblem::None,
                      true,
                      {{"Uno - Due", "Uno"}, {"Tre", "Tre."}}},
        TSectionsCase{"OneEntryIsNoBook",
                      OutlinedPdf({{"Solo."}, {"Ancora."}}, {{"Tutto", 1}}),
                      "b.pdf",
                      tool::TDocumentProblem::None,
                      false,
                      {{"", "Solo"}}},
        // A title in UTF-16, as PDF files keep titles beyond Latin-1.
        TSectionsCase{"Utf16Title",
                      OutlinedPdf({{"Primo."}, {"Secondo."}}, {{"<FEFF0050006900F900200031>", 1}, {"<FEFF03A9>", 2}}),
                      "b.pdf",
                      tool::TDocumentProblem::None,
                      true,
                      {{"Più 1", "Primo"}, {"\u03A9", "Secondo"}}},
        TSectionsCase{
            "OnlyImagePages", OutlinedPdf({{}}, {}), "b.pdf", tool::TDocumentProblem::NothingToRead, false, {}},
        TSectionsCase{"DamagedPdf", "%PDF-1.4\nnothing else", "b.pdf", tool::TDocumentProblem::DamagedPdf, false, {}},
        // Spine order, not the order of the archive's files; each chapter read as a page.
        TSectionsCase{"EpubBook",
                      Bytes(orve::testing::EpubArchive(orve::testing::ThreeChapters())),
                      "b.epub",
                      tool::TDocumentProblem::None,
                      true,
                      {{"L'inizio", "lupo"}, {"Nel mezzo", "volpe"}, {"La fine", "viaggio"}}},
        TSectionsCase{"Epub2Book",
                      Bytes(orve::testing::EpubArchive(orve::testing::ThreeChapters(2))),
                      "b.epub",
                      tool::TDocumentProblem::None,
                      true,
                      {{"L'inizio", "lupo"}, {"Nel mezzo", "volpe"}, {"La fine", "viaggio"}}},
        TSectionsCase{"DamagedEpub",
                      std::string("PK\x03\x04mimetypeapplication/epub+zip", 32),
                      "b.epub",
                      tool::TDocumentProblem::DamagedEpub,
                      false,
                      {}},
        TSectionsCase{"AnotherArchive",
                      std::string("PK\x03\x04rest of a zip", 17),
                      "b.zip",
                      tool::TDocumentProblem::NotText,
                      false,
                      {}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---- the tool ----

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // LC_ALL overrides LANG and the other LC_ variables, and TRUE replaces a value that is
        // already set. The setting belongs to the test process, and the cancel test hands it on by
        // copying this environment for its child.
        g_setenv("LC_ALL", "en_GB.UTF-8", TRUE);
        std::filesystem::create_directories(Root / "ZORVELLA");
        // ORVE_SOURCE_DIR has to name the source tree in the environment the tests run in. The
        // copy lands under the folder that QUELVOX_ROOT names when the tool is started.
        std::filesystem::copy_file(std::string(std::getenv("ORVE_SOURCE_DIR")) + "/examples/ZORVELLA/SPEECH.CFG",
                                   Root / "ZORVELLA/SPEECH.CFG");
    }

    // Takes the arguments by value because the program's own path is inserted in front of them.
    TRun Tool(std::vector<std::string> Args)
    {
        Args.insert(Args.begin(), QUELVOX_TOOL);
        return testing::Run(Args, {"QUELVOX_ROOT=" + Root.Path()});
    }

    // The single rendering the batch's output must equal.
    std::string Single(const std::string &Command, const std::string &File, int Section = 0)
    {
        // Written to Scratch and not to Out, whose full listing the tests compare. Calls with the
        // same command reuse one file name, which is why the bytes are returned rather than the
        // path. Sections count from 1, and 0 leaves the option out so that the file is rendered
        // whole.
        const std::string out = Scratch / ("single." + Command);
        std::vector<std::string> args{Command, "-q", out, "-f", File};
        if (Section > 0)
            args.insert(args.end(), {"--section", std::to_string(Section)});
        const TRun run = Tool(args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        return ReadFile(out);
    }

    // The four folders are kept apart so that a listing of Out shows nothing but what the tool
    // under test has put there.
    TTempFolder Root;
    TTempFolder In;
    TTempFolder Out;
    TTempFolder Scratch;
};

TEST_F(BatchTest, MixedInputsGiveTheBytesOfSingleRenderingsAndAnUnreadableFileIsReported)
{
    WriteFile(In / "lettera.txt", Utf16Le(u"Cara Anna, perché non vieni?"));
    WriteFile(In / "pagina.htm", "<html><body><p>Una pagina.</p><p hidden>Nascosta.</p></body></html>");
    // Audio under a text file's name: the refusal expected below has to come from the content, not
    // from the extension.
    WriteFile(In / "suono.txt", MakeWave({}));
    WritePlainPdf(In / "foglio.pdf", QStringLiteral("Un foglio scritto da Qt."));
    WriteFile(In / "libro.pdf", Book());
    // The missing and the unreadable file stand between good ones, so the run must carry on past
    // both. Two jobs at once also check that working in parallel leaves the bytes unchanged.
    const TRun run = Tool({"wave", "--progress", "-j", "2", "--out", Out.Path(), In / "lettera.txt", In / "pagina.htm",
                           In / "mancante.txt", In / "suono.txt", In / "foglio.pdf", In / "libro.pdf"});
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find("cannot read '" + In / "mancante.txt" + "'"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("'" + In / "suono.txt" + "' is neither text nor a page"), std::string::npos) << run.Err;
    // The count is of outputs, not inputs: five single files and three chapters of the book make
    // 8, of which the missing file and the audio file fail.
    EXPECT_NE(run.Err.find("2 of 8 files not written"), std::string::npos) << run.Err;
    EXPECT_EQ(Files(Out.Path()), (std::vector<std::string>{"foglio.wav", "lettera.wav", "libro-01.wav", "libro-02.wav",
                                                           "libro-03.wav", "pagina.wav"}));
    EXPECT_EQ(ReadFile(Out / "lettera.wav"), Single("wave", In / "lettera.txt"));
    EXPECT_EQ(ReadFile(Out / "pagina.wav"), Single("wave", In / "pagina.htm"));
    EXPECT_EQ(ReadFile(Out / "foglio.wav"), Single("wave", In / "foglio.pdf"));
    for (int section = 1; section <= 3; ++section)
        EXPECT_EQ(ReadFile(Out / ("libro-0" + std::to_string(section) + ".wav")),
                  Single("wave", In / "libro.pdf", section))
            << section;
    // Comparing with single renderings would also pass if the section number were ignored on both
    // sides; two differing chapters rule that out.
    EXPECT_NE(ReadFile(Out / "libro-02.wav"), ReadFile(Out / "libro-03.wav"));
    // One progress line for the whole batch, only ever going forward.
    int last = -1;
    // Matches a line that is nothing but a percentage, so the error messages on the same stream
    // are passed over.
    const std::regex percent("^([0-9]+)%$");
    std::istringstream lines(run.Err);
    int shown = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, percent)) {
            // Strictly greater, so a repeated percentage fails as well as a falling one. Starting
            // from -1 lets a first line of 0% pass.
            EXPECT_GT(std::stoi(m[1]), last) << run.Err;
            last = std::stoi(m[1]);
            ++shown;
        }
    }
    // Without this check a run that printed no progress at all would pass the loop.
    EXPECT_GT(shown, 0) << run.Err;
}

TEST_F(BatchTest, ChaptersOfABookAreTaggedTracksAndATextIsASingleRendering)
{
    WriteFile(In / "libro.pdf", Book());
    WriteFile(In / "storie.epub", Bytes(orve::testing::EpubArchive(orve::testing::ThreeChapters())));
    WriteFile(In / "nota.txt", "Una nota breve.");
    const TRun run = Tool({"mp3", "-q", "--out", Out.Path(), In / "libro.pdf", In / "storie.epub", In / "nota.txt"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The cover has no title in the outline, so its track takes the file's name, libro, as its
    // title. Track numbers give the place among all the sections, the cover included, hence 2/3
    // for the first chapter.
    const struct {
        const char *File;
        const char *Tags;
    } expected[] = {{"libro-01.mp3", "Title=libro\nAlbum=libro\nTracknumber=1/3"},
                    {"libro-02.mp3", "Title=Primo capitolo\nAlbum=libro\nTracknumber=2/3"},
                    {"libro-03.mp3", "Title=Secondo capitolo\nAlbum=libro\nTracknumber=3/3"},
                    {"storie-01.mp3", "Title=L'inizio\nAlbum=storie\nTracknumber=1/3"},
                    {"storie-03.mp3", "Title=La fine\nAlbum=storie\nTracknumber=3/3"}};
    for (const auto &e : expected) {
        // Compares just the start of soxi's output, cut to the expected length: the three tags
        // must come first and in this order, while further lines may follow.
        EXPECT_EQ(testing::Run({"soxi", "-a", Out / e.File}).Out.substr(0, std::strlen(e.Tags)), e.Tags) << e.File;
        const TAudioInfo info = AudioInfo(Out / e.File);
        EXPECT_TRUE(info.Decodes) << e.File;
        EXPECT_EQ(info.BitRate, 64) << e.File;
    }
    // Equal bytes here mean that a chapter rendered alone with --section carries the same tags as
    // in the batch.
    EXPECT_EQ(ReadFile(Out / "libro-02.mp3"), Single("mp3", In / "libro.pdf", 2));
    EXPECT_EQ(ReadFile(Out / "storie-02.mp3"), Single("mp3", In / "storie.epub", 2));
    // A file that is no book has no tag: the single rendering's bytes.
    EXPECT_NE(ReadFile(Out / "nota.mp3").substr(0, 3), "ID3");
    EXPECT_EQ(ReadFile(Out / "nota.mp3"), Single("mp3", In / "nota.txt"));
}

TEST_F(BatchTest, TitlesBeyondLatin1AreReadBack)
{
    WriteFile(In / "libro.pdf",
              OutlinedPdf({{"Primo."}, {"Secondo."}}, {{"<FEFF0050006900F900200031>", 1}, {"<FEFF03A9>", 2}}));
    ASSERT_EQ(Tool({"mp3", "-q", "--out", Out.Path(), In / "libro.pdf"}).Status, 0);
    // A search backwards from position 0 can match only at the start. The newline in the pattern
    // marks the title's end, so a title with extra characters after it fails too.
    EXPECT_EQ(testing::Run({"soxi", "-a", Out / "libro-01.mp3"}).Out.rfind("Title=Più 1\n", 0), 0u);
    // This title is the one outside Latin-1; the ù of the other still fits in it.
    EXPECT_EQ(testing::Run({"soxi", "-a", Out / "libro-02.mp3"}).Out.rfind("Title=\u03A9\n", 0), 0u);
}

struct TRefusedCase {
    const char *Name;
    std::vector<std::string> Args; // IN/ and OUT stand for the test's folders
    // In the cases below, 2 goes with arguments that cannot be carried out as given and 1 with an
    // output folder that does not exist.
    int Exit;
    const char *Says;
};

void PrintTo(const TRefusedCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

// BatchTest already derives from Test, so the parameter comes from the bare interface;
// TestWithParam would bring in a second Test base.
class BatchRefusedTest : public BatchTest, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(BatchRefusedTest, WritesNothing)
{
    const TRefusedCase &c = GetParam();
    // Every case gets the same inputs, laid out to collide: two files called a.txt in different
    // folders, and a libro-01.txt whose output has the name of the book's first section.
    std::filesystem::create_directories(In / "altro");
    WriteFile(In / "a.txt", "Primo.");
    WriteFile(In / "altro/a.txt", "Secondo.");
    WriteFile(In / "libro-01.txt", "Terzo.");
    WriteFile(In / "libro.pdf", Book());
    std::vector<std::string> args;
    for (std::string arg : c.Args) {
        if (arg.rfind("IN/", 0) == 0)
            arg = In / arg.substr(3);
        else if (arg == "OUT" || arg.rfind("OUT/", 0) == 0)
            arg = Out.Path() + arg.substr(3);
        args.push_back(arg);
    }
    const TRun run = Tool(args);
    EXPECT_EQ(run.Status, c.Exit) << run.Err;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    // Holds for the name clashes too: they must be found before the first of the two files is
    // rendered.
    EXPECT_EQ(Files(Out.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchRefusedTest,
    ::testing::Values(
        TRefusedCase{
            "TwoFilesOfOneName", {"wave", "--out", "OUT", "IN/a.txt", "IN/altro/a.txt"}, 2, "would both be written as"},
        TRefusedCase{"AChapterAndAFileOfOneName",
                     {"wave", "--out", "OUT", "IN/libro.pdf", "IN/libro-01.txt"},
                     2,
                     "would both be written as"},
        TRefusedCase{"NoJobs", {"wave", "-j", "0", "--out", "OUT", "IN/a.txt"}, 2, "--jobs needs at least 1"},
        TRefusedCase{"JobsWithoutAFolder", {"wave", "-j", "2", "x.wav", "Ciao"}, 2, "--jobs belongs to --out"},
        TRefusedCase{"AMissingFolder", {"wave", "--out", "IN/nessuna", "IN/a.txt"}, 1, "does not exist"},
        TRefusedCase{"NoFiles", {"wave", "--out", "OUT"}, 2, "give the files to render"},
        TRefusedCase{"StandardInput", {"wave", "--out", "OUT", "-"}, 2, "standard input cannot be one"},
        TRefusedCase{"FileOptionToo", {"wave", "--out", "OUT", "-f", "IN/a.txt"}, 2, "without -f"},
        TRefusedCase{
            "NoSuchChapter", {"wave", "OUT/x.wav", "-f", "IN/libro.pdf", "--section", "4"}, 2, "has 3 sections, not 4"},
        TRefusedCase{
            "ASectionOfNoFile", {"wave", "OUT/x.wav", "--section", "1", "Ciao"}, 2, "--section belongs to -f"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A text that takes many seconds to render.
std::string LongText()
{
    std::string text;
    // The number makes each of the 600 sentences different.
    for (int i = 0; i < 600; ++i)
        text += "Questa è la frase numero " + std::to_string(i) + " di un lungo testo. ";
    return text;
}

struct TSignalCase {
    const char *Name;
    int Signal;
};

void PrintTo(const TSignalCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class BatchCancelTest : public BatchTest, public ::testing::WithParamInterface<TSignalCase> {};

TEST_P(BatchCancelTest, FinishedFilesStayAndUnfinishedOnesLeaveNothing)
{
    WriteFile(In / "breve.txt", "Ciao.");
    WriteFile(In / "lungo.txt", LongText());
    WriteFile(In / "lunghissimo.txt", LongText() + LongText());
    // Three jobs for three files, so that the short one finishes while both long ones are under
    // way. The argument vector below points into these strings, so they must not be changed or
    // moved before the child is started.
    std::vector<std::string> args{
        QUELVOX_TOOL,          "mp3", "-q", "-j", "3", "--out", Out.Path(), In / "breve.txt", In / "lungo.txt",
        In / "lunghissimo.txt"};
    std::vector<gchar *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // The spawn call finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // The call takes over the array it is given and returns the one to use, so a single release of
    // the result frees everything. The variable is set for the child alone.
    gchar **envp = g_environ_setenv(g_get_environ(), "QUELVOX_ROOT", Root.Path().c_str(), TRUE);
    GPid pid = 0;
    // Started directly because the signal has to arrive while the tool is running. The flag leaves
    // the child unreaped, so that waitpid can collect its exit status.
    ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr));
    g_strfreev(envp);
    // The short one is done while both long ones are still being written.
    const bool midway =
        orve::testing::RunUntil([&] { return Exists(Out / "breve.mp3") && HiddenFiles(Out.Path()).size() == 2; },
                                orve::testing::DispatchMessages);
    ::kill(pid, GetParam().Signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    // Checked only after the child has been signalled and collected: a failed assertion returns
    // from the test at once and would otherwise leave the tool running.
    ASSERT_TRUE(midway);
    // The tool has to catch the signal and exit by itself; a process killed by the signal would
    // fail here.
    ASSERT_TRUE(WIFEXITED(status));
    // The same status for all three signals, not 128 plus the signal's number, which would give
    // 143 for SIGTERM.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // The batch waits for its renderings: nothing is left behind when it ends.
    EXPECT_EQ(Files(Out.Path()), std::vector<std::string>{"breve.mp3"});
    // The file that was finished before the signal must be complete, not merely present.
    EXPECT_EQ(ReadFile(Out / "breve.mp3"), Single("mp3", In / "breve.txt"));
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchCancelTest,
                         ::testing::Values(TSignalCase{"CtrlC", SIGINT}, TSignalCase{"Term", SIGTERM},
                                           TSignalCase{"HangUp", SIGHUP}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace quelvox::testing
