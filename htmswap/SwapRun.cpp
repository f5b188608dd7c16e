#include "SwapRun.h"

#include "PageEncoding.h"
#include "SwapCore.h"
#include "encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace htmswap {

namespace {

class TFd {
public:
    explicit TFd(int Fd = -1) : FFd(Fd) {}
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    ~TFd() { Reset(); }
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    void Reset(int Fd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = Fd;
    }
    int Release()
    {
        const int Fd = FFd;
        FFd = -1;
        return Fd;
    }

private:
    int FFd;
};

std::string Quoted(const std::string &Path)
{
    return "\"" + Path + "\"";
}

// The authors read Italian: the system's reasons they are likely to meet, in
// Italian; any other in the system's own words.
std::string SystemError(int Code)
{
    switch (Code) {
    case ENOENT:
        return "il file o la cartella non esiste";
    case EACCES:
    case EPERM:
        return "permesso negato";
    case EISDIR:
        return "è una cartella";
    case ENOTDIR:
        return "non è una cartella";
    case ENOSPC:
        return "spazio esaurito sul disco";
    case EDQUOT:
        return "quota del disco superata";
    case EROFS:
        return "il disco è di sola lettura";
    case EIO:
        return "errore di lettura o scrittura sul disco";
    case ENAMETOOLONG:
        return "nome troppo lungo";
    case ELOOP:
        return "troppi collegamenti simbolici";
    case EMFILE:
    case ENFILE:
        return "troppi file aperti";
    default:
        return std::strerror(Code);
    }
}

// Reads a whole regular file of the folder. Opened without blocking, so that
// a FIFO or a device that matches the pattern is refused instead of waited on.
bool ReadEntry(int FolderFd, const std::string &Name, std::string &Text, std::string &Why)
{
    TFd Fd(::openat(FolderFd, Name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!Fd.Valid()) {
        Why = SystemError(errno);
        return false;
    }
    struct stat St {};
    if (::fstat(Fd.Get(), &St) != 0) {
        Why = SystemError(errno);
        return false;
    }
    if (S_ISDIR(St.st_mode)) {
        Why = SystemError(EISDIR);
        return false;
    }
    if (!S_ISREG(St.st_mode)) {
        Why = "non è un file normale";
        return false;
    }
    Text.clear();
    Text.resize(static_cast<std::size_t>(St.st_size) + 1);
    std::size_t Got = 0;
    for (;;) {
        if (Got == Text.size())
            Text.resize(Text.size() * 2);
        const ssize_t N = ::read(Fd.Get(), Text.data() + Got, Text.size() - Got);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            Why = SystemError(errno);
            return false;
        }
        if (N == 0)
            break;
        Got += static_cast<std::size_t>(N);
    }
    Text.resize(Got);
    return true;
}

bool WriteAll(int Fd, const std::string &Data)
{
    std::size_t Done = 0;
    while (Done < Data.size()) {
        const ssize_t N = ::write(Fd, Data.data() + Done, Data.size() - Done);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Done += static_cast<std::size_t>(N);
    }
    return true;
}

// Writes Data as Name in the folder: into a temporary file first, renamed
// over Name only once complete. The rename replaces a link named Name rather
// than writing through it.
bool WriteCopy(int OutFd, const std::string &Name, const std::string &Data, std::string &Why)
{
    static unsigned Serial = 0;
    std::string Temp;
    TFd Fd;
    for (int Try = 0; Try < 100 && !Fd.Valid(); ++Try) {
        Temp = ".htmswap-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial) + ".tmp";
        Fd.Reset(::openat(OutFd, Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!Fd.Valid() && errno != EEXIST)
            break;
    }
    if (!Fd.Valid()) {
        Why = SystemError(errno);
        return false;
    }
    int Error = 0;
    if (!WriteAll(Fd.Get(), Data))
        Error = errno;
    if (::close(Fd.Release()) != 0 && Error == 0)
        Error = errno;
    if (Error == 0 && ::renameat(OutFd, Temp.c_str(), OutFd, Name.c_str()) != 0)
        Error = errno;
    if (Error != 0) {
        ::unlinkat(OutFd, Temp.c_str(), 0);
        Why = SystemError(Error);
        return false;
    }
    return true;
}

std::string Guillemets(std::string_view Text)
{
    return "\xC2\xAB" + std::string(Text) + "\xC2\xBB";
}

std::string Count(std::size_t Replaced)
{
    return std::to_string(Replaced) + (Replaced == 1 ? " sostituzione" : " sostituzioni");
}

std::vector<TRule> PairsOf(const TRunOptions &Options)
{
    if (!Options.Rules.empty())
        return Options.Rules;
    return {{Options.Search, Options.Replacement}};
}

// The replacers of a run for pages of one encoding, one per pair.
struct TReplacerSet {
    std::vector<TLineReplacer> Replacers;
    std::vector<bool> Fits; // false where the page's encoding has no form of the new string
};

TReplacerSet AsGiven(const std::vector<TRule> &Pairs, TLineReplacer::TCase Case)
{
    TReplacerSet Set;
    for (const TRule &Pair : Pairs) {
        Set.Replacers.emplace_back(Pair.Search, Pair.Replacement, TLineReplacer::DefaultWorkAllowance, Case);
        Set.Fits.push_back(true);
    }
    return Set;
}

TReplacerSet InWindows1252(const std::vector<TRule> &Pairs, TLineReplacer::TCase Case)
{
    TReplacerSet Set;
    for (const TRule &Pair : Pairs) {
        const auto Search = platform::encoding::Utf8ToWindows1252(Pair.Search);
        const auto New = platform::encoding::Utf8ToWindows1252(Pair.Replacement);
        // A search string the code page cannot hold never occurs in such a
        // page. A new string it cannot hold is an error only where it would
        // be inserted.
        Set.Replacers.emplace_back(Search ? *Search : std::string(), New ? *New : Pair.Replacement,
                                   TLineReplacer::DefaultWorkAllowance, Case);
        Set.Fits.push_back(New.has_value());
    }
    return Set;
}

bool IsAscii(std::string_view Text)
{
    return std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

} // namespace

std::string ShownPath(const std::string &Folder, const std::string &Relative)
{
    if (Folder.empty() || Folder == ".")
        return Relative;
    if (Folder.back() == '/')
        return Folder + Relative;
    return Folder + "/" + Relative;
}

std::vector<std::string> MatchingEntries(int FolderFd, const std::string &Pattern, std::string &Error)
{
    std::vector<std::string> Names;
    const int Dup = ::dup(FolderFd);
    if (Dup < 0) {
        Error = SystemError(errno);
        return Names;
    }
    DIR *Dir = ::fdopendir(Dup);
    if (!Dir) {
        Error = SystemError(errno);
        ::close(Dup);
        return Names;
    }
    ::rewinddir(Dir);
    for (;;) {
        errno = 0;
        const dirent *Entry = ::readdir(Dir);
        if (!Entry) {
            if (errno != 0)
                Error = SystemError(errno);
            break;
        }
        const char *Name = Entry->d_name;
        if (std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0)
            continue;
        // No FNM_PERIOD: a leading dot is matched like any other byte, so
        // hidden entries take part.
        if (::fnmatch(Pattern.c_str(), Name, 0) == 0)
            Names.emplace_back(Name);
    }
    ::closedir(Dir);
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::string FileSummaryLine(const std::string &Folder, const TFileReport &File)
{
    std::string Line = ShownPath(Folder, std::string(OutputFolderName) + "/" + File.Name) + ": " + Count(File.Replaced);
    if (!File.Note.empty())
        Line += " (" + File.Note + ")";
    return Line;
}

std::string TotalSummaryLine(const TRunOptions &Options, const TRunReport &Report)
{
    if (Report.Replaced > 0)
        return "Totale: " + Count(Report.Replaced) + " in " + std::to_string(Report.Files.size()) + " file";
    if (Report.Files.empty())
        return "Nessuna sostituzione: nessun file corrisponde a " + Guillemets(Options.Pattern);
    const std::vector<TRule> Pairs = PairsOf(Options);
    if (Pairs.size() == 1 && Pairs.front().Search.empty())
        return "Nessuna sostituzione: la stringa da cercare è vuota (solo copie)";
    std::string Searches;
    for (const TRule &Pair : Pairs)
        Searches += (Searches.empty() ? "" : ", ") + Guillemets(Pair.Search);
    return "Nessuna sostituzione: " + Searches + (Pairs.size() == 1 ? " non compare" : " non compaiono") +
           " in nessun file";
}

TRunReport RunReplacement(const TRunOptions &Options, const TFileWritten &OnWritten)
{
    TRunReport Report;
    auto Fail = [&Report](std::string Message) {
        Report.Ok = false;
        Report.Error = std::move(Message);
        return Report;
    };
    const std::string Folder = Options.Folder.empty() ? "." : Options.Folder;
    // Only names of the folder are matched; a path could never match and
    // would leave the user wondering why nothing was written.
    if (Options.Pattern.find('/') != std::string::npos)
        return Fail("Il modello " + Quoted(Options.Pattern) +
                    " contiene una cartella: scrivi un modello di nomi di file come \"*.htm\"");

    TFd FolderFd(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!FolderFd.Valid())
        return Fail("Impossibile aprire la cartella " + Quoted(Folder) + ": " + SystemError(errno));

    // A missing or uncreatable "nuovi" is not an error by itself: the first
    // write into it reports it, with the reason it could not be created.
    int MakeFolderError = 0;
    if (::mkdirat(FolderFd.Get(), OutputFolderName, 0777) != 0 && errno != EEXIST)
        MakeFolderError = errno;

    std::string ListError;
    const std::vector<std::string> Names = MatchingEntries(FolderFd.Get(), Options.Pattern, ListError);
    if (!ListError.empty())
        return Fail("Impossibile leggere l'elenco della cartella " + Quoted(Folder) + ": " + ListError);

    // Strings typed as UTF-8 are looked for and written in each page's own
    // encoding, so that a typed "città" finds its one-byte form in an old
    // Windows-1252 page and the copy never mixes two encodings. Strings
    // given as bytes that are not UTF-8 are used as they are, except in
    // UTF-16 pages, where bytes have no meaning.
    const std::vector<TRule> Pairs = PairsOf(Options);
    const auto Case = Options.MatchCase ? TLineReplacer::TCase::Matched : TLineReplacer::TCase::Ignored;
    bool TypedUtf8 = true, TypedAscii = true;
    for (const TRule &Pair : Pairs) {
        TypedUtf8 = TypedUtf8 && platform::encoding::IsValidUtf8(Pair.Search) &&
                    platform::encoding::IsValidUtf8(Pair.Replacement);
        TypedAscii = TypedAscii && IsAscii(Pair.Search) && IsAscii(Pair.Replacement);
    }
    TReplacerSet Utf8Set = AsGiven(Pairs, Case);
    std::optional<TReplacerSet> Windows1252Set; // made at the first Windows-1252 page
    TFd OutFd;
    std::string Text;
    std::string Decoded;
    std::string Changed;
    for (const std::string &Name : Names) {
        const std::string Shown = Quoted(ShownPath(Folder, Name));
        const std::string NothingWritten = ": per questo file non è stato scritto nulla";
        std::string Why;
        if (!ReadEntry(FolderFd.Get(), Name, Text, Why))
            return Fail("Impossibile leggere " + Shown + ": " + Why);

        const TPageEncoding Page = DecidePageEncoding(Text);
        const bool Utf16 = Page.Encoding == TTextEncoding::Utf16LE || Page.Encoding == TTextEncoding::Utf16BE;
        const bool BigEndian = Page.Encoding == TTextEncoding::Utf16BE;
        std::string_view Input = Text;
        if (Utf16) {
            if (!TypedUtf8)
                return Fail(Shown + " è scritto in UTF-16 e le stringhe date non sono UTF-8" + NothingWritten);
            auto Units = Utf16PageToText(Text, BigEndian);
            if (!Units)
                return Fail("Impossibile leggere " + Shown + ": è scritto in UTF-16 ma finisce a metà di un carattere" +
                            NothingWritten);
            Decoded = std::move(*Units);
            Input = Decoded;
        }
        // A zero byte would cut the copy short: such a file is not a page.
        if (Input.find('\0') != std::string_view::npos)
            return Fail("Impossibile leggere " + Shown +
                        ": contiene byte zero, quindi non è una pagina di testo (né UTF-16 con BOM)" + NothingWritten);
        if (!Page.DeclaredKnown && !TypedAscii)
            return Fail(Shown + " dichiara la codifica " + Guillemets(Page.Declared) +
                        ", che htmswap non sa scrivere, e le stringhe non sono solo ASCII" + NothingWritten);

        TReplacerSet *Set = &Utf8Set;
        if (TypedUtf8 && Page.Encoding == TTextEncoding::Windows1252) {
            if (!Windows1252Set)
                Windows1252Set = InWindows1252(Pairs, Case);
            Set = &*Windows1252Set;
        }
        std::size_t ReplacedBefore = 0;
        for (const TLineReplacer &Replacer : Set->Replacers)
            ReplacedBefore += Replacer.Replaced();

        Changed.clear();
        const TConvertResult Converted = ConvertText(Input, Set->Replacers, Changed);
        if (!Converted.Ok) {
            const TRule &Pair = Pairs[Converted.FailedRule];
            return Fail("Sostituendo " + Quoted(Pair.Search) + " con " + Quoted(Pair.Replacement) +
                        " si formano sempre nuove occorrenze nella riga " + std::to_string(Converted.FailedLine) +
                        " di " + Shown + NothingWritten);
        }
        for (std::size_t R = 0; R < Pairs.size(); ++R)
            if (!Set->Fits[R] && Converted.FirstChanged[R] != 0)
                return Fail(Shown + " è scritto in Windows-1252, che non ha tutti i caratteri di " +
                            Quoted(Pairs[R].Replacement) + " (riga " + std::to_string(Converted.FirstChanged[R]) + ")" +
                            NothingWritten);
        if (Utf16)
            Changed = TextToUtf16Page(Changed, BigEndian);

        const std::string OutPath = ShownPath(Folder, std::string(OutputFolderName) + "/" + Name);
        if (!OutFd.Valid()) {
            OutFd.Reset(::openat(FolderFd.Get(), OutputFolderName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!OutFd.Valid() && MakeFolderError != 0)
                return Fail("impossibile creare la cartella " + Guillemets(ShownPath(Folder, OutputFolderName)) + ": " +
                            SystemError(MakeFolderError));
            if (!OutFd.Valid())
                return Fail("Impossibile scrivere " + Quoted(OutPath) + ": " + SystemError(errno));
            // "nuovi" that leads back to the folder itself would overwrite
            // the originals.
            struct stat In {
            }, Out{};
            if (::fstat(FolderFd.Get(), &In) == 0 && ::fstat(OutFd.Get(), &Out) == 0 && In.st_dev == Out.st_dev &&
                In.st_ino == Out.st_ino)
                return Fail("Impossibile scrivere " + Quoted(OutPath) + ": la cartella " + Quoted(OutputFolderName) +
                            " è la cartella che si sta leggendo, e gli originali verrebbero sovrascritti");
        }
        if (!WriteCopy(OutFd.Get(), Name, Changed, Why))
            return Fail("Impossibile scrivere " + Quoted(OutPath) + ": " + Why);

        TFileReport File{Name, 0, Page.Note};
        for (const TLineReplacer &Replacer : Set->Replacers)
            File.Replaced += Replacer.Replaced();
        File.Replaced -= ReplacedBefore;
        Report.Replaced += File.Replaced;
        Report.Written.push_back(Name);
        Report.Files.push_back(File);
        if (OnWritten)
            OnWritten(Report.Files.back());
    }
    return Report;
}

} // namespace htmswap
