// quelvox: a command-line client of the speech library, for course authors
// and for testing. Lists the languages and voices of SPEECH.CFG, speaks a
// text, or renders it into a WAV or MP3 file.
//
// It uses only the library's C interface, as any host would: progress and
// Ctrl-C are GLib sources on the thread's main context, which the library
// dispatches while it waits for a rendering.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <glib.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DocumentSections.h"
#include "InputText.h"
#include "paths.h"
#include "quelvox.h"

namespace {

// The user's language: English when the locale asks for it, else Italian,
// the language orve and htmswap speak.
bool GItalian = true;

// Sets GItalian, which T reads for every message, so main calls it before the arguments are
// parsed.
void ChooseLanguage()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        // The first variable that is set and not empty decides, and the later ones are not looked
        // at. With LC_ALL empty and LC_MESSAGES "en_GB.UTF-8" the messages are English; with
        // LC_ALL "C" they are Italian whatever LANG says. When none is set, Italian stays.
        if (value != nullptr && *value != '\0') {
            GItalian = std::strncmp(value, "en", 2) != 0;
            return;
        }
    }
}

// A message in the user's language.
std::string T(const char *Italian, const char *English)
{
    return GItalian ? Italian : English;
}

// Exit codes scripts can test.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;        // the text could not be read, the file not written
constexpr int ExitUsage = 2;         // bad arguments, unknown language or voice
constexpr int ExitNoEngine = 3;      // no usable voice in the configuration
constexpr int ExitInterrupted = 130; // Ctrl-C (or SIGTERM)

// Printed as it stands, so line breaks and columns count. An option added to ParseArguments has to
// be described both here and in the Italian text.
const char *const UsageEnglish = R"(Usage: quelvox [OPTIONS] COMMAND [ARGUMENTS]

Commands:
  languages               list the languages: index and name
  voices [LANGUAGE]       list the voices of LANGUAGE (default: the current one)
  say [TEXT]              speak TEXT and wait until it has been spoken
  wave OUT [TEXT]         render TEXT into the WAV file OUT ("-": standard output)
  mp3 OUT [TEXT]          render TEXT into the MP3 file OUT ("-": standard output)
  wave|mp3 --out DIR FILE...
                          render each FILE into DIR/NAME.wav or DIR/NAME.mp3

The text is TEXT (several words are joined by blanks), else the contents of
the file given with -f, else standard input; TEXT and -f together are refused.
A page (.htm, .html) is read as the reader reads it; a text file by its
byte-order mark (UTF-8, UTF-16), else as UTF-8, else as Windows-1252. A PDF
is read in reading order, without running headers and footers; an EPUB book
chapter by chapter in its reading order. A file that is no text (a sound, an
image, NUL bytes) is refused.

With --out each FILE is rendered on its own, several at once, each exactly as
"wave|mp3 OUT -f FILE" renders it. A PDF with an outline, or an EPUB book,
gives one file per chapter, numbered (NAME-01.mp3, NAME-02.mp3, ...), an MP3
with its title, album and track. A file that cannot be read is reported and
the others are rendered (exit status 1). Ctrl-C cancels the whole batch:
finished files stay, unfinished ones leave nothing.

OUT is replaced only by a whole rendering: an interrupted or failed one leaves
it as it was. An existing OUT that is not a file of the kind being written
(or that is the text file) is refused unless --force is given. A pipe or a
device is written as a stream.

Options:
  -l, --language L   language by name (letters a-z in any case) or index
  -v, --voice V      voice of that language by name or index
  -s, --speed N      speed, in the voice's units (see "voices")
  -V, --volume N     volume, in the voice's units
  -p, --pitch N      pitch, in the voice's units
  -f, --file FILE    read the text from FILE ("-": standard input)
  -t, --test         use the language's test sentence as the text
  -b, --bitrate N    MP3 bit rate in kbit/s, 32 to 128 (default 64)
      --force        replace OUT even when it is not a WAV or MP3 file
      --out DIR      render each FILE given after DIR into that folder
  -j, --jobs N       with --out: render N files at once (default: the number
                     of processors)
      --section N    with -f: only the file's chapter N (from 1); an MP3 of a
                     book's chapter gets its title, album and track
      --progress     show the progress as lines "n%" on standard error, for
                     a program that shows it
      --scan         "say" only: speak syllable by syllable (word by word
                     for a language without hyphenation patterns)
  -q, --quiet        no progress display
      --verbose      also show the speech engines' own messages (they are
                     always written to $XDG_STATE_HOME/quelvox/engines.log,
                     default ~/.local/state/quelvox/engines.log)
  -h, --help         show this help and exit
      --version      show the version and exit

Values outside a voice's range are clamped to it (a warning says so).
Ctrl-C stops speaking or cancels a rendering; no partial file is left.
WAV files are 16-bit mono at the voice's own rate (espeak-ng 22050 Hz,
Festival 16000 Hz).

Configuration: $QUELVOX_ROOT/ZORVELLA/SPEECH.CFG, else
$XDG_CONFIG_HOME/ZORVELLA/SPEECH.CFG, else ~/.config/ZORVELLA/SPEECH.CFG;
without one of those, the system-wide ZORVELLA/SPEECH.CFG of
$XDG_CONFIG_DIRS (default /etc/xdg), which is only read.
Sound: QUELVOX_AUDIO=pulse|null (default: the sound server when one answers).
Messages are in English when the locale (LC_ALL, LC_MESSAGES, LANG) is
English, else in Italian.

Exit status: 0 done, 1 failed (text unreadable, file not written),
2 usage error, 3 no usable voice in the configuration, 130 interrupted.
)";

const char *const UsageItalian = R"(Uso: quelvox [OPZIONI] COMANDO [ARGOMENTI]

Comandi:
  languages               elenca le lingue: indice e nome
  voices [LINGUA]         elenca le voci di LINGUA (predefinita: quella attuale)
  say [TESTO]             legge TESTO ad alta voce e attende la fine
  wave OUT [TESTO]        registra TESTO nel file WAV OUT ("-": standard output)
  mp3 OUT [TESTO]         registra TESTO nel file MP3 OUT ("-": standard output)
  wave|mp3 --out CARTELLA FILE...
                          registra ogni FILE in CARTELLA/NOME.wav o CARTELLA/NOME.mp3

Il testo è TESTO (più parole sono unite da spazi), altrimenti il contenuto
del file indicato con -f, altrimenti lo standard input; TESTO e -f insieme
sono rifiutati. Una pagina (.htm, .html) è letta come la legge il lettore; un
file di testo secondo il suo BOM (UTF-8, UTF-16), altrimenti come UTF-8,
altrimenti come Windows-1252. Un PDF è letto nell'ordine di lettura, senza
intestazioni e piè di pagina; un libro EPUB capitolo per capitolo, nel suo
ordine di lettura. Un file che non è testo (un suono, un'immagine, byte NUL)
è rifiutato.

Con --out ogni FILE è registrato a sé, più d'uno alla volta, ciascuno
esattamente come lo registra "wave|mp3 OUT -f FILE". Un PDF con un indice, o
un libro EPUB, dà un file per capitolo, numerato (NOME-01.mp3, NOME-02.mp3,
...), un MP3 con titolo, album e traccia. Un file che non si può leggere è
segnalato e gli altri sono registrati (stato di uscita 1). Ctrl-C annulla
tutto: i file finiti restano, quelli non finiti non lasciano nulla.

OUT è sostituito solo da una registrazione completa: una interrotta o fallita
lo lascia com'era. Un OUT esistente che non è un file del tipo scritto (o che
è il file del testo) è rifiutato, salvo con --force. Una pipe o un
dispositivo sono scritti come flusso.

