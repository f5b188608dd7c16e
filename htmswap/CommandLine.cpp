#include "CommandLine.h"

#include "SwapRun.h"

#include <optional>

namespace htmswap {

std::string UsageText()
{
    return "Uso: htmswap --search S --replace R [--pattern P] [--dir D]\n"
           "     htmswap            (senza argomenti: apre la finestra)\n"
           "\n"
           "Sostituisce S con R in ogni file della cartella D (di solito la cartella\n"
           "corrente) il cui nome corrisponde al modello P (di solito *.htm; * ? [...]\n"
           "come nella shell, nomi nascosti compresi, sottocartelle escluse). Le copie\n"
           "modificate vanno con lo stesso nome in D/nuovi, creata se manca; i file\n"
           "letti non vengono mai cambiati.\n"
           "\n"
           "Nella ricerca maiuscole e minuscole da a a z sono uguali; ogni altro byte\n"
           "deve corrispondere esattamente. Anche le occorrenze che il nuovo testo forma\n"
           "con i vicini vengono sostituite, a meno che R contenga S: allora la ricerca\n"
           "riprende dopo ogni R inserito. Le righe finiscono con CR LF, CR o LF e sono\n"
           "scritte con CR LF; un byte zero chiude il testo di un file.\n"
           "\n"
           "  --search S    la stringa da cercare (anche vuota: solo copie)\n"
           "  --replace R   la stringa da mettere al suo posto (anche vuota)\n"
           "  --pattern P   quali nomi di file prendere (di solito *.htm)\n"
           "  --dir D       la cartella in cui lavorare (di solito .)\n"
           "  -h, --help    questo testo\n"
           "\n"
           "Scrive il percorso di ogni copia. Stato di uscita: 0 fatto, 1 un file non\n"
           "si poteva leggere o scrivere (le copie scritte prima restano), 2 argomenti\n"
           "sbagliati.\n";
}

int RunCommandLine(const std::vector<std::string> &Args, std::ostream &Out, std::ostream &Err)
{
    std::optional<std::string> Search, Replacement, Pattern, Folder;
    struct TOption {
        const char *Name;
        std::optional<std::string> *Value;
    };
    const TOption Options[] = {
        {"--search", &Search}, {"--replace", &Replacement}, {"--pattern", &Pattern}, {"--dir", &Folder}};

    auto UsageError = [&Err](const std::string &Message) {
        Err << "htmswap: " << Message << "\nProva 'htmswap --help'.\n";
        return ExitUsage;
    };

    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string &Arg = Args[I];
        if (Arg == "-h" || Arg == "--help") {
            Out << UsageText();
            return ExitOk;
        }
        const TOption *Found = nullptr;
        std::optional<std::string> Inline;
        for (const TOption &Option : Options) {
            const std::string Name = Option.Name;
            if (Arg == Name) {
                Found = &Option;
            } else if (Arg.compare(0, Name.size() + 1, Name + "=") == 0) {
                Found = &Option;
                Inline = Arg.substr(Name.size() + 1);
            }
            if (Found)
                break;
        }
        if (!Found)
            return UsageError("argomento sconosciuto '" + Arg + "'");
        if (Found->Value->has_value())
            return UsageError(std::string(Found->Name) + " dato due volte");
        if (Inline) {
            *Found->Value = *Inline;
        } else {
            if (I + 1 == Args.size())
                return UsageError(std::string(Found->Name) + " vuole un valore");
            *Found->Value = Args[++I];
        }
    }
    if (!Search)
        return UsageError("manca --search");
    if (!Replacement)
        return UsageError("manca --replace");
    if (Folder && Folder->empty())
        return UsageError("--dir è vuoto");

    TRunOptions Run;
    Run.Folder = Folder.value_or(".");
    Run.Pattern = Pattern.value_or("*.htm");
    Run.Search = *Search;
    Run.Replacement = *Replacement;
    const TRunReport Report = RunReplacement(Run, [&](const std::string &Name) {
        Out << ShownPath(Run.Folder, std::string(OutputFolderName) + "/" + Name) << '\n' << std::flush;
    });
    if (!Report.Ok) {
        Err << "htmswap: " << Report.Error << '\n';
        return ExitRunFailed;
    }
    return ExitOk;
}

} // namespace htmswap
