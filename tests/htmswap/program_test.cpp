// The htmswap program itself, run on small folders of real files: each page's
// encoding, UTF-16 and other pages with zero bytes, the summary, rule files,
// the case option, the pattern's letter case and the exit statuses.
#include "RowNames.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace htmswap {
namespace {

using test::ReadBytes;
using test::TTestFolder;
namespace fs = std::filesystem;

// HTMSWAP_PROGRAM runs the tests on another build of the program (an
// installed one, or an older one to see a test fail).
QString Program()
{
    // An unset variable and an empty one both read as empty, so either falls back to the path
    // compiled in as HTMSWAP_EXECUTABLE.
    const QString Given = qEnvironmentVariable("HTMSWAP_PROGRAM");
    return Given.isEmpty() ? QStringLiteral(HTMSWAP_EXECUTABLE) : Given;
}

// Gives the bytes of a UTF-16 page holding Text, with its byte order mark first unless Bom is
// false. U+00E0 becomes 00 E0 with BigEndian and E0 00 without. The view carries its length, so a
// zero character inside Text is written like the others.
std::string Utf16(std::u16string_view Text, bool BigEndian, bool Bom = true)
{
    std::string Bytes;
    if (Bom)
        Bytes += BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Units are written as they stand, without pairing surrogates, which lets a test page hold an
    // unpaired one. Splitting them by shifts keeps the result independent of the machine's own
    // byte order.
    for (char16_t Unit : Text) {
        const char High = static_cast<char>(Unit >> 8), Low = static_cast<char>(Unit & 0xFF);
        Bytes += BigEndian ? std::string{High, Low} : std::string{Low, High};
    }
    return Bytes;
}

const std::string Meta1252 = "<meta charset=\"windows-1252\">\n";
const std::string MetaUtf8 = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
const std::string MetaUtf8Copy = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n";

enum class TRunAs {
    Owner,     // the test's own user
    NoWrite,   // a user who may read the folder but not write in it
    NoDisplay, // without arguments, where no display can be opened
};

// Rows name the fields they set, which must follow the order of declaration; the others take the
// defaults given here. A field left out is still checked: no Copies means that no copy may exist,
// no Out that standard output must be empty, and no ErrHas that standard error must be.
struct TProgramCase {
    const char *Name;
    std::map<std::string, std::string> Files = {}; // the folder's pages
    // The program starts with the folder as its working directory, so names such as "regole.txt"
    // are relative to it and the reports say "nuovi/a.htm", without the folder's path.
    std::vector<std::string> Args = {};            // run in the folder
    int Status = 0;
    // Every copy the run leaves in "nuovi", with its bytes.
    std::map<std::string, std::string> Copies = {};
    std::string Out = {};    // standard output, exact
    std::string ErrHas = {}; // part of standard error; empty: nothing there
    TRunAs As = TRunAs::Owner;
};

// Used by GoogleTest when a check fails; the name is enough to find the row, and the pages' raw
// bytes stay out of the log.
std::ostream &operator<<(std::ostream &Os, const TProgramCase &Case)
{
    return Os << Case.Name;
}

class HtmswapProgram : public ::testing::TestWithParam<TProgramCase> {};

// Fills a folder, runs the program there as a separate process in the surroundings the row asks
// for, then compares exit status, both output streams, the copies and the pages that were read.
// Checks after the wait do not stop the test, so one failing run shows all its differences
// together.
TEST_P(HtmswapProgram, ConvertsAndReports)
{
    const TProgramCase &Case = GetParam();
    TTestFolder Folder;
    // The files must be written before the folder may lose its write permission further down.
    for (const auto &[Name, Bytes] : Case.Files)
        Folder.Write(Name, Bytes);

    QProcess Process;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    // With both display variables gone, the xcb platform has no server to connect to. Naming it
    // outright also overrides a setting such as "offscreen" in the caller's environment, under
    // which a window could open without a display.
    if (Case.As == TRunAs::NoDisplay) {
        Environment.remove("DISPLAY");
        Environment.remove("WAYLAND_DISPLAY");
        Environment.insert("QT_QPA_PLATFORM", "xcb");
    }
    // Takes the write permission from the owner too, as the program normally runs as the owner of
    // the folder. Reading and entering stay open to others, which the change of user below depends
    // on.
    if (Case.As == TRunAs::NoWrite) {
        // Root may write anywhere: the program then runs as "nobody".
        fs::permissions(Folder.Dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        // The modifier runs in the child process, after the fork and before the program is loaded,
        // so the test itself keeps its rights.
        if (::geteuid() == 0)
            Process.setChildProcessModifier([] {
                // The group is changed first, because a process that has given up root may no
                // longer change it. On failure the child leaves through _exit, which skips the
                // exit handlers inherited from the test, and status 99 matches no row.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            });
    }
    // Environment, working directory and modifier take effect only if they are set before start.
    Process.setProcessEnvironment(Environment);
    Process.setWorkingDirectory(QString::fromStdString(Folder.Dir().string()));
    QStringList Args;
    for (const std::string &Arg : Case.Args)
        Args << QString::fromStdString(Arg);
    // Returns without waiting for the program. One that cannot be started makes the wait below
    // fail as well.
    Process.start(Program(), Args);
    // A guard against a program that never ends, not a measure of speed.
    ASSERT_TRUE(Process.waitForFinished(120000)) << "the program did not end";
    // Checked apart from the exit code, which means something only when the program ended
    // normally.
    EXPECT_EQ(Process.exitStatus(), QProcess::NormalExit) << "the program crashed";
    EXPECT_EQ(Process.exitCode(), Case.Status);
    EXPECT_EQ(Process.readAllStandardOutput().toStdString(), Case.Out);
    // Kept in a variable because reading empties the buffer, and the text is needed for both the
    // check and its failure message.
    const std::string Err = Process.readAllStandardError().toStdString();
    if (Case.ErrHas.empty())
        EXPECT_EQ(Err, "");
    else
        EXPECT_NE(Err.find(Case.ErrHas), std::string::npos) << Err;

    // Many rows leave no "nuovi" behind, and Snapshot would throw on a folder that does not exist;
    // the map then stays empty, which is what a row without Copies expects.
    const fs::path Out = Folder.Dir() / "nuovi";
    std::map<std::string, std::string> Copies;
    if (fs::is_directory(Out))
        Copies = test::Snapshot(Out);
    // Comparing whole maps catches a missing copy, an extra one and wrong bytes in a single check.
    EXPECT_EQ(Copies, Case.Copies);
    // Covers every file the row supplied, rule files included, whatever the exit status.
    for (const auto &[Name, Bytes] : Case.Files)
        EXPECT_EQ(ReadBytes(Folder.Dir() / Name), Bytes) << Name << " must stay as it was";
}

// FF cannot occur in UTF-8. It stands on the third line, after the declaration and the line with
// the two words, hence the "riga 3" in the expected note. The second word has a capital, so the
// count of 2 also shows that letter case is ignored.
const std::string StrayUtf8 = MetaUtf8 + "<p>citt\xc3\xa0 e Citt\xc3\xa0\n<p>\xff\n";

INSTANTIATE_TEST_SUITE_P(
    Encodings, HtmswapProgram,
    ::testing::Values(
        // The page says Windows-1252: new text goes in in Windows-1252 even
        // though the page held only ASCII so far.
        TProgramCase{.Name = "DeclaredWindows1252GetsItsOwnBytes",
                     .Files = {{"a.htm", Meta1252 + "<p>paese</p>\n"}},
                     .Args = {"--search", "paese", "--replace", "citt\xc3\xa0"},
                     .Status = 0,
                     .Copies = {{"a.htm", "<meta charset=\"windows-1252\">\r\n<p>citt\xe0</p>\r\n"}},
                     .Out = "nuovi/a.htm: 1 sostituzione\nTotale: 1 sostituzione in 1 file\n"},
        TProgramCase{.Name = "CharacterTheDeclaredEncodingLacksIsAnError",
                     .Files = {{"a.htm", Meta1252 + "<p>paese</p>\n"}},
                     .Args = {"--search", "paese", "--replace", "\xe2\x9c\x93"},
                     .Status = 1,
                     .ErrHas = "\"a.htm\" è scritto in Windows-1252, che non ha tutti i caratteri di "
                               "\"\xe2\x9c\x93\" (riga 2): per questo file non è stato scritto nulla"},
        // One stray byte does not make a declared UTF-8 page Windows-1252.
        TProgramCase{.Name = "DeclaredUtf8WithAStrayByte",
                     .Files = {{"a.htm", StrayUtf8}},
                     .Args = {"--search", "citt\xc3\xa0", "--replace", "pi\xc3\xb9 bella"},
                     .Status = 0,
                     .Copies = {{"a.htm", MetaUtf8Copy + "<p>pi\xc3\xb9 bella e pi\xc3\xb9 bella\r\n<p>\xff\r\n"}},
                     .Out = "nuovi/a.htm: 2 sostituzioni (dichiara UTF-8 ma ha byte che non lo sono (riga 3): letta "
                            "come UTF-8, quei byte restano come sono)\nTotale: 2 sostituzioni in 1 file\n"},
        TProgramCase{.Name = "ByteOrderMarkOverTheDeclaration",
                     .Files = {{"a.htm", "\xef\xbb\xbf" + Meta1252 + "citt\xc3\xa0\n"}},
                     .Args = {"--search", "citt\xc3\xa0", "--replace", "caff\xc3\xa8"},
                     .Status = 0,
                     .Copies = {{"a.htm", "\xef\xbb\xbf<meta charset=\"windows-1252\">\r\ncaff\xc3\xa8\r\n"}},
                     .Out = "nuovi/a.htm: 1 sostituzione (dichiara \xc2\xabwindows-1252\xc2\xbb ma inizia con il BOM "
                            "UTF-8: letta come UTF-8)\nTotale: 1 sostituzione in 1 file\n"},
        // The reader shows such a page in Windows-1252 too: the copy keeps
        // to what it declares, and the author is told.
        TProgramCase{.Name = "DeclaredWindows1252HoldingUtf8",
                     .Files = {{"a.htm", Meta1252 + "citt\xc3\xa0\n"}},
                     .Args = {"--search", "citt", "--replace", "caff\xc3\xa8"},
                     .Status = 0,
                     .Copies = {{"a.htm", "<meta charset=\"windows-1252\">\r\ncaff\xe8\xc3\xa0\r\n"}},
                     .Out = "nuovi/a.htm: 1 sostituzione (dichiara \xc2\xabwindows-1252\xc2\xbb ma i suoi byte sono "
                            "UTF-8: letta come Windows-1252)\nTotale: 1 sostituzione in 1 file\n"},
        // A charset the tool cannot write takes ASCII strings only.
        TProgramCase{.Name = "UnknownCharsetWithAsciiStrings",
                     .Files = {{"a.htm", "<meta charset=\"iso-8859-2\">\nx\n"}},
                     .Args = {"--search", "x", "--replace", "y"},
                     .Status = 0,
                     .Copies = {{"a.htm", "<meta charset=\"iso-8859-2\">\r\ny\r\n"}},
                     .Out = "nuovi/a.htm: 1 sostituzione (dichiara \xc2\xabiso-8859-2\xc2\xbb, che htmswap non sa "
                            "scrivere: letta come UTF-8)\nTotale: 1 sostituzione in 1 file\n"},
        TProgramCase{.Name = "UnknownCharsetWithOtherStrings",
                     .Files = {{"a.htm", "<meta charset=\"iso-8859-2\">\nx\n"}},
                     .Args = {"--search", "x", "--replace", "\xc3\xa8"},
                     .Status = 1,
                     .ErrHas = "\"a.htm\" dichiara la codifica \xc2\xabiso-8859-2\xc2\xbb, che htmswap non sa "
                               "scrivere, e le stringhe non sono solo ASCII: per questo file non è stato scritto "
                               "nulla"}),
    orve::testing::RowName);

// A page in UTF-16 with a character beyond the first plane (a surrogate
// pair) and an unpaired surrogate, both kept.
const std::u16string Utf16Page = u"<p>Citt\u00e0 \U0001F600 \xD800 citt\u00e0</p>\n\r";
// The page ends in LF then CR, which is two line ends and not one, so the copy ends in CR LF
// twice. Both spellings of the word are replaced, and the surrogates between them must come
// through unchanged.
const std::u16string Utf16Copy = u"<p>pi\u00f9 \U0001F600 \xD800 pi\u00f9</p>\r\n\r\n";

// Plain letters in UTF-16 have a zero byte each and must pass, yet a whole zero character is
// refused, so the test for zeros has to look at characters there. The literals with a zero inside
// give their length, 5 units or 8 bytes, or they would end at it. Utf16CutShortRefused adds one
// byte to ten and gets an odd length. In the big-endian row the last line has no line end, and the
// copy gains one. ZeroByteRefused stops at b.htm: a.htm keeps its copy, c.htm gets none, and no
// total is printed.
INSTANTIATE_TEST_SUITE_P(
    ZeroBytes, HtmswapProgram,
    ::testing::Values(
        TProgramCase{.Name = "Utf16LittleEndianStaysUtf16",
                     .Files = {{"a.htm", Utf16(Utf16Page, false)}},
                     .Args = {"--search", "citt\xc3\xa0", "--replace", "pi\xc3\xb9"},
                     .Status = 0,
                     .Copies = {{"a.htm", Utf16(Utf16Copy, false)}},
                     .Out = "nuovi/a.htm: 2 sostituzioni\nTotale: 2 sostituzioni in 1 file\n"},
        TProgramCase{.Name = "Utf16BigEndianStaysUtf16",
                     .Files = {{"a.htm", Utf16(u"<meta charset=\"utf-8\">\nciao", true)}},
                     .Args = {"--search", "CIAO", "--replace", "\xe2\x82\xac"},
                     .Status = 0,
                     .Copies = {{"a.htm", Utf16(u"<meta charset=\"utf-8\">\r\n\u20ac\r\n", true)}},
                     .Out = "nuovi/a.htm: 1 sostituzione (dichiara \xc2\xabutf-8\xc2\xbb ma inizia con il BOM "
                            "UTF-16: letta come UTF-16)\nTotale: 1 sostituzione in 1 file\n"},
        TProgramCase{.Name = "Utf16CutShortRefused",
                     .Files = {{"a.htm", Utf16(u"ciao", false) + "c"}},
                     .Args = {"--search", "a", "--replace", "b"},
                     .Status = 1,
                     .ErrHas = "Impossibile leggere \"a.htm\": è scritto in UTF-16 ma finisce a metà di un carattere"},
        TProgramCase{.Name = "Utf16WithAZeroCharacterRefused",
                     .Files = {{"a.htm", Utf16(std::u16string(u"ci\0ao", 5), false)}},
                     .Args = {"--search", "a", "--replace", "b"},
                     .Status = 1,
                     .ErrHas = "\"a.htm\": contiene byte zero"},
        // Earlier copies stay; the page with the zero byte gets none.
        TProgramCase{.Name = "ZeroByteRefused",
                     .Files = {{"a.htm", "uno\n"}, {"b.htm", std::string("due\0tre\n", 8)}, {"c.htm", "tre\n"}},
                     .Args = {"--search", "uno", "--replace", "1"},
                     .Status = 1,
                     .Copies = {{"a.htm", "1\r\n"}},
                     .Out = "nuovi/a.htm: 1 sostituzione\n",
                     .ErrHas = "htmswap: Impossibile leggere \"b.htm\": contiene byte zero, quindi non è una pagina "
                               "di testo (né UTF-16 con BOM): per questo file non è stato scritto nulla"}),
    orve::testing::RowName);

// A page without a match is still copied, with its line ends changed, and counts among the files:
// 2 + 0 + 1 gives 3 replacements in 3 files. The noun is singular for 1 only, so 0 takes the
// plural. When nothing was replaced, a sentence saying why stands in place of the total, and the
// status is still 0, also when no file name matched. OutputFolderNotCreatable runs without write
// permission and must fail before it reports a page.
INSTANTIATE_TEST_SUITE_P(
    Summary, HtmswapProgram,
    ::testing::Values(
        TProgramCase{.Name = "PerFileAndTotal",
                     .Files = {{"a.htm", "due e DUE\n"}, {"b.htm", "tre\n"}, {"c.htm", "due\n"}},
                     .Args = {"--search", "due", "--replace", "2"},
                     .Status = 0,
                     .Copies = {{"a.htm", "2 e 2\r\n"}, {"b.htm", "tre\r\n"}, {"c.htm", "2\r\n"}},
                     .Out = "nuovi/a.htm: 2 sostituzioni\nnuovi/b.htm: 0 sostituzioni\nnuovi/c.htm: 1 sostituzione\n"
                            "Totale: 3 sostituzioni in 3 file\n"},
        TProgramCase{.Name = "NothingMatched",
                     .Files = {{"a.htm", "paese\n"}},
                     .Args = {"--search", "citt\xc3\xa0", "--replace", "x"},
                     .Status = 0,
                     .Copies = {{"a.htm", "paese\r\n"}},
                     .Out = "nuovi/a.htm: 0 sostituzioni\nNessuna sostituzione: \xc2\xab"
                            "citt\xc3\xa0\xc2\xbb non compare in nessun file\n"},
        TProgramCase{.Name = "NoFileMatched",
                     .Files = {{"a.txt", "paese\n"}},
                     .Args = {"--search", "paese", "--replace", "x"},
                     .Status = 0,
                     .Out = "Nessuna sostituzione: nessun file corrisponde a \xc2\xab*.htm\xc2\xbb\n"},
        TProgramCase{.Name = "OutputFolderNotCreatable",
                     .Files = {{"a.htm", "paese\n"}},
                     .Args = {"--search", "paese", "--replace", "x"},
                     .Status = 1,
                     .ErrHas = "htmswap: impossibile creare la cartella \xc2\xabnuovi\xc2\xbb: permesso negato\n",
                     .As = TRunAs::NoWrite}),
    orve::testing::RowName);

INSTANTIATE_TEST_SUITE_P(
    Options, HtmswapProgram,
    ::testing::Values(
        // In their order, each on what the one before left, on every page.
        TProgramCase{
            .Name = "RuleFile",
            .Files = {{"regole.txt", "\xef\xbb\xbfgatto\tcane\r\n\r\ncane\tlupo\ncitt\xc3\xa0\tpaese\t2\n"},
                      {"a.htm", "Gatto e cane\n"},
                      {"b.htm", Meta1252 + "citt\xe0\n"}},
            .Args = {"--rules", "regole.txt"},
            .Status = 0,
            .Copies = {{"a.htm", "lupo e lupo\r\n"}, {"b.htm", "<meta charset=\"windows-1252\">\r\npaese\t2\r\n"}},
            .Out = "nuovi/a.htm: 3 sostituzioni\nnuovi/b.htm: 1 sostituzione\n"
                   "Totale: 4 sostituzioni in 2 file\n"},
        TProgramCase{.Name = "RuleFileNoneMatched",
                     .Files = {{"regole.txt", "uno\t1\ndue\t2\n"}, {"a.htm", "tre\n"}},
                     .Args = {"--rules", "regole.txt"},
                     .Status = 0,
                     .Copies = {{"a.htm", "tre\r\n"}},
                     .Out = "nuovi/a.htm: 0 sostituzioni\nNessuna sostituzione: \xc2\xabuno\xc2\xbb, "
                            "\xc2\xab"
                            "due\xc2\xbb non compaiono in nessun file\n"},
        TProgramCase{.Name = "RuleLineWithoutTab",
                     .Files = {{"regole.txt", "uno\t1\ndue 2\n"}, {"a.htm", "uno\n"}},
                     .Args = {"--rules", "regole.txt"},
                     .Status = 2,
                     .ErrHas = "htmswap: il file delle regole 'regole.txt', riga 2: manca il tab tra la stringa da "
                               "cercare e la nuova\n"},
        TProgramCase{.Name = "RulesWithSearch",
                     .Files = {{"regole.txt", "uno\t1\n"}},
                     .Args = {"--rules", "regole.txt", "--search", "a", "--replace", "b"},
                     .Status = 2,
                     .ErrHas = "--rules non va insieme a --search e --replace"},
        TProgramCase{.Name = "MissingRuleFile",
                     .Files = {{"a.htm", "uno\n"}},
                     .Args = {"--rules", "manca.txt"},
                     .Status = 2,
                     .ErrHas = "impossibile leggere il file delle regole 'manca.txt'"},
        TProgramCase{.Name = "CaseMatched",
                     .Files = {{"a.htm", "Citt\xc3\xa0 citt\xc3\xa0 CITT\xc3\xa0\n"}},
                     .Args = {"--case", "--search", "citt\xc3\xa0", "--replace", "x"},
                     .Status = 0,
                     .Copies = {{"a.htm", "Citt\xc3\xa0 x CITT\xc3\xa0\r\n"}},
                     .Out = "nuovi/a.htm: 1 sostituzione\nTotale: 1 sostituzione in 1 file\n"},
        TProgramCase{.Name = "CaseTakesNoValue",
                     .Args = {"--case=si", "--search", "a", "--replace", "b"},
                     .Status = 2,
                     .ErrHas = "--case non vuole un valore"},
        // The pattern's letters are matched in their case, as in the shell.
        TProgramCase{.Name = "PatternIsCaseSensitive",
                     .Files = {{"index.htm", "a\n"}, {"INDEX.HTM", "a\n"}, {"Altro.Htm", "a\n"}},
                     .Args = {"--search", "a", "--replace", "b"},
                     .Status = 0,
                     .Copies = {{"index.htm", "b\r\n"}},
                     .Out = "nuovi/index.htm: 1 sostituzione\nTotale: 1 sostituzione in 1 file\n"},
        TProgramCase{.Name = "UnknownOption",
                     .Files = {{"a.htm", "a\n"}},
                     .Args = {"--bogus"},
                     .Status = 2,
                     .ErrHas = "htmswap: argomento sconosciuto '--bogus'\nProva 'htmswap --help'.\n"},
        TProgramCase{.Name = "Version", .Args = {"--version"}, .Status = 0, .Out = "htmswap 4.0\n"},
        TProgramCase{.Name = "WindowWithoutDisplay",
                     .Args = {},
                     .Status = 2,
                     .ErrHas = "htmswap: nessuno schermo su cui aprire la finestra",
                     .As = TRunAs::NoDisplay}),
    orve::testing::RowName);

} // namespace
} // namespace htmswap