Opzioni:
  -l, --language L   lingua per nome (lettere a-z maiuscole o minuscole) o indice
  -v, --voice V      voce di quella lingua per nome o indice
  -s, --speed N      velocità, nelle unità della voce (vedi "voices")
  -V, --volume N     volume, nelle unità della voce
  -p, --pitch N      tono, nelle unità della voce
  -f, --file FILE    legge il testo da FILE ("-": standard input)
  -t, --test         usa come testo la frase di prova della lingua
  -b, --bitrate N    bit rate MP3 in kbit/s, da 32 a 128 (predefinito 64)
      --force        sostituisce OUT anche se non è un file WAV o MP3
      --out CARTELLA registra ogni FILE indicato dopo CARTELLA in quella cartella
  -j, --jobs N       con --out: registra N file alla volta (predefinito: il
                     numero dei processori)
      --section N    con -f: solo il capitolo N del file (da 1); l'MP3 del
                     capitolo di un libro ha titolo, album e traccia
      --progress     mostra l'avanzamento come righe "n%" sullo standard
                     error, per un programma che lo mostri
      --scan         solo "say": legge sillaba per sillaba (parola per parola
                     per una lingua senza regole di sillabazione)
  -q, --quiet        nessuna indicazione di avanzamento
      --verbose      mostra anche i messaggi propri dei motori di sintesi (sono
                     sempre scritti in $XDG_STATE_HOME/quelvox/engines.log,
                     predefinito ~/.local/state/quelvox/engines.log)
  -h, --help         mostra questo aiuto ed esce
      --version      mostra la versione ed esce

I valori fuori dall'intervallo di una voce vi sono ricondotti (un avviso lo dice).
Ctrl-C interrompe la lettura o annulla una registrazione; nessun file parziale resta.
I file WAV sono mono a 16 bit alla frequenza propria della voce (espeak-ng
22050 Hz, Festival 16000 Hz).

Configurazione: $QUELVOX_ROOT/ZORVELLA/SPEECH.CFG, altrimenti
$XDG_CONFIG_HOME/ZORVELLA/SPEECH.CFG, altrimenti ~/.config/ZORVELLA/SPEECH.CFG;
senza nessuno di questi, il file di sistema ZORVELLA/SPEECH.CFG di
$XDG_CONFIG_DIRS (predefinito /etc/xdg), che è solo letto.
Audio: QUELVOX_AUDIO=pulse|null (predefinito: il server audio se risponde).
I messaggi sono in inglese quando la lingua dell'ambiente (LC_ALL, LC_MESSAGES,
LANG) è l'inglese, altrimenti in italiano.

Stato di uscita: 0 fatto, 1 fallito (testo illeggibile, file non scritto),
2 errore d'uso, 3 nessuna voce utilizzabile nella configurazione, 130 interrotto.
)";

// The command line after parsing. The optional fields tell "not given" from any value: a setting
// that was not given leaves the voice as it is and is not passed on to a batch's children.
struct TOptions {
    std::string Command;
    // What these words mean depends on the command: the text for "say", the output and then the
    // text for a single rendering, the input files when OutFolder is set, a language for "voices".
    std::vector<std::string> Args;
    std::optional<std::string> Language;
    std::optional<std::string> Voice;
    // Whole numbers as typed. Only the bit rate has a fixed range, checked in ParseArguments; the
    // other three are compared with the selected voice's range in ApplyValue.
    std::optional<int32_t> Speed, Volume, Pitch, BitRate;
    std::optional<std::string> TextFile;
    bool Test = false;
    bool Quiet = false;
    bool Scan = false;
    bool Force = false;
    bool Verbose = false;
    // Lines for a program instead of a terminal display. A batch starts its children with this
    // option and reads their lines in TakeLines.
    bool ProgressLines = false;
    // When set, Render hands the whole job to TBatch instead of writing one file.
    std::optional<std::string> OutFolder;
    std::optional<int32_t> Jobs;
    std::optional<int32_t> Section;
};

// A failure that ends the program with a message and an exit code.
struct TExit {
    int Code;
    std::string Message;
};

// Throws instead of calling exit, so destructors still run (TProgress removes its timer and clears
// its line) and main can still shut the engine down.
[[noreturn]] void Fail(int Code, const std::string &Message)
{
    throw TExit{Code, Message};
}

// Takes a whole decimal number and nothing after it: "12" and "-5" pass, "12x", an empty text and
// values beyond 32 bits do not. Out is left untouched on failure, which Find relies on.
bool ParseInt(const std::string &Text, int32_t &Out)
{
    if (Text.empty())
        return false;
    // strtoll sets errno on overflow but does not reset it on success, so a value left by an
    // earlier call would look like an error.
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(Text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    Out = static_cast<int32_t>(value);
    return true;
}

// Works in two passes: the first splits "--name=value" into two words, the second walks the words
// and fills the options. Checks that involve several options come after the walk, because options
// may stand before or after the command.
TOptions ParseArguments(int Argc, char **Argv)
{
    // "--name=value" is taken as "--name value".
    std::vector<std::string> args;
    for (int i = 1; i < Argc; ++i) {
        const std::string arg = Argv[i];
        const size_t eq = arg.find('=');
        // After "--" the words are plain text, so something like "--a=b" must stay in one piece
        // there.
        const bool afterEnd = std::find(args.begin(), args.end(), "--") != args.end();
        if (!afterEnd && arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            // Only the first "=" splits: "--out=a=b" becomes "--out" and "a=b".
            args.push_back(arg.substr(0, eq));
            args.push_back(arg.substr(eq + 1));
        } else {
            args.push_back(arg);
        }
    }

    TOptions opts;
    // Shared by the loop and the two helpers below, so that a helper can consume the word after an
    // option.
    size_t i = 0;
    auto value = [&](const std::string &Name) -> std::string {
        if (i + 1 >= args.size())
            Fail(ExitUsage, T("l'opzione ", "option ") + Name + T(" richiede un valore", " needs a value"));
        // Moves the shared index, so the loop goes on after the value. The next word is taken even
        // when it starts with "-", which is what lets "--pitch -5" work.
        return args[++i];
    };
    auto number = [&](const std::string &Name) -> int32_t {
        const std::string text = value(Name);
        int32_t n = 0;
        if (!ParseInt(text, n))
            Fail(ExitUsage, T("l'opzione ", "option ") + Name +
                                T(" richiede un numero intero, non '", " needs a whole number, not '") + text + "'");
        return n;
    };
    bool endOfOptions = false;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" stands for standard input or output and an empty word can be a text, so
        // neither counts as an option. The first word of this sort is the command, the rest its
        // arguments.
        if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
            if (opts.Command.empty())
                opts.Command = arg;
            else
                opts.Args.push_back(arg);
        } else if (arg == "--") {
            // The marker itself is dropped. ChildArguments uses it so that an output path starting
            // with "-" is not read as an option.
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            // Returns at once, before the checks below, so help is shown without a command or
            // beside options that do not fit together.
            opts.Command = "help";
            return opts;
        } else if (arg == "--version") {
            opts.Command = "version";
            return opts;
        } else if (arg == "-l" || arg == "--language") {
            opts.Language = value(arg);
        } else if (arg == "-v" || arg == "--voice") {
            opts.Voice = value(arg);
        } else if (arg == "-s" || arg == "--speed") {
            opts.Speed = number(arg);
        } else if (arg == "-V" || arg == "--volume") {
            opts.Volume = number(arg);
        } else if (arg == "-p" || arg == "--pitch") {
            opts.Pitch = number(arg);
        } else if (arg == "-b" || arg == "--bitrate") {
            opts.BitRate = number(arg);
        } else if (arg == "-f" || arg == "--file") {
            opts.TextFile = value(arg);
        } else if (arg == "-t" || arg == "--test") {
            opts.Test = true;
        } else if (arg == "-q" || arg == "--quiet") {
            opts.Quiet = true;
        } else if (arg == "--scan") {
            opts.Scan = true;
        } else if (arg == "--force") {
            opts.Force = true;
        } else if (arg == "--verbose") {
            opts.Verbose = true;
        } else if (arg == "--progress") {
            opts.ProgressLines = true;
        } else if (arg == "--out") {
            opts.OutFolder = value(arg);
        } else if (arg == "-j" || arg == "--jobs") {
            opts.Jobs = number(arg);
        } else if (arg == "--section") {
            opts.Section = number(arg);
        } else {
            Fail(ExitUsage, T("opzione sconosciuta '", "unknown option '") + arg + "'");
        }
    }
    if (opts.Command.empty())
        Fail(ExitUsage, T("nessun comando indicato", "no command given"));
    if (opts.BitRate && (*opts.BitRate < 32 || *opts.BitRate > 128))
        Fail(ExitUsage,
             T("il bit rate MP3 deve essere da 32 a 128 kbit/s", "the MP3 bit rate must be from 32 to 128 kbit/s"));
    if (opts.BitRate && opts.Command != "mp3")
        Fail(ExitUsage, T("--bitrate vale solo per il comando \"mp3\"", "--bitrate belongs to the \"mp3\" command"));
    // These two commands share Render, and the batch and chapter options make sense only there.
    const bool rendering = opts.Command == "wave" || opts.Command == "mp3";
    if ((opts.OutFolder || opts.Jobs || opts.Section) && !rendering)
        Fail(ExitUsage, T("--out, --jobs e --section valgono solo per \"wave\" e \"mp3\"",
                          "--out, --jobs and --section belong to \"wave\" and \"mp3\""));
    if (opts.Jobs && !opts.OutFolder)
        Fail(ExitUsage, T("--jobs vale solo con --out", "--jobs belongs to --out"));
    if (opts.Jobs && *opts.Jobs < 1)
        Fail(ExitUsage, T("--jobs richiede almeno 1", "--jobs needs at least 1"));
    if (opts.Section && *opts.Section < 1)
        Fail(ExitUsage, T("--section conta da 1", "--section counts from 1"));
    if (opts.Section && !opts.TextFile)
        Fail(ExitUsage, T("--section vale solo con -f", "--section belongs to -f"));
    // A batch builds its children's -f and --section itself from the files and their chapters, so
    // the user's own would clash with them.
    if (opts.OutFolder && (opts.TextFile || opts.Test || opts.Section))
        Fail(ExitUsage, T("con --out i file da leggere seguono la cartella, senza -f, --test o --section",
                          "with --out the files to read follow the folder, without -f, --test or --section"));
    // Renderings are never scanned: the option would be silently ignored.
    if (opts.Scan && opts.Command != "say")
        Fail(ExitUsage, T("--scan vale solo per il comando \"say\"", "--scan belongs to the \"say\" command"));
    return opts;
}

