#include "CommandLine.h"

#include "SwapRun.h"

#include <optional>

namespace htmswap {

std::string UsageText()
{
    return "Usage: htmswap --search S --replace R [--pattern P] [--dir D]\n"
           "       htmswap            (no arguments: opens the window)\n"
           "\n"
           "Replaces S by R in every file of folder D (default: the current folder)\n"
           "whose name matches the wildcard pattern P (default: *.htm; * ? [...] as in\n"
           "the shell, hidden names included, subfolders not searched). The changed\n"
           "copies go under the same names into D/nuovi, which is created when missing;\n"
           "the files read are never changed.\n"
           "\n"
           "Letter case of a to z is ignored in the search; every other byte must match\n"
           "exactly. Occurrences that the new text forms with its neighbours are replaced\n"
           "too, unless R itself contains S: then the search goes on after each\n"
           "inserted R. Lines end at CR LF, CR or LF and are written with CR LF; a zero\n"
           "byte ends a file's text.\n"
           "\n"
           "  --search S    the string to look for (may be empty: copies only)\n"
           "  --replace R   the string to put in its place (may be empty)\n"
           "  --pattern P   which file names to take (default *.htm)\n"
           "  --dir D       the folder to work in (default .)\n"
           "  -h, --help    this text\n"
           "\n"
           "Prints the path of each copy written. Exit status: 0 done, 1 a file could\n"
           "not be read or written (the copies written before it stay), 2 bad arguments.\n";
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
        Err << "htmswap: " << Message << "\nTry 'htmswap --help'.\n";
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
            return UsageError("unknown argument '" + Arg + "'");
        if (Found->Value->has_value())
            return UsageError(std::string(Found->Name) + " given twice");
        if (Inline) {
            *Found->Value = *Inline;
        } else {
            if (I + 1 == Args.size())
                return UsageError(std::string(Found->Name) + " needs a value");
            *Found->Value = Args[++I];
        }
    }
    if (!Search)
        return UsageError("--search is missing");
    if (!Replacement)
        return UsageError("--replace is missing");
    if (Folder && Folder->empty())
        return UsageError("--dir is empty");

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
