/*
 * Runs htmswap's command line inside the test process, through RunCommandLine, one table row at a
 * time. For each row the test fills a new folder with the same three small files, puts the
 * folder's path into the row's arguments and expected texts, and calls the function with two
 * string streams in place of the console. It then compares the exit status, the exact output and a
 * part of the messages, and checks that a page it supplied was not altered. The path is known only
 * at run time, so the rows carry a placeholder for it.
 */
#include "CommandLine.h"

#include "RowNames.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace htmswap {
namespace {

using test::ReadBytes;
using test::TTestFolder;
namespace fs = std::filesystem;

struct TCliCase {
    const char *Name;
    std::vector<std::string> Args; // "{dir}" stands for the test's folder
    // Also decides a further check: with ExitUsage the output folder must not exist after the run.
    int Status;
    std::string Out;    // exact; "{dir}" as above
    std::string ErrHas; // part of the messages; empty: no messages at all
};

// GoogleTest prints a row through this operator when a check fails; without it the row would
// appear as a dump of its bytes.
std::ostream &operator<<(std::ostream &Os, const TCliCase &Case)
{
    return Os << Case.Name;
}

// Text comes by value, so the replacements are made in a copy and the shared row keeps its
// placeholder.
std::string Expand(std::string Text, const std::string &Dir)
{
    // Each search starts again from the beginning and the loop ends when no placeholder is left,
    // so Dir must not contain "{dir}" itself. With Dir "/tmp/t", "{dir}/manca" becomes
    // "/tmp/t/manca"; 5 is the placeholder's length.
    for (std::size_t At; (At = Text.find("{dir}")) != std::string::npos;)
        Text.replace(At, 5, Dir);
    return Text;
}

// The usage text, written out: the options' table and the prose around it
// must say this.
const std::string ExpectedUsage = "Uso: htmswap --search S --replace R [--pattern P] [--dir D] [--case]\n"
                                  "     htmswap --rules FILE [--pattern P] [--dir D] [--case]\n"
                                  "     htmswap            (senza argomenti: apre la finestra)\n"
                                  "\n"
                                  "Sostituisce S con R in ogni file della cartella D (di solito la cartella\n"
                                  "corrente) il cui nome corrisponde al modello P (di solito *.htm; * ? [...]\n"
                                  "come nella shell, maiuscole e minuscole distinte, nomi nascosti compresi,\n"
                                  "sottocartelle escluse). Le copie modificate vanno con lo stesso nome in\n"
                                  "D/nuovi, creata se manca; i file letti non vengono mai cambiati. Con --rules\n"
                                  "le coppie del file sono applicate una dopo l'altra a ogni file.\n"
                                  "\n"
                                  "Nella ricerca maiuscole e minuscole da a a z sono uguali (con --case no);\n"
                                  "ogni altro byte deve corrispondere esattamente. Anche le occorrenze che il\n"
                                  "nuovo testo forma con i vicini vengono sostituite, a meno che R contenga S:\n"
                                  "allora la ricerca riprende dopo ogni R inserito. Le righe finiscono con\n"
                                  "CR LF, CR o LF e sono scritte con CR LF.\n"
                                  "\n"
                                  "Le stringhe, in UTF-8, sono cercate e scritte nella codifica di ogni file,\n"
                                  "decisa come fa il lettore: BOM, poi charset dichiarato, poi UTF-8 se i byte\n"
                                  "lo sono, altrimenti Windows-1252. Un file UTF-16 (con BOM) resta UTF-16; un\n"
                                  "altro file con byte zero non è una pagina e ferma il lavoro.\n"
                                  "\n"
                                  "  --search S    la stringa da cercare (anche vuota: solo copie)\n"
                                  "  --replace R   la stringa da mettere al suo posto (anche vuota)\n"
                                  "  --rules FILE  più coppie, una per riga: cerca<TAB>sostituisci (UTF-8)\n"
                                  "  --pattern P   quali nomi di file prendere (di solito *.htm)\n"
                                  "  --dir D       la cartella in cui lavorare (di solito .)\n"
                                  "  --case        maiuscole e minuscole diverse anche da a a z\n"
                                  "  --version     la versione\n"
                                  "  --help        questo testo (anche -h)\n"
                                  "\n"
                                  "Scrive per ogni copia il suo percorso e quante sostituzioni contiene, poi\n"
                                  "il totale. Stato di uscita: 0 fatto, 1 un file non si poteva leggere,\n"
                                  "scrivere o convertire (le copie scritte prima restano), 2 argomenti o file\n"
                                  "delle regole sbagliati.\n";

class HtmswapCommandLine : public ::testing::TestWithParam<TCliCase> {};

TEST_P(HtmswapCommandLine, RunsAndReports)
{
    const TCliCase &Case = GetParam();
    // Made anew for each row, so a "nuovi" left by one row cannot upset the checks of the next.
    TTestFolder Folder;
    // The capitals matter: "due" must find "DUE" to give the count of 1 that the rows expect for
    // this file.
    Folder.Write("a.htm", "uno DUE tre\n");
    Folder.Write("b.htm", "due\n");
    Folder.Write("c.txt", "due\n");
    const std::string Dir = Folder.Dir().string();

    std::vector<std::string> Args;
    for (const std::string &Arg : Case.Args)
        Args.push_back(Expand(Arg, Dir));
    // Two separate streams, so that a message sent to the wrong one fails a check.
    std::ostringstream Out, Err;
    EXPECT_EQ(RunCommandLine(Args, Out, Err), Case.Status);
    EXPECT_EQ(Out.str(), Expand(Case.Out, Dir));
    // An empty text is found in any string, so a row that expects silence needs a comparison of
    // its own.
    if (Case.ErrHas.empty()) {
        EXPECT_EQ(Err.str(), "");
    } else {
        EXPECT_NE(Err.str().find(Expand(Case.ErrHas, Dir)), std::string::npos) << Err.str();
    }
    EXPECT_EQ(ReadBytes(Folder.Dir() / "a.htm"), "uno DUE tre\n");
    if (Case.Status == ExitUsage) {
        EXPECT_FALSE(fs::exists(Folder.Dir() / "nuovi")) << "bad arguments must not touch the folder";
    }
}

// In FolderStopsRun the pattern "*" also takes in "nuovi", which the test did not make and the run
// itself must have created. The three copies are reported first, then the folder ends the run with
// no total line. "--replace=" counts as a given, empty value, while MissingReplace leaves the
// option out and is refused. MissingValue puts --search last so that nothing follows it.
// UnknownArgument also lacks --search and --replace, but the message must name the misspelt
// option.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmswapCommandLine,
    ::testing::Values(
        TCliCase{"Run",
                 {"--pattern", "*.htm", "--search", "due", "--replace", "2", "--dir", "{dir}"},
                 ExitOk,
                 "{dir}/nuovi/a.htm: 1 sostituzione\n{dir}/nuovi/b.htm: 1 sostituzione\n"
                 "Totale: 2 sostituzioni in 2 file\n",
                 ""},
        TCliCase{"EqualsFormAndDefaultPattern",
                 {"--search=due", "--replace=", "--dir={dir}"},
                 ExitOk,
                 "{dir}/nuovi/a.htm: 1 sostituzione\n{dir}/nuovi/b.htm: 1 sostituzione\n"
                 "Totale: 2 sostituzioni in 2 file\n",
                 ""},
        TCliCase{"FolderStopsRun",
                 {"--pattern", "*", "--search", "x", "--replace", "y", "--dir", "{dir}"},
                 ExitRunFailed,
                 "{dir}/nuovi/a.htm: 0 sostituzioni\n{dir}/nuovi/b.htm: 0 sostituzioni\n"
                 "{dir}/nuovi/c.txt: 0 sostituzioni\n",
                 "htmswap: Impossibile leggere \"{dir}/nuovi\": è una cartella"},
        TCliCase{"MissingFolder",
                 {"--search", "x", "--replace", "y", "--dir", "{dir}/manca"},
                 ExitRunFailed,
                 "",
                 "Impossibile aprire la cartella"},
        TCliCase{"Help", {"--help"}, ExitOk, ExpectedUsage, ""},
        TCliCase{"ShortHelp", {"-h"}, ExitOk, ExpectedUsage, ""},
        TCliCase{"MissingReplace", {"--search", "x", "--dir", "{dir}"}, ExitUsage, "", "manca --replace"},
        TCliCase{"MissingValue",
                 {"--dir", "{dir}", "--replace", "y", "--search"},
                 ExitUsage,
                 "",
                 "--search vuole un valore"},
        TCliCase{"GivenTwice",
                 {"--search", "x", "--search", "y", "--replace", "z", "--dir", "{dir}"},
                 ExitUsage,
                 "",
                 "--search dato due volte"},
        TCliCase{
            "UnknownArgument", {"--dir", "{dir}", "--serch", "x"}, ExitUsage, "", "argomento sconosciuto '--serch'"}),
    orve::testing::RowName);

} // namespace
} // namespace htmswap
