#include "SwapRun.h"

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
        return "accesso negato";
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

// A text that is not UTF-8 up to its first zero byte (where the text ends).
bool IsWindows1252Text(std::string_view Text)
{
    return !platform::encoding::IsValidUtf8(Text.substr(0, Text.find('\0')));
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
    // write into it reports it.
    ::mkdirat(FolderFd.Get(), OutputFolderName, 0777);

    std::string ListError;
    const std::vector<std::string> Names = MatchingEntries(FolderFd.Get(), Options.Pattern, ListError);
    if (!ListError.empty())
        return Fail("Impossibile leggere l'elenco della cartella " + Quoted(Folder) + ": " + ListError);

    // Strings typed as UTF-8 go as they are into UTF-8 (and plain ASCII)
    // files. A file that is not UTF-8 is an old Windows-1252 page: there they
    // are looked for and written in Windows-1252, so that a typed "città"
    // finds its one-byte form and the copy never mixes two encodings. Strings
    // given as bytes that are not UTF-8 are used as they are everywhere.
    TLineReplacer Replacer(Options.Search, Options.Replacement);
    const bool TypedUtf8 =
        platform::encoding::IsValidUtf8(Options.Search) && platform::encoding::IsValidUtf8(Options.Replacement);
    std::optional<TLineReplacer> Replacer1252; // made at the first Windows-1252 file
    bool Replacement1252Exists = true;
    TFd OutFd;
    std::string Text;
    std::string Changed;
    for (const std::string &Name : Names) {
        std::string Why;
        if (!ReadEntry(FolderFd.Get(), Name, Text, Why))
            return Fail("Impossibile leggere " + Quoted(ShownPath(Folder, Name)) + ": " + Why);

        TLineReplacer *Used = &Replacer;
        bool ReplacementFits = true;
        if (TypedUtf8 && IsWindows1252Text(Text)) {
            if (!Replacer1252) {
                const auto Search = platform::encoding::Utf8ToWindows1252(Options.Search);
                const auto New = platform::encoding::Utf8ToWindows1252(Options.Replacement);
                Replacement1252Exists = New.has_value();
                // A search string the code page cannot hold never occurs in
                // such a file. A new string it cannot hold is an error only
                // where it would be inserted.
                Replacer1252.emplace(Search ? *Search : std::string(), New ? *New : Options.Replacement);
            }
            Used = &*Replacer1252;
            ReplacementFits = Replacement1252Exists;
        }

        Changed.clear();
        const TConvertResult Converted = ConvertText(Text, *Used, Changed);
        if (!Converted.Ok)
            return Fail("Sostituendo " + Quoted(Options.Search) + " con " + Quoted(Options.Replacement) +
                        " si formano sempre nuove occorrenze nella riga " + std::to_string(Converted.FailedLine) +
                        " di " + Quoted(ShownPath(Folder, Name)) + ": per questo file non è stato scritto nulla");
        if (!ReplacementFits && Converted.FirstChanged != 0)
            return Fail(Quoted(ShownPath(Folder, Name)) +
                        " è scritto in Windows-1252, che non ha tutti i caratteri di " + Quoted(Options.Replacement) +
                        " (riga " + std::to_string(Converted.FirstChanged) +
                        "): per questo file non è stato scritto nulla");

        const std::string OutPath = ShownPath(Folder, std::string(OutputFolderName) + "/" + Name);
        if (!OutFd.Valid()) {
            OutFd.Reset(::openat(FolderFd.Get(), OutputFolderName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
        Report.Written.push_back(Name);
        if (OnWritten)
            OnWritten(Name);
    }
    return Report;
}

} // namespace htmswap
