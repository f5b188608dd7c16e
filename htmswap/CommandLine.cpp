/*
 * Turns the program's arguments into one replacement run and an exit status. RunCommandLine looks
 * each argument up in the table from Options, gathers the values, checks which of them may go
 * together, fills a TRunOptions and hands it to RunReplacement, whose callback prints a line per
 * report. The arguments and the rule file are checked in full before the run starts, so a usage
 * error comes before any copy is made. UsageText lists its options from the same table, so the
 * names it shows are the ones the parser accepts.
 */
#include "CommandLine.h"

#include "RuleFile.h"
#include "SwapRun.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace htmswap {

// The order matters: RunCommandLine pairs the first six entries by index with its own array of
// values. An entry added or moved among them needs the same change there, or a value ends up in
// the wrong variable.
const std::vector<TOptionInfo> &Options()
{
    static const std::vector<TOptionInfo> Table = {
        {"--search", "S", "la stringa da cercare (anche vuota: solo copie)"},
        {"--replace", "R", "la stringa da mettere al suo posto (anche vuota)"},
        {"--rules", "FILE", "più coppie, una per riga: cerca<TAB>sostituisci (UTF-8)"},
        {"--pattern", "P", "quali nomi di file prendere (di solito *.htm)"},
        {"--dir", "D", "la cartella in cui lavorare (di solito .)"},
        {"--case", "", "maiuscole e minuscole diverse anche da a a z"},
        {"--version", "", "la versione"},
        {"--help", "", "questo testo (anche -h)"},
    };
    return Table;
}

std::string UsageText()
{
    std::string Text = "Uso: htmswap --search S --replace R [--pattern P] [--dir D] [--case]\n"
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
                       "\n";
    for (const TOptionInfo &Option : Options()) {
        std::string Line = "  " + std::string(Option.Name);
        if (*Option.Value)
            Line += " " + std::string(Option.Value);
        // Pads the name column to 16 characters so that the help texts line up. The widest entry,
        // "  --rules FILE", takes 14; resize would cut one longer than 16, so the column must grow
        // with it.
        Line.resize(16, ' ');
        Text += Line + Option.Help + "\n";
    }
    Text += "\n"
            "Scrive per ogni copia il suo percorso e quante sostituzioni contiene, poi\n"
            "il totale. Stato di uscita: 0 fatto, 1 un file non si poteva leggere,\n"
            "scrivere o convertire (le copie scritte prima restano), 2 argomenti o file\n"
            "delle regole sbagliati.\n";
    return Text;
}

int RunCommandLine(const std::vector<std::string> &Args, std::ostream &Out, std::ostream &Err)
{
    // Optionals keep "not given" apart from "given empty": --search with an empty string is
    // accepted further down, a missing --search is an error.
    std::optional<std::string> Search, Replacement, RulesFile, Pattern, Folder, MatchCase;
    // Same order as the first entries of Options(). --version and --help have no place here
    // because they are answered before the lookup.
    std::optional<std::string> *const Values[] = {&Search, &Replacement, &RulesFile, &Pattern, &Folder, &MatchCase};

    auto UsageError = [&Err](const std::string &Message) {
        Err << "htmswap: " << Message << "\nProva 'htmswap --help'.\n";
        return ExitUsage;
    };

    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string &Arg = Args[I];
        // Arguments are handled left to right, so this wins over mistakes that come later but not
        // over one already met. Right after an option that takes a value, "--help" is that value
        // and does not get here.
        if (Arg == "-h" || Arg == "--help") {
            Out << UsageText();
            return ExitOk;
        }
        if (Arg == "--version") {
            Out << "htmswap " << Version << '\n';
            return ExitOk;
        }
        // The array's size stands for "not found", and the loop stops as soon as Found differs
        // from it.
        std::size_t Found = std::size(Values);
        std::optional<std::string> Inline;
        for (std::size_t K = 0; K < std::size(Values) && Found == std::size(Values); ++K) {
            const std::string Name = Options()[K].Name;
            if (Arg == Name) {
                Found = K;
            } else if (Arg.compare(0, Name.size() + 1, Name + "=") == 0) {
                // The comparison includes the "=", so "--directory=x" is not taken for --dir.
                // "--dir=pages" gives "pages", and "--search=" gives an empty string, which still
                // counts as a value.
                Found = K;
                Inline = Arg.substr(Name.size() + 1);
            }
        }
        if (Found == std::size(Values))
            return UsageError("argomento sconosciuto '" + Arg + "'");
        const TOptionInfo &Option = Options()[Found];
        std::optional<std::string> &Value = *Values[Found];
        if (Value.has_value())
            return UsageError(std::string(Option.Name) + " dato due volte");
        if (!*Option.Value) {
            if (Inline)
                return UsageError(std::string(Option.Name) + " non vuole un valore");
            Value = "";
        } else if (Inline) {
            Value = *Inline;
        } else {
            if (I + 1 == Args.size())
                return UsageError(std::string(Option.Name) + " vuole un valore");
            Value = Args[++I];
        }
    }
    TRunOptions Run;
    if (RulesFile) {
        if (Search || Replacement)
            return UsageError("--rules non va insieme a --search e --replace");
        std::ifstream File(*RulesFile, std::ios::binary);
        const std::string Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
        // Tested after the read: a file that did not open simply yields no bytes, and without this
        // test it would be reported as a file without pairs.
        if (!File.is_open() || File.bad())
            return UsageError("impossibile leggere il file delle regole '" + *RulesFile + "'");
        std::string Why;
        if (!ParseRules(Bytes, Run.Rules, Why))
            return UsageError("il file delle regole '" + *RulesFile + "', " + Why);
    } else {
        if (!Search)
            return UsageError("manca --search");
        if (!Replacement)
            return UsageError("manca --replace");
        Run.Search = *Search;
        Run.Replacement = *Replacement;
    }
    if (Folder && Folder->empty())
        return UsageError("--dir è vuoto");

    Run.Folder = Folder.value_or(".");
    Run.Pattern = Pattern.value_or("*.htm");
    Run.MatchCase = MatchCase.has_value();
    // Flushed line by line, so a script reading the output sees each report at once, and the lines
    // already printed stand if the run fails later.
    const TRunReport Report = RunReplacement(Run, [&](const TFileReport &File) {
        Out << FileSummaryLine(Run.Folder, File) << '\n' << std::flush;
    });
    if (!Report.Ok) {
        Err << "htmswap: " << Report.Error << '\n';
        return ExitRunFailed;
    }
    Out << TotalSummaryLine(Run, Report) << '\n';
    return ExitOk;
}

} // namespace htmswap
