/*
 * Runs the replacement over a test folder filled with the fixture pages and compares the report
 * and the bytes on disk with a table of expected results. For each TRunCase row, Prepare adds
 * entries to the folder, the row's strings become the run's options, and the test body checks the
 * report, the output folder and the inputs. The snapshots it compares with must be taken after
 * Prepare and before the run. A row that stops part way lists the copies finished by then, which
 * CopiesBefore can derive from the name order. Two tests outside the table cover a missing folder
 * and a second run over existing copies.
 */
#include "SwapRun.h"

#include "RowNames.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace htmswap {
namespace {

using test::ReadBytes;
using test::Snapshot;
using test::TTestFolder;
namespace fs = std::filesystem;

// The fixture folder "corso" after a run with the window's initial strings.
const std::map<std::string, std::string> CorsoCopies = {
    {".nascosta.htm", "nascosto: Nuova stringa\r\n"},
    {"citta.htm", "<p>Citt\xc3\xa0 CITT\xc3\xa0 CITT\xc3\x80 citt\xc3\xa0</p>\r\n"},
    {"index.htm", "<html>\r\n<body>\r\n<p>Nuova stringa, Nuova stringa e Nuova stringa.</p>\r\n</body>\r\n</html>\r\n"},
    {"mac.htm", "Nuova stringa\r\nsecondo\r\nterzo\r\n"},
    {"pagina.htm", "<p>Prima riga\r\n<p>Seconda riga con Nuova stringa\r\n<p>Ultima riga senza fine\r\n"},
};

// An old page in Windows-1252 ("Città CITTà cittÀ caffè"), and its copy
// when nothing is replaced.
const std::string Storia1252 = "<p>Citt\xe0 CITT\xe0 citt\xc0 caff\xe8</p>\n";
// Differs from the page above only in the CR before the final LF: the accent bytes E0, C0 and E8
// stay single bytes and are not turned into UTF-8.
const std::string Storia1252Copy = "<p>Citt\xe0 CITT\xe0 citt\xc0 caff\xe8</p>\r\n";

// One row of the table. Rows name just the fields that differ from these defaults, and designated
// initializers must follow the declaration order, so moving a field here breaks the rows that use
// it.
struct TRunCase {
    const char *Name;
    // Called after the fixture is copied and before the snapshots, so what it creates counts as
    // input that the run must leave alone.
    std::function<void(const TTestFolder &)> Prepare = {}; // extra entries beside the fixture
    std::string Pattern = "*.htm";
    std::string Search = "Stringa da cercare";
    std::string Replacement = "Nuova stringa";
    // Also picks the branch of the test: any text here demands a failed run whose message contains
    // it.
    std::string Error = {};                         // part of the message; empty when the run must succeed
    // The map sorts names by byte value, and the test expects the run to write in that same order.
    // Left empty, it means that nothing may be written, even by a run that succeeds.
    std::map<std::string, std::string> Copies = {}; // every copy the run writes, with its bytes
};

// GoogleTest finds this through the namespace of TRunCase and prints the row's name when a test
// fails; without it the message would show the raw bytes of the struct.
std::ostream &operator<<(std::ostream &Os, const TRunCase &Case)
{
    return Os << Case.Name;
}

// Gives the copies finished when a run stops at Name, which relies on files being handled in byte
// order. For "link.htm" these are .nascosta.htm, citta.htm and index.htm, while mac.htm and
// pagina.htm sort after it. The bytes come from CorsoCopies, so this suits rows that keep the
// default pattern and strings.
std::map<std::string, std::string> CopiesBefore(const std::string &Name)
{
    std::map<std::string, std::string> Before;
    // Strictly less, so an entry called Name is left out. For "capitolo.htm", citta.htm is dropped
    // too because "ca" sorts before "ci", and .nascosta.htm alone remains.
    for (const auto &[File, Bytes] : CorsoCopies)
        if (File < Name)
            Before[File] = Bytes;
    return Before;
}

class HtmswapRun : public ::testing::TestWithParam<TRunCase> {};

TEST_P(HtmswapRun, WritesCopiesAndKeepsInputs)
{
    const TRunCase &Case = GetParam();
    TTestFolder Folder;
    Folder.CopyFixture("corso");
    // An empty std::function throws when called, and rows that need no extra entries leave it
    // empty.
    if (Case.Prepare)
        Case.Prepare(Folder);
    const auto Inputs = Snapshot(Folder.Dir());
    const fs::path Out = Folder.Dir() / OutputFolderName;
    // Starts from what the output folder already holds, so a file the run has no reason to touch
    // is expected to survive. The row's copies are then laid over it, replacing entries of the
    // same name.
    auto ExpectedOut = fs::is_directory(Out) ? Snapshot(Out) : std::map<std::string, std::string>{};
    for (const auto &[File, Bytes] : Case.Copies)
        ExpectedOut[File] = Bytes;

    TRunOptions Options{Folder.Dir().string(), Case.Pattern, Case.Search, Case.Replacement};
    std::vector<std::string> Reported;
    // The callback collects names as the run reports them; they are compared below with the final
    // list, so a file reported but not listed, or in another order, fails the test.
    const TRunReport Report = RunReplacement(Options, [&](const TFileReport &File) { Reported.push_back(File.Name); });

    if (Case.Error.empty()) {
        EXPECT_TRUE(Report.Ok) << Report.Error;
    } else {
        EXPECT_FALSE(Report.Ok);
        EXPECT_NE(Report.Error.find(Case.Error), std::string::npos) << Report.Error;
    }
    EXPECT_EQ(Report.Written, Reported);
    // Built from the sorted map, so the comparison checks the order of writing as well as the set
    // of names: ".nascosta.htm" comes first because '.' sorts before the letters.
    std::vector<std::string> Expected;
    for (const auto &[File, Bytes] : Case.Copies)
        Expected.push_back(File);
    EXPECT_EQ(Report.Written, Expected);
    // Has to be an ASSERT: the loop below indexes both lists by the same position and would run
    // past the shorter one.
    ASSERT_EQ(Report.Files.size(), Report.Written.size());
    for (std::size_t I = 0; I < Report.Files.size(); ++I)
        EXPECT_EQ(Report.Files[I].Name, Report.Written[I]);
    // is_directory follows links, hence the second test: where "nuovi" is a link to ".", a
    // snapshot through it would show the inputs instead of copies. Where a plain file is in the
    // way there is no folder to compare.
    if (fs::is_directory(Out) && !fs::is_symlink(Out)) {
        EXPECT_EQ(Snapshot(Out), ExpectedOut);
    }
    if (Case.Error.find("contiene una cartella") != std::string::npos) {
        EXPECT_FALSE(fs::exists(Out)) << "a refused pattern touches nothing";
    }
    // Holds although the run may have added "nuovi", so it depends on Snapshot leaving subfolders
    // out.
    EXPECT_EQ(Snapshot(Folder.Dir()), Inputs) << "the files read must stay as they were";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmswapRun,
    ::testing::Values(
        TRunCase{.Name = "HtmPagesCopied", .Copies = CorsoCopies},
        TRunCase{
            .Name = "EmptySearchCopiesWithCrLf",
            .Pattern = "pagina.htm",
            .Search = "",
            .Copies = {{"pagina.htm", "<p>Prima riga\r\n<p>Seconda riga con stringa da cercare\r\n"
                                      "<p>Ultima riga senza fine\r\n"}},
        },
        TRunCase{.Name = "OnlyAToZFolded",
                 .Pattern = "citta.htm",
                 .Search = "citt\xc3\xa0",
                 .Replacement = "paese",
                 .Copies = {{"citta.htm", "<p>paese paese CITT\xc3\x80 paese</p>\r\n"}}},
        // A page that is not UTF-8 is Windows-1252: typed text is looked for
        // and written there in that code page.
        TRunCase{.Name = "Windows1252PageMatchesTypedAccents",
                 .Prepare = [](const TTestFolder &F) { F.Write("storia.htm", Storia1252); },
                 .Pattern = "storia.htm",
                 .Search = "citt\xc3\xa0",
                 .Replacement = "paese",
                 .Copies = {{"storia.htm", "<p>paese paese citt\xc0 caff\xe8</p>\r\n"}}},
        TRunCase{.Name = "Windows1252PageGetsWindows1252Text",
                 .Prepare = [](const TTestFolder &F) { F.Write("storia.htm", Storia1252); },
                 .Pattern = "storia.htm",
                 .Search = "caff\xc3\xa8",
                 .Replacement = "t\xc3\xa8 \xe2\x82\xac",
                 .Copies = {{"storia.htm", "<p>Citt\xe0 CITT\xe0 citt\xc0 t\xe8 \x80</p>\r\n"}}},
        TRunCase{
            .Name = "Windows1252PageCannotTakeTheNewText",
            .Prepare = [](const TTestFolder &F) { F.Write("storia.htm", "prima\n" + Storia1252); },
            .Pattern = "storia.htm",
            .Search = "caff\xc3\xa8",
            .Replacement = "caff\xc3\xa8 \xe2\x9c\x93",
            .Error = "storia.htm\" \xc3\xa8 scritto in Windows-1252, che non ha tutti i caratteri di \"caff\xc3\xa8 "
                     "\xe2\x9c\x93\" (riga 2)"},
        // Where nothing is replaced the new text need not fit; a search
        // string the code page cannot hold is never found.
        TRunCase{.Name = "Windows1252PageWithoutOccurrenceCopied",
                 .Prepare = [](const TTestFolder &F) { F.Write("storia.htm", Storia1252); },
                 .Pattern = "storia.htm",
                 .Search = "\xe2\x9c\x93",
                 .Replacement = "\xe2\x9c\x97",
                 .Copies = {{"storia.htm", Storia1252Copy}}},
        // Bytes that are not UTF-8 were given on purpose: used as they are.
        TRunCase{.Name = "BytesGivenAreUsedAsTheyAre",
                 .Prepare = [](const TTestFolder &F) { F.Write("storia.htm", Storia1252); },
                 .Pattern = "storia.htm",
                 .Search = "caff\xe8",
                 .Replacement = "t\xe8",
                 .Copies = {{"storia.htm", "<p>Citt\xe0 CITT\xe0 citt\xc0 t\xe8</p>\r\n"}}},
        TRunCase{.Name = "QuestionMarkAndClass",
                 .Pattern = "[im]?[dc]*",
                 .Search = "",
                 .Copies = {{"index.htm", ReadBytes(TTestFolder::Fixture("corso/index.htm"))},
                            {"mac.htm", "Stringa da cercare\r\nsecondo\r\nterzo\r\n"}}},
        TRunCase{.Name = "NoMatchWritesNothing", .Pattern = "*.xyz"},
        TRunCase{.Name = "PatternWithFolderRefused", .Pattern = "../*.htm", .Error = "contiene una cartella"},
        TRunCase{.Name = "ExistingCopyReplaced",
                 .Prepare =
                     [](const TTestFolder &F) {
                         // The folder must exist before the files can be written into it, and the
                         // run then has to accept an output folder it did not create.
                         fs::create_directory(F.Dir() / "nuovi");
                         F.Write("nuovi/index.htm", "old copy, much longer than the new one will be ............");
                         // Not among the row's Copies; it gets into the expected result through
                         // the snapshot taken before the run.
                         F.Write("nuovi/other.htm", "left alone");
                     },
                 .Pattern = "index.htm",
                 .Copies = {{"index.htm", CorsoCopies.at("index.htm")}}},
        // A link in "nuovi" is replaced by the copy, not written through.
        TRunCase{.Name = "LinkInOutputNotFollowed",
                 .Prepare =
                     [](const TTestFolder &F) {
                         fs::create_directory(F.Dir() / "nuovi");
                         // The target is relative to "nuovi", so it means note.txt beside the
                         // pages. Reading index.htm back through the link would look right even if
                         // the run had written through it; it is the comparison of the inputs that
                         // shows a changed or newly created note.txt.
                         fs::create_symlink("../note.txt", F.Dir() / "nuovi/index.htm");
                     },
                 .Pattern = "index.htm",
                 .Copies = {{"index.htm", CorsoCopies.at("index.htm")}}},
        TRunCase{.Name = "FolderMatchingStopsRun",
                 .Prepare = [](const TTestFolder &F) { fs::create_directory(F.Dir() / "capitolo.htm"); },
                 .Error = "capitolo.htm\": è una cartella",
                 .Copies = CopiesBefore("capitolo.htm")},
        TRunCase{.Name = "DanglingLinkStopsRun",
                 .Prepare = [](const TTestFolder &F) { fs::create_symlink("perso.htm", F.Dir() / "link.htm"); },
                 .Error = "link.htm\": il file o la cartella non esiste",
                 .Copies = CopiesBefore("link.htm")},
        // A FIFO would block a plain open; it is refused at once.
        TRunCase{.Name = "FifoStopsRun",
                 .Prepare = [](const TTestFolder &F) { ASSERT_EQ(::mkfifo((F.Dir() / "d.htm").c_str(), 0644), 0); },
                 .Error = "d.htm\": non è un file normale",
                 .Copies = CopiesBefore("d.htm")},
        TRunCase{.Name = "NuoviNotCreatable",
                 .Prepare = [](const TTestFolder &F) { F.Write("nuovi", "a file in the way"); },
                 .Error = "Impossibile scrivere \"",
                 .Copies = {}},
        TRunCase{.Name = "NuoviLeadingBackRefused",
                 .Prepare = [](const TTestFolder &F) { fs::create_directory_symlink(".", F.Dir() / "nuovi"); },
                 .Error = "gli originali verrebbero sovrascritti"},
        TRunCase{.Name = "RunawayStopsAtItsFile",
                 .Prepare = [](const TTestFolder &F) { F.Write("b.htm", "ok ab\nxaab\n"); },
                 .Search = "ab",
                 .Replacement = "bbaa",
                 .Error = "si formano sempre nuove occorrenze nella riga 2 di",
                 .Copies = {{".nascosta.htm", "nascosto: stringa da cercare\r\n"}}}),
    orve::testing::RowName);

// Calls the run without a callback, which is optional.
TEST(HtmswapRunFolder, MissingFolderIsAnError)
{
    TTestFolder Folder;
    TRunOptions Options{(Folder.Dir() / "manca").string(), "*.htm", "a", "b"};
    const TRunReport Report = RunReplacement(Options);
    EXPECT_FALSE(Report.Ok);
    EXPECT_NE(Report.Error.find("Impossibile aprire la cartella"), std::string::npos) << Report.Error;
    // Creating the output folder together with its missing parents would bring "manca" into being,
    // so its absence is checked after the failure.
    EXPECT_FALSE(fs::exists(Folder.Dir() / "manca"));
}

// The first run finds no "nuova" in the page and leaves a plain copy in "nuovi"; the second must
// replace that copy with its own result.
TEST(HtmswapRunFolder, RunsTwiceOverTheSameCopies)
{
    TTestFolder Folder;
    Folder.CopyFixture("corso");
    TRunOptions Options{Folder.Dir().string(), "index.htm", "nuova", "vecchia"};
    ASSERT_TRUE(RunReplacement(Options).Ok);
    Options.Search = "Stringa da cercare";
    Options.Replacement = "altra";
    ASSERT_TRUE(RunReplacement(Options).Ok);
    EXPECT_EQ(ReadBytes(Folder.Dir() / "nuovi/index.htm"),
              "<html>\r\n<body>\r\n<p>altra, altra e altra.</p>\r\n</body>\r\n</html>\r\n");
    // No temporary file is left behind.
    EXPECT_EQ(Snapshot(Folder.Dir() / "nuovi").size(), 1u);
}

} // namespace
} // namespace htmswap