// ---- text ----

std::string ReadAll(std::istream &In)
{
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// UTF-16 units of a UTF-8 text: the unit of the positions SAPI 5 voices report.
long Utf16Length(const std::string &Text)
{
    // Counts one unit for a character up to U+FFFF and two above it, so a plain letter followed by
    // a character above U+FFFF gives 3. TProgress divides the library's position by this count, so
    // both have to use the same unit.
    long units = 0;
    for (const char *p = Text.c_str(); *p != '\0'; p = g_utf8_next_char(p))
        units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    return units;
}

// Why a document has nothing to read, for the user.
std::string DocumentRefusal(const std::string &Name, quelvox::tool::TDocumentProblem Problem)
{
    using quelvox::tool::TDocumentProblem;
    switch (Problem) {
    case TDocumentProblem::DamagedPdf:
        return "'" + Name +
               T("' è un PDF danneggiato o incompleto: nulla da leggere",
                 "' is a damaged or incomplete PDF: nothing to read");
    case TDocumentProblem::LockedPdf:
        return "'" + Name +
               T("' è un PDF protetto da password: nulla da leggere",
                 "' is a PDF protected by a password: nothing to read");
    case TDocumentProblem::DamagedEpub:
        return "'" + Name +
               T("' è un libro EPUB danneggiato o incompleto: nulla da leggere",
                 "' is a damaged or incomplete EPUB book: nothing to read");
    case TDocumentProblem::NothingToRead:
        return "'" + Name +
               T("' non contiene testo (pagine solo immagine?): nulla da leggere",
                 "' holds no text (image pages only?): nothing to read");
    // NotText ends here. None does not, because both callers test for it first.
    default:
        return "'" + Name +
               T("' non è un testo né una pagina (dati binari): nulla da leggere",
                 "' is neither text nor a page (binary data): nothing to read");
    }
}

// The bytes of a file, or why they cannot be read.
bool ReadFileBytes(const std::string &Name, std::string &Bytes, std::string &Error)
{
    struct stat st;
    // On Linux a folder can be opened for reading and fails only at the first read, so it is
    // caught here with a message of its own.
    if (::stat(Name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        Error = T("impossibile leggere '", "cannot read '") + Name + T("': è una cartella", "': it is a folder");
        return false;
    }
    std::ifstream in(Name, std::ios::binary);
    if (!in) {
        Error = T("impossibile leggere '", "cannot read '") + Name + "': " + std::strerror(errno);
        return false;
    }
    Bytes = ReadAll(in);
    if (in.bad()) {
        Error = T("impossibile leggere '", "cannot read '") + Name + "'";
        return false;
    }
    return true;
}

// A file's name without its folder and its last extension.
std::string BaseName(const std::string &Path)
{
    // "/corso/uno.due.txt" gives "uno.due": only the last extension goes. The result names a
    // batch's outputs and the album of a book's chapters.
    std::string name = Path.substr(Path.rfind('/') == std::string::npos ? 0 : Path.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    // A dot in first place is part of the name, so ".note" stays whole instead of becoming empty.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// What a command speaks, and the tags of an MP3 of one chapter.
struct TSpoken {
    std::string Text;
    std::string Title, Album;
    // Tracks count from 1, so a Track of 0 means that there are no tags to write; Render tests
    // exactly that.
    int32_t Track = 0, TrackCount = 0;
};

// Finds the text in a fixed order: the test sentence, then the words of the command line, then -f
// or standard input. FirstTextArg is 0 for "say" and 1 for a rendering, whose first argument is
// the output. It ends the program through Fail when there is nothing to speak.
TSpoken TextOf(const TOptions &Opts, size_t FirstTextArg)
{
    TSpoken spoken;
    std::string &text = spoken.Text;
    // The sentence belongs to the current language, so PrepareVoice must have selected it before
    // this call.
    if (Opts.Test) {
        text = QV_GetTestMessage();
        if (text.empty())
            Fail(ExitFailed, T("la lingua '", "the language '") + QV_GetCurrentLanguageName() +
                                 T("' non ha una frase di prova", "' has no test sentence"));
        return spoken;
    }
    if (Opts.Args.size() > FirstTextArg) {
        for (size_t i = FirstTextArg; i < Opts.Args.size(); ++i)
            text += (i > FirstTextArg ? " " : "") + Opts.Args[i];
    } else {
        const bool fromFile = Opts.TextFile && *Opts.TextFile != "-";
        std::string bytes;
        if (fromFile) {
            std::string error;
            if (!ReadFileBytes(*Opts.TextFile, bytes, error))
                Fail(ExitFailed, error);
        } else {
            // The hint appears only when someone at a terminal may not expect the program to wait;
            // whoever wrote "-f -" asked for it.
            if (isatty(STDIN_FILENO) && !Opts.TextFile)
                std::cerr << T("quelvox: leggo il testo dallo standard input (terminalo con Ctrl-D)\n",
                               "quelvox: reading the text from standard input (end it with Ctrl-D)\n");
            bytes = ReadAll(std::cin);
        }
        const std::string name = fromFile ? *Opts.TextFile : T("lo standard input", "standard input");
        // Standard input has no name, so an empty one is passed and its kind is told from the
        // bytes alone. The readable name above is for messages only.
        const quelvox::tool::TDocument document = quelvox::tool::ReadDocument(bytes, fromFile ? *Opts.TextFile : "");
        if (document.Problem != quelvox::tool::TDocumentProblem::None)
            Fail(ExitFailed, DocumentRefusal(name, document.Problem));
        if (!Opts.Section) {
            text = document.Whole;
        } else {
            const auto count = static_cast<int32_t>(document.Sections.size());
            // The lower bound was checked in ParseArguments, so after this test the index below is
            // within the list. The numbers are those that a batch puts into its file names, as
            // both come from the same list of sections.
            if (*Opts.Section > count)
                Fail(ExitUsage, "'" + name + T("' ha ", "' has ") + std::to_string(count) +
                                    T(" sezioni, non ", " sections, not ") + std::to_string(*Opts.Section));
            const quelvox::tool::TSection &section = document.Sections[static_cast<size_t>(*Opts.Section - 1)];
            text = section.Text;
            // A chapter of a book is a track of its album.
            if (document.Chapters) {
                spoken.Album = fromFile ? BaseName(*Opts.TextFile) : "";
                // A chapter without a title gets the book's name, which is itself empty for
                // standard input.
                spoken.Title = section.Title.empty() ? spoken.Album : section.Title;
                spoken.Track = *Opts.Section;
                spoken.TrackCount = count;
            }
        }
    }
    // Catches an empty file or input, which is read without a problem, and words on the command
    // line that are only blanks.
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        Fail(ExitUsage, T("nessun testo da leggere", "no text to speak"));
    return spoken;
}

// ---- selection ----

std::string UpperAZ(std::string Text)
{
    // Changes only a to z, whatever the locale. The bytes of accented letters in UTF-8 stay as
    // they are, so "è" and "È" remain different names.
    for (char &c : Text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return Text;
}

// Index of Wanted (a name, or an index written as a number) in a list of
// Count names; -1 when nothing matches.
template <typename NameOf> int32_t Find(const std::string &Wanted, int32_t Count, NameOf &&Name)
{
    // Names are tried before numbers: a voice actually called "2" is found by its name even if
    // another one has index 2.
    for (int32_t i = 0; i < Count; ++i) {
        if (UpperAZ(Name(i)) == UpperAZ(Wanted))
            return i;
    }
    int32_t index = -1;
    if (ParseInt(Wanted, index) && index >= 0 && index < Count)
        return index;
    return -1;
}

void SelectLanguage(const std::string &Wanted)
{
    const int32_t index =
        Find(Wanted, QV_GetNumLanguages(), [](int32_t I) { return std::string(QV_GetLanguageName(I)); });
    if (index < 0)
        Fail(ExitUsage, T("lingua sconosciuta '", "unknown language '") + Wanted +
                            T("' (\"quelvox languages\" le elenca)", "' (\"quelvox languages\" lists them)"));
    // Voices are looked up within the current language, so this has to happen before SelectVoice.
    QV_SelectLanguageByIndex(index);
}

void SelectVoice(const std::string &Wanted)
{
    const int32_t index = Find(Wanted, QV_GetNumVoices(), [](int32_t I) { return std::string(QV_GetVoiceName(I)); });
    if (index < 0)
        Fail(ExitUsage, T("voce sconosciuta '", "unknown voice '") + Wanted + T("' per ", "' of ") +
                            QV_GetCurrentLanguageName() +
                            T(" (\"quelvox voices\" le elenca)", " (\"quelvox voices\" lists them)"));
    QV_SelectVoiceByIndex(index);
    // A voice that cannot be opened leaves its error code; speaking would
    // otherwise fall back to the language's first voice unnoticed.
    const int32_t error = QV_GetLastError();
    if (error != QV_ERROR_NONE)
        Fail(ExitFailed, T("impossibile aprire la voce '", "the voice '") + Wanted +
                             T("' (errore ", "' cannot be opened (error ") + std::to_string(error) + ")");
}

// Sets one value of the voice, warning when the voice's range clamps it.
void ApplyValue(const char *Name, std::optional<int32_t> Value, int32_t Min, int32_t Max, void (*Set)(int32_t))
{
    // An option that was not given changes nothing, not even to a default.
    if (!Value)
        return;
    if (*Value < Min || *Value > Max)
        std::cerr << T("quelvox: attenzione: ", "quelvox: warning: ") << Name << " " << *Value
                  << T(" è fuori dall'intervallo della voce ", " is outside the voice's range ") << Min << ".." << Max
                  << T("; uso ", "; using ") << (*Value < Min ? Min : Max) << "\n";
    // The value is passed on as typed; the limits here serve only for the warning.
    Set(*Value);
}

// Selects language and voice and then applies the settings, in that order, because the voices
// depend on the language and the ranges on the voice. Each command that speaks or renders goes
// through here.
void PrepareVoice(const TOptions &Opts)
{
    if (Opts.Language)
        SelectLanguage(*Opts.Language);
    if (Opts.Voice)
        SelectVoice(*Opts.Voice);
    // Opening the voice now reports a failure before any text is read.
    (void)QV_GetMaxSpeed();
    if (const int32_t error = QV_GetLastError(); error != QV_ERROR_NONE)
        Fail(ExitFailed, T("impossibile aprire la voce '", "the voice '") + QV_GetCurrentVoiceName() +
                             T("' (errore ", "' cannot be opened (error ") + std::to_string(error) + ")");
    // The ranges are asked for only after the voice has opened, as they are that voice's own.
    ApplyValue(GItalian ? "velocità" : "speed", Opts.Speed, QV_GetMinSpeed(), QV_GetMaxSpeed(), QV_SetSpeed);
    ApplyValue("volume", Opts.Volume, QV_GetMinVolume(), QV_GetMaxVolume(), QV_SetVolume);
    ApplyValue(GItalian ? "tono" : "pitch", Opts.Pitch, QV_GetMinPitch(), QV_GetMaxPitch(), QV_SetPitch);
}

// ---- interruption and progress ----

bool GInterrupted = false;
// What else an interruption stops: the renderings of a batch.
void (*GOnInterrupt)() = nullptr;

// GLib calls this from the main context, not inside the signal handler, so ordinary library calls
// are allowed. It also means that a Ctrl-C takes effect only when something runs that context.
gboolean OnSignal(gpointer)
{
    // The work is done once. In a batch a child can get both the terminal's Ctrl-C and the SIGTERM
    // of StopAll, and the second one changes nothing.
    if (!GInterrupted) {
        GInterrupted = true;
        QV_Abort();
        if (GOnInterrupt != nullptr)
            GOnInterrupt();
    }
    // Keeping the source keeps the handler: a second Ctrl-C during the clean-up would otherwise
    // end the process on the spot.
    return G_SOURCE_CONTINUE;
}

// Shows how far a rendering has come: on a terminal, or as lines "n%" for a
// program that shows it (--progress).
class TProgress {
public:
    // Lines take precedence over the terminal display and ignore Enabled, so --progress still
    // reports together with --quiet. TextUnits is the length that counts as 100%.
    TProgress(bool Enabled, bool Lines, long TextUnits)
        : FTerminal(Enabled && !Lines && isatty(STDERR_FILENO)), FLines(Lines), FTextUnits(TextUnits)
    {
        // With nothing to show no timer is made, and FSource stays 0 for the destructor.
        if (FTerminal || FLines)
            FSource = g_timeout_add(200, &TProgress::Tick, this);
    }

    // The timer holds a pointer to this object, so it has to be removed before the object goes.
    // Clearing the line then leaves room for the message that may follow.
    ~TProgress()
    {
        if (FSource != 0)
            g_source_remove(FSource);
        if (FShown && FTerminal)
            std::cerr << "\r\033[K" << std::flush;
    }

private:
    static gboolean Tick(gpointer Self)
    {
        static_cast<TProgress *>(Self)->Show();
        return G_SOURCE_CONTINUE;
    }

    void Show()
    {
        // Without a rendering under way there is no position worth showing.
        if (!QV_IsTalking())
            return;
        const long pos = QV_GetPositionUnicode();
        // Position 50 of 200 units gives 25. It stops at 99 because the text can be used up while
        // the file is still being completed, and an empty text gives 0 instead of a division by
        // zero.
        const long percent = FTextUnits > 0 ? std::min(pos * 100 / FTextUnits, 99L) : 0;
        if (FLines) {
            // A line is written only when the number changes, so a slow rendering does not repeat
            // itself five times a second.
            if (percent != FLast)
                std::cerr << percent << "%\n" << std::flush;
        } else {
            std::cerr << "\r\033[K" << T("Registrazione ", "Rendering ") << percent << "%" << std::flush;
        }
        FLast = percent;
        FShown = true;
    }

    bool FTerminal;
    bool FLines;
    long FTextUnits;
    guint FSource = 0;
    bool FShown = false;
    // No real percentage is -1, so the first line is written even when it is 0%.
    long FLast = -1;
};

// ---- commands ----

// Refuses an output that cannot be written before any time is spent on it.
void CheckWritable(const std::string &Output)
{
    struct stat st;
    if (::stat(Output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        Fail(ExitFailed,
             T("impossibile scrivere '", "cannot write '") + Output + T("': è una cartella", "': it is a folder"));
    const size_t slash = Output.rfind('/');
    // "uno.wav" is checked against ".", "/uno.wav" against "/" and "out/uno.wav" against "out".
    // The root needs its own case, since cutting at the slash would leave an empty name.
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : Output.substr(0, slash));
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        Fail(ExitFailed, T("impossibile scrivere '", "cannot write '") + Output +
                             T("': la cartella '", "': the folder '") + folder + T("' non esiste", "' does not exist"));
    if (::access(folder.c_str(), W_OK) != 0)
        Fail(ExitFailed, T("impossibile scrivere '", "cannot write '") + Output + "': " + std::strerror(errno));
}

// Whether the start of a file is one of the kind a rendering writes.
bool IsKindOfFile(const std::string &Name, bool Mp3)
{
    std::ifstream in(Name, std::ios::binary);
    char head[12] = {};
    in.read(head, sizeof head);
    const auto got = static_cast<size_t>(in.gcount());
    // A WAV header has four bytes of identifier, four of size and then "WAVE", hence the twelve
    // bytes. A shorter file cannot match.
    if (!Mp3)
        return got == 12 && (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) &&
               std::memcmp(head + 8, "WAVE", 4) == 0;
    const auto *b = reinterpret_cast<const unsigned char *>(head);
    // An MP3 starts either with an ID3 tag or directly with a frame, whose first eleven bits are
    // all set.
    return (got >= 3 && std::memcmp(head, "ID3", 3) == 0) || (got >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0);
}

// An output that would destroy what the user did not mean to replace: the
// text file itself, or a file that is no rendering of this kind (the usual
// slip is the input named first, "wave lezione.txt lezione.wav").
void CheckReplaceable(const TOptions &Opts, const std::string &Output, bool Mp3)
{
    struct stat out;
    // A new name has nothing to lose, and a pipe or device is written to, not replaced.
    if (::stat(Output.c_str(), &out) != 0 || !S_ISREG(out.st_mode))
        return;
    struct stat in;
    // Device and inode are compared instead of the names, so the text file is recognised under
    // another spelling, through a link or by a relative path. --force does not lift this refusal.
    if (Opts.TextFile && *Opts.TextFile != "-" && ::stat(Opts.TextFile->c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        Fail(ExitUsage,
             "'" + Output + T("' è il file del testo: non lo sostituisco", "' is the text file: it is not replaced"));
    // An empty file holds nothing to protect and may be replaced without --force.
    if (!Opts.Force && out.st_size > 0 && !IsKindOfFile(Output, Mp3))
        Fail(ExitUsage, "'" + Output +
                            (Mp3 ? T("' esiste e non è un file MP3: non lo sostituisco (--force per farlo; il file "
                                     "da scrivere va indicato prima del testo)",
                                     "' exists and is not an MP3 file: it is not replaced (--force replaces it; the "
                                     "output comes before the text)")
                                 : T("' esiste e non è un file WAV: non lo sostituisco (--force per farlo; il file "
                                     "da scrivere va indicato prima del testo)",
                                     "' exists and is not a WAV file: it is not replaced (--force replaces it; the "
                                     "output comes before the text)")));
}

int ListLanguages()
{
    // The printed index can be given back to --language, since Find accepts numbers as well as
    // names.
    for (int32_t i = 0; i < QV_GetNumLanguages(); ++i)
        std::cout << i << '\t' << QV_GetLanguageName(i) << '\n';
    return ExitOk;
}

int ListVoices(const TOptions &Opts)
{
    // A language given as an argument wins over --language; with neither, the current one is
    // listed.
    if (!Opts.Args.empty())
        SelectLanguage(Opts.Args[0]);
    else if (Opts.Language)
        SelectLanguage(*Opts.Language);
    if (Opts.Args.size() > 1)
        Fail(ExitUsage, T("\"voices\" accetta una sola lingua", "\"voices\" takes one language"));
    for (int32_t i = 0; i < QV_GetNumVoices(); ++i)
        std::cout << i << '\t' << QV_GetVoiceName(i) << '\n';
    return ExitOk;
}

int Say(const TOptions &Opts)
{
    // Comes before the text is fetched, because the test sentence depends on the language and a
    // voice that fails should be reported before standard input is read.
    PrepareVoice(Opts);
    const std::string text = TextOf(Opts, 0).Text;
    QV_SetScan(Opts.Scan ? 1 : 0);
    QV_SayText(text.c_str(), 0);
    // OnSignal can stop the speech while this waits. An interruption then shows only in the exit
    // status, without a message.
    QV_WaitUntilTalkEnd();
    return GInterrupted ? ExitInterrupted : ExitOk;
}

// ---- many files at once ----

// Each file (each chapter of a book) is rendered by the tool itself in a
// process of its own, as "quelvox wave|mp3 OUT -f FILE [--section N]" would
// render it alone: the speech engines keep one synthesiser per process, and
// so every output is exactly a single rendering's.
struct TJob {
    // One child process and what is known of it. GLib's callbacks hold pointers to these objects,
    // so they must not move once the first child has started.
    std::string Input;
    std::string Output;
    int32_t Section = 0; // 0: the whole file
    // Measured in bytes of text and at least 1 (see AddJob). It decides the starting order and how
    // much the job counts in the overall percentage.
    double Weight = 1;   // its share of the batch's text
    // Set while the job runs; 0 before its start and after Finish.
    GPid Pid = 0;
    // An open pipe while it is 0 or more. Back at -1, after a start, it means that all the output
    // has been read.
    int Err = -1;        // the child's standard error
    std::string Pending; // what came of it after the last line end
    int Percent = 0;
    bool Exited = false;
    int Status = 0;
};

// Renders many files with a limited number of child processes. Plan fills FJobs, Run starts the
// first children and then waits in the main context, and the callbacks OnOutput and OnExit report
// back until Finish closes each job. All of it happens on one thread, so the counters need no
// locks; Self leads the static callbacks to the one batch that is running.
class TBatch {
public:
    TBatch(const TOptions &Opts, bool Mp3) : FOpts(Opts), FMp3(Mp3) {}

    int Run()
    {
        Plan();
        if (FJobs.empty())
            Fail(ExitFailed, T("nessun file da registrare", "no file to render"));
        FTerminal = !FOpts.Quiet && !FOpts.ProgressLines && isatty(STDERR_FILENO);
        Self = this;
        // Set only after planning, when there can be children to stop. The lambda captures
        // nothing, so it converts to the plain function pointer and goes through Self.
        GOnInterrupt = [] { Self->StopAll(); };
        // A Ctrl-C while the files were read.
        while (g_main_context_iteration(nullptr, FALSE)) {}
        const size_t jobs = std::min(FJobs.size(), static_cast<size_t>(FOpts.Jobs.value_or(Cores())));
        // The longest first: the short ones then fill the gaps, and the
        // processes end at about the same time.
        std::vector<size_t> order(FJobs.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        // The sort is stable, so files of the same length keep the order of the command line.
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t A, size_t B) { return FJobs[A].Weight > FJobs[B].Weight; });
        const auto startMore = [&] {
            // Fills the free places. A child that cannot be started leaves FRunning as it was, so
            // the loop simply goes on to the next job; after an interruption nothing new starts.
            while (!GInterrupted && FNext < order.size() && FRunning < jobs)
                Start(FJobs[order[FNext++]]);
        };
        startMore();
        // Goes on after an interruption too, until the last running child has ended, so that each
        // can clean up before the final message.
        while (FRunning > 0) {
            // Sleeps until there is output, an exit or a signal, and handles it; only after that
            // can a place have become free.
            g_main_context_iteration(nullptr, TRUE);
            startMore();
        }
        GOnInterrupt = nullptr;
        ClearLine();
        if (GInterrupted)
            Fail(ExitInterrupted, T("interrotto; i file finiti restano, gli altri non sono stati scritti",
                                    "interrupted; the finished files stay, the others were not written"));
        if (FFailed > 0) {
            // Unreadable files never became jobs, so they are added back. Three text files of
            // which one is unreadable make two jobs, and the message says 1 of 3.
            const size_t all = FJobs.size() + FUnread;
            Fail(ExitFailed, std::to_string(FFailed) + T(" file su ", " of ") + std::to_string(all) +
                                 T(" non scritti", " files not written"));
        }
        return ExitOk;
    }

private:
    static int Cores()
    {
        // Counts the processors this process may use, not those of the machine: limited to 2 of 8,
        // it starts 2 jobs.
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return CPU_COUNT(&set);
        // sysconf gives -1 when it does not know, and the maximum turns that into one job.
        return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    }

    // Reads every file once, to know its chapters and their lengths; a file
    // that cannot be read is reported and the others are still rendered.
    void Plan()
    {
        const std::string folder = *FOpts.OutFolder;
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            Fail(ExitFailed, T("la cartella '", "the folder '") + folder + T("' non esiste", "' does not exist"));
        if (::access(folder.c_str(), W_OK) != 0)
            Fail(ExitFailed,
                 T("impossibile scrivere in '", "cannot write into '") + folder + "': " + std::strerror(errno));
        if (FOpts.Args.empty())
            Fail(ExitUsage,
                 T("indicare i file da registrare dopo la cartella", "give the files to render after the folder"));
        const std::string extension = FMp3 ? ".mp3" : ".wav";
        // An empty folder name has already failed at stat above, so there is a last character to
        // look at.
        const std::string prefix = folder.back() == '/' ? folder : folder + "/";
        std::vector<std::pair<std::string, std::string>> named; // output, input
        for (const std::string &input : FOpts.Args) {
            if (input == "-")
                Fail(ExitUsage, T("con --out lo standard input non è tra i file da leggere",
                                  "with --out standard input cannot be one of the files"));
            std::string bytes, error;
            if (!ReadFileBytes(input, bytes, error)) {
                Report(error);
                continue;
            }
            const quelvox::tool::TDocument document = quelvox::tool::ReadDocument(bytes, input);
            if (document.Problem != quelvox::tool::TDocumentProblem::None) {
                Report(DocumentRefusal(input, document.Problem));
                continue;
            }
            const std::string base = prefix + BaseName(input);
            if (!document.Chapters) {
                AddJob(input, base + extension, 0, document.Whole.size());
            } else {
                const size_t count = document.Sections.size();
                // At least two digits, and more when the count needs them, so that the names sort
                // in reading order: 12 chapters run from 01 to 12, 120 from 001 to 120.
                const int width = std::max(2, int(std::to_string(count).size()));
                for (size_t k = 0; k < count; ++k) {
                    std::string number = std::to_string(k + 1);
                    number.insert(0, static_cast<size_t>(width) - number.size(), '0');
                    AddJob(input, base + "-" + number + extension, int32_t(k + 1), document.Sections[k].Text.size());
                }
            }
        }
        // Two files rendered under one name would lose the first: refused
        // before anything is written.
        std::vector<std::pair<std::string, std::string>> outputs;
        for (const TJob &job : FJobs)
            outputs.emplace_back(job.Output, job.Input);
        // Sorting brings equal outputs together, so comparing neighbours is enough. For example
        // "a/uno.txt" and "b/uno.html" would both become "uno.wav" in the folder.
        std::sort(outputs.begin(), outputs.end());
        for (size_t k = 1; k < outputs.size(); ++k) {
            if (outputs[k].first == outputs[k - 1].first)
                Fail(ExitUsage, "'" + outputs[k - 1].second + T("' e '", "' and '") + outputs[k].second +
                                    T("' sarebbero scritti entrambi in '", "' would both be written as '") +
                                    outputs[k].first + "'");
        }
        // Up to here FFailed counts only files that could not be read. The number is kept apart
        // because failed renderings are added to FFailed later.
        FUnread = FFailed;
        for (const TJob &job : FJobs)
            FTotal += job.Weight;
    }

    void AddJob(const std::string &Input, const std::string &Output, int32_t Section, size_t TextBytes)
    {
        TJob job;
        job.Input = Input;
        job.Output = Output;
        job.Section = Section;
        // Never 0, so an empty text still counts as a job and the total of a batch with jobs is
        // above zero.
        job.Weight = double(std::max<size_t>(1, TextBytes));
        FJobs.push_back(std::move(job));
    }

    // Builds the command line with which a child renders one job alone. It is read by the same
    // ParseArguments, so an option that affects a rendering has to be repeated here or a batch
    // will ignore it.
    std::vector<std::string> ChildArguments(const TJob &Job) const
    {
        // The first word is the program itself. --progress makes the child write the "n%" lines
        // that TakeLines understands.
        std::vector<std::string> args{FSelf, FOpts.Command, "--progress"};
        // A name that starts with "-" would be taken for an option.
        args.push_back("-f");
        args.push_back(Job.Input[0] == '-' ? "./" + Job.Input : Job.Input);
        if (Job.Section > 0) {
            args.push_back("--section");
            args.push_back(std::to_string(Job.Section));
        }
        // Passed on as the user wrote it, name or number; PrepareVoice has already found it valid
        // in this process.
        if (FOpts.Language)
            args.insert(args.end(), {"--language", *FOpts.Language});
        if (FOpts.Voice)
            args.insert(args.end(), {"--voice", *FOpts.Voice});
        // The values as the voice took them: a value it clamped warned once, here.
        if (FOpts.Speed)
            args.insert(args.end(), {"--speed", std::to_string(QV_GetSpeed())});
        if (FOpts.Volume)
            args.insert(args.end(), {"--volume", std::to_string(QV_GetVolume())});
        if (FOpts.Pitch)
            args.insert(args.end(), {"--pitch", std::to_string(QV_GetPitch())});
        if (FOpts.BitRate)
            args.insert(args.end(), {"--bitrate", std::to_string(*FOpts.BitRate)});
        if (FOpts.Force)
            args.push_back("--force");
        if (FOpts.Verbose)
            args.push_back("--verbose");
        // The output is the only word after "--", so the child sees no text beside -f, a
        // combination that Render refuses.
        args.insert(args.end(), {"--", Job.Output});
        return args;
    }

    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed. The
    // setting outlasts the exec.
    static void ChildSetup(gpointer)
    {
        // A batch that dies takes its renderings with it (each leaves no file).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    }

    void Start(TJob &Job)
    {
        if (FSelf.empty()) {
            // The link leads to the running program itself, however it was called and whatever
            // PATH says. It is read once and kept for the later children.
            gchar *self = g_file_read_link("/proc/self/exe", nullptr);
            FSelf = self != nullptr ? self : "";
            g_free(self);
        }
        // argv below points into these strings, so they have to stay alive and unchanged until the
        // spawn call returns.
        std::vector<std::string> args = ChildArguments(Job);
        std::vector<gchar *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        GError *error = nullptr;
        // Without the do-not-reap flag the child watch below could not get the exit status.
        // Standard input is /dev/null, so children do not compete for the terminal, and only
        // standard error comes back through a pipe.
        const bool started = g_spawn_async_with_pipes(
            nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL),
            &TBatch::ChildSetup, nullptr, &Job.Pid, nullptr, nullptr, &Job.Err, &error);
        // The job counts as failed but never as running, so Run does not wait for it.
        if (!started) {
            Report("'" + Job.Output + T("' non è stato scritto: ", "' was not written: ") +
                   (error != nullptr ? error->message : ""));
            g_clear_error(&error);
            return;
        }
        ++FRunning;
        // The watch and the pipe both keep the address of this job inside FJobs, which does not
        // grow after Plan.
        g_child_watch_add(Job.Pid, &TBatch::OnExit, &Job);
        GIOChannel *channel = g_io_channel_unix_new(Job.Err);
        // The hang-up condition is needed to be called at the end of the output, where the pipe is
        // closed.
        g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &TBatch::OnOutput, &Job);
        // The watch holds its own reference, so the channel lives exactly as long as it is needed.
        g_io_channel_unref(channel);
    }

    static gboolean OnOutput(GIOChannel *, GIOCondition, gpointer Data)
    {
        auto &job = *static_cast<TJob *>(Data);
        char buffer[4096];
        // Reads once per call, straight from the descriptor. The context reported it ready, so
        // this does not hold up the other jobs.
        const ssize_t n = ::read(job.Err, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            return G_SOURCE_CONTINUE;
        if (n > 0) {
            // A read can end in the middle of a line, so the bytes are collected and only whole
            // lines are taken out.
            job.Pending.append(buffer, static_cast<size_t>(n));
            Self->TakeLines(job);
            return G_SOURCE_CONTINUE;
        }
        ::close(job.Err);
        // Must be set before Finish is called, because Finish takes it as the sign that the output
        // is complete.
        job.Err = -1;
        if (!job.Pending.empty()) {
            // A last line without a line end would otherwise stay in Pending and be lost.
            job.Pending += '\n';
            Self->TakeLines(job);
        }
        Self->Finish(job);
        return G_SOURCE_REMOVE;
    }

    static void OnExit(GPid Pid, gint Status, gpointer Data)
    {
        auto &job = *static_cast<TJob *>(Data);
        g_spawn_close_pid(Pid);
        job.Exited = true;
        // A child ended by a signal gets 128 plus its number, as in a shell: SIGKILL, 9, gives
        // 137. It can therefore not pass for a success.
        job.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        Self->Finish(job);
    }

    // A child's lines: "n%" is how far it has come, the rest its messages.
    void TakeLines(TJob &Job)
    {
        // With "12%\nmessage\n4" pending, it notes 12, prints the message and keeps the "4" for
        // the next read.
        for (size_t end; (end = Job.Pending.find('\n')) != std::string::npos;) {
            const std::string line = Job.Pending.substr(0, end);
            Job.Pending.erase(0, end + 1);
            // Two to four characters cover "0%" to "100%", and the first non-digit must be the
            // last character. Any other line is a message, except the usage hint, which would be
            // repeated for each child.
            if (line.size() >= 2 && line.size() <= 4 && line.back() == '%' &&
                line.find_first_not_of("0123456789") == line.size() - 1) {
                Job.Percent = std::atoi(line.c_str());
                ShowProgress();
            } else if (line != T("Provare \"quelvox --help\".", "Try \"quelvox --help\".")) {
                // The message takes the place of the progress line, which is then drawn again
                // below it. It already carries the child's own "quelvox: " prefix.
                ClearLine();
                std::cerr << line << "\n";
                ShowProgress();
            }
        }
    }

    // Done once it has exited and said all it had to say.
    void Finish(TJob &Job)
    {
        // Exit and end of output arrive in either order, and each callback comes here. Only the
        // later of the two gets past this test, so a job is counted once and its last messages are
        // not cut off.
        if (!Job.Exited || Job.Err >= 0)
            return;
        --FRunning;
        // A job cancelled along with the batch is neither done nor failed. One that reports an
        // interruption while the batch goes on does count as failed.
        if (Job.Status == ExitOk)
            FDone += Job.Weight;
        else if (Job.Status != ExitInterrupted || !GInterrupted)
            ++FFailed;
        Job.Percent = 0;
        // Takes the job out of the running ones: its weight is in FDone if it succeeded, and
        // ShowProgress must not add it a second time.
        Job.Pid = 0;
        ++FFinished;
        ShowProgress();
    }

    void StopAll()
    {
        for (const TJob &job : FJobs) {
            // A child that has exited is already reaped, and its number may belong to another
            // process by now. SIGTERM is handled by the children like Ctrl-C, so they stop in an
            // orderly way.
            if (job.Pid != 0 && !job.Exited)
                ::kill(job.Pid, SIGTERM);
        }
    }

    void Report(const std::string &Message)
    {
        ClearLine();
        std::cerr << "quelvox: " << Message << "\n";
        // Covers files that could not be read as well as children that could not be started.
        ++FFailed;
    }

    void ShowProgress()
    {
        if (!FTerminal && !FOpts.ProgressLines)
            return;
        double done = FDone;
        for (const TJob &job : FJobs) {
            // Running jobs add the part they have done. With weights 300 and 100, the first
            // finished and the second at 50%, that is 350 of 400, shown as 87%.
            if (job.Pid != 0)
                done += job.Weight * job.Percent / 100.0;
        }
        // Stays at 99 at most, since the result of the batch is known only when Run returns.
        const int percent = FTotal > 0 ? std::min(99, int(done * 100 / FTotal)) : 0;
        if (FOpts.ProgressLines) {
            if (percent != FShownPercent)
                std::cerr << percent << "%\n" << std::flush;
        } else {
            std::cerr << "\r\033[K" << T("Registrazione: ", "Rendering: ") << FFinished << T(" file su ", " of ")
                      << FJobs.size() << T(", ", " files, ") << percent << "%" << std::flush;
            FLineShown = true;
        }
        FShownPercent = percent;
    }

    void ClearLine()
    {
        // Nothing is written unless a line is really there, so output sent to a file gets no
        // control characters.
        if (FLineShown)
            std::cerr << "\r\033[K" << std::flush;
        FLineShown = false;
    }

    static inline TBatch *Self = nullptr;
    // A reference, so the options must outlive the batch; Render runs it to the end before they
    // go.
    const TOptions &FOpts;
    const bool FMp3;
    std::string FSelf;
    std::vector<TJob> FJobs;
    // A position in the sorted order, not in FJobs.
    size_t FNext = 0;
    size_t FRunning = 0;
    // Jobs that have ended, whether they succeeded or not; the terminal line shows it against the
    // number of jobs.
    size_t FFinished = 0;
    size_t FFailed = 0;
    size_t FUnread = 0;
    double FTotal = 0;
    double FDone = 0;
    bool FTerminal = false;
    bool FLineShown = false;
    int FShownPercent = -1;
};

// Writes one file, or hands over to TBatch when there is a folder. For one file the cheap checks
// on the output come first, then the voice, then the text, so that a mistake is reported before a
// long text is read.
int Render(const TOptions &Opts, bool Mp3)
{
    if (Opts.OutFolder) {
        // This process renders nothing itself in a batch, but a wrong language or voice is then
        // reported once instead of by each child, and ChildArguments can read the values as set.
        PrepareVoice(Opts);
        return TBatch(Opts, Mp3).Run();
    }
    if (Opts.Args.empty())
        Fail(ExitUsage, std::string("\"") + (Mp3 ? "mp3" : "wave") +
                            T("\" richiede il file da scrivere", "\" needs an output file"));
    // The first argument is the output, so a second one is already text.
    if (Opts.Args.size() > 1 && Opts.TextFile)
        Fail(ExitUsage, T("indicare il testo oppure -f, non entrambi", "give either the text or -f, not both"));
    // "-" is standard output, written as a stream (never to a terminal).
    const bool toStdout = Opts.Args[0] == "-";
    if (toStdout && isatty(STDOUT_FILENO))
        Fail(ExitUsage, T("non scrivo un file audio sul terminale: redirigere lo standard output",
                          "no sound file is written to a terminal: redirect standard output"));
    // The library is given a file name, so standard output is named by its device path.
    const std::string output = toStdout ? "/dev/stdout" : Opts.Args[0];
    if (!toStdout) {
        // Both checks are about files in a folder and are left out for standard output.
        CheckWritable(output);
        CheckReplaceable(Opts, output, Mp3);
    }
    PrepareVoice(Opts);
    const TSpoken spoken = TextOf(Opts, 1);
    const std::string &text = spoken.Text;
    if (GInterrupted)
        return ExitInterrupted;
    (void)QV_GetLastError();
    int32_t error = QV_ERROR_NONE;
    {
        // The block limits the display's life: its destructor removes the timer and clears the
        // line before any of the messages below is printed.
        TProgress progress(!Opts.Quiet, Opts.ProgressLines, Utf16Length(text));
        if (Mp3) {
            QV_SetMP3BitRate(Opts.BitRate.value_or(64));
            // Only a chapter of a book has a track number; for any other text no tags are set.
            if (spoken.Track > 0)
                QV_SetMP3Tags(spoken.Title.c_str(), spoken.Album.c_str(), spoken.Track, spoken.TrackCount);
            QV_CreateMP3(output.c_str(), text.c_str());
        } else {
            QV_CreateWave(output.c_str(), text.c_str());
        }
        // Taken before the loop below, so that a late Ctrl-C handled there cannot change the
        // result that is looked at.
        error = QV_GetLastError();
        // A Ctrl-C that arrived after the library's last dispatch.
        while (g_main_context_iteration(nullptr, FALSE)) {}
    }
    // The library replaces the output only with a whole rendering; an
    // interrupted one left the earlier file as it was.
    if (GInterrupted)
        Fail(ExitInterrupted, T("interrotto; nulla è stato scritto", "interrupted; nothing was written"));
    // Stays empty for a WAV, which makes the conversion test below pass it by.
    const std::string conversion = Mp3 ? QV_GetLastConversionError() : "";
    // Tested before the conversion text, so a full disk is named as the cause even when the
    // conversion left a message too.
    if (error == QV_ERROR_WAVE_FILE_WRITE)
        Fail(ExitFailed,
             "'" + output + T("' non è stato scritto: il disco è pieno", "' was not written: the disk is full"));
    if (!conversion.empty())
        Fail(ExitFailed, T("conversione MP3 fallita: ", "MP3 conversion failed: ") + conversion);
    if (error != QV_ERROR_NONE)
        Fail(ExitFailed, "'" + output +
                             (error == QV_ERROR_WAVE_FILE_CREATE
                                  ? T("' non è stato scritto: impossibile creare il file",
                                      "' was not written: the file cannot be created")
                                  : T("' non è stato scritto (errore ", "' was not written (error ") +
                                        std::to_string(error) + ")"));
    return ExitOk;
}

int Run(const TOptions &Opts)
{
    // Help and version are answered before the engine is created, so they work without any usable
    // configuration.
    if (Opts.Command == "help") {
        std::cout << (GItalian ? UsageItalian : UsageEnglish);
        return ExitOk;
    }
    if (Opts.Command == "version") {
        std::cout << "quelvox 4.0\n";
        return ExitOk;
    }
    const bool known = Opts.Command == "languages" || Opts.Command == "voices" || Opts.Command == "say" ||
                       Opts.Command == "wave" || Opts.Command == "mp3";
    // A mistyped command is a usage error even on a system without voices, hence the test before
    // the engine starts.
    if (!known)
        Fail(ExitUsage, T("comando sconosciuto '", "unknown command '") + Opts.Command + "'");
    if (Opts.Command == "languages" && !Opts.Args.empty())
        Fail(ExitUsage, T("\"languages\" non accetta argomenti", "\"languages\" takes no arguments"));

    // The engines' own messages go to their log only, unless asked for.
    if (Opts.Verbose)
        g_setenv("QUELVOX_VERBOSE", "1", TRUE);
    // The verbose setting goes into the environment before this call. A failure has an exit code
    // of its own, so a script can tell a missing voice from a bad argument.
    if (!QV_CreateSpeechEngine())
        Fail(ExitNoEngine, T("nessuna voce utilizzabile: controllare le lingue, le voci e le opzioni [Advanced] di ",
                             "no usable voice: check the languages, voices and [Advanced] switches of ") +
                               platform::paths::SpeechConfigFile());
    // An error from creation (a back-end that did not start while another
    // did) is not this command's concern.
    (void)QV_GetLastError();

    if (Opts.Command == "languages")
        return ListLanguages();
    if (Opts.Command == "voices")
        return ListVoices(Opts);
    if (Opts.Command == "say")
        return Say(Opts);
    return Render(Opts, Opts.Command == "mp3");
}

} // namespace

// Turns the outcome of Run into an exit status. The signal sources are attached before the
// arguments are read, so an interruption at any later point goes through OnSignal.
int main(int argc, char **argv)
{
    int code = ExitOk;
    ChooseLanguage();
    // A rendering cancelled by any of these leaves the earlier file as it was.
    g_unix_signal_add(SIGINT, OnSignal, nullptr);
    g_unix_signal_add(SIGTERM, OnSignal, nullptr);
    // Closing the terminal is handled like Ctrl-C.
    g_unix_signal_add(SIGHUP, OnSignal, nullptr);
    try {
        code = Run(ParseArguments(argc, argv));
    } catch (const TExit &e) {
        std::cerr << "quelvox: " << e.Message << "\n";
        // The hint to the help follows only mistakes in the command line, where the help can be of
        // use.
        if (e.Code == ExitUsage)
            std::cerr << T("Provare \"quelvox --help\".\n", "Try \"quelvox --help\".\n");
        code = e.Code;
    } catch (const std::exception &e) {
        std::cerr << "quelvox: " << e.what() << "\n";
        code = ExitFailed;
    }
    // Reached after failures too, because Fail throws and both handlers return here.
    QV_DestroySpeechEngine();
    std::cout.flush();
    // Output is buffered, so a full disk may show only at the flush. A listing that was not
    // written completely then gives 1 instead of 0, while an earlier failure keeps its own code.
    if (!std::cout)
        return code == ExitOk ? ExitFailed : code;
    return code;
}
