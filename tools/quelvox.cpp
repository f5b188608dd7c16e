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
#include <sys/stat.h>
#include <unistd.h>

#include "InputText.h"
#include "paths.h"
#include "quelvox.h"

namespace {

// The user's language: English when the locale asks for it, else Italian,
// the language orve and htmswap speak.
bool GItalian = true;

// The first of these variables that is set and not empty decides alone, in the order of precedence
// POSIX gives them: with LC_ALL=it_IT and LANG=en_US the messages are Italian. When none is set
// the default stays. main calls this before anything can print, since T reads the result.
void ChooseLanguage()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            GItalian = std::strncmp(value, "en", 2) != 0;
            return;
        }
    }
}

// A message in the user's language.
std::string T(const char *Italian, const char *English)
{
    // Returns a string, not a pointer, so callers can join the result with +.
    return GItalian ? Italian : English;
}

// Exit codes scripts can test.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;        // the text could not be read, the file not written
constexpr int ExitUsage = 2;         // bad arguments, unknown language or voice
constexpr int ExitNoEngine = 3;      // no usable voice in the configuration
constexpr int ExitInterrupted = 130; // Ctrl-C (or SIGTERM)

// Both usage texts describe the same options, so a change to ParseArguments or to a default has to
// be made in both. They are raw literals, in which line breaks and quotes need no escapes.
const char *const UsageEnglish = R"(Usage: quelvox [OPTIONS] COMMAND [ARGUMENTS]

Commands:
  languages               list the languages: index and name
  voices [LANGUAGE]       list the voices of LANGUAGE (default: the current one)
  say [TEXT]              speak TEXT and wait until it has been spoken
  wave OUT [TEXT]         render TEXT into the WAV file OUT ("-": standard output)
  mp3 OUT [TEXT]          render TEXT into the MP3 file OUT ("-": standard output)

The text is TEXT (several words are joined by blanks), else the contents of
the file given with -f, else standard input; TEXT and -f together are refused.
A page (.htm, .html) is read as the reader reads it; a text file by its
byte-order mark (UTF-8, UTF-16), else as UTF-8, else as Windows-1252. A file
that is no text (a sound, an image, NUL bytes) is refused.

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

Il testo è TESTO (più parole sono unite da spazi), altrimenti il contenuto
del file indicato con -f, altrimenti lo standard input; TESTO e -f insieme
sono rifiutati. Una pagina (.htm, .html) è letta come la legge il lettore; un
file di testo secondo il suo BOM (UTF-8, UTF-16), altrimenti come UTF-8,
altrimenti come Windows-1252. Un file che non è testo (un suono, un'immagine,
byte NUL) è rifiutato.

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

// What the command line asked for. An optional without a value means the option was not given,
// which leaves the current choice or the default in force; a given 0 is a real value and is
// applied.
struct TOptions {
    std::string Command;
    // The words after the command: for "wave" and "mp3" the first is the output and the others are
    // text, for "say" all are text, for "voices" it is the language.
    std::vector<std::string> Args;
    std::optional<std::string> Language;
    std::optional<std::string> Voice;
    std::optional<int32_t> Speed, Volume, Pitch, BitRate;
    std::optional<std::string> TextFile;
    bool Test = false;
    bool Quiet = false;
    bool Scan = false;
    bool Force = false;
    bool Verbose = false;
};

// A failure that ends the program with a message and an exit code.
struct TExit {
    int Code;
    std::string Message;
};

// Throws instead of calling exit, so that destructors run on the way out (TProgress removes its
// timer and clears its line) and main still reaches QV_DestroySpeechEngine.
[[noreturn]] void Fail(int Code, const std::string &Message)
{
    throw TExit{Code, Message};
}

// Accepts a whole decimal number in the int32_t range and leaves Out untouched otherwise. strtoll
// reports values too large even for long long through errno, and trailing characters through end:
// "12x" stops at x and is refused.
bool ParseInt(const std::string &Text, int32_t &Out)
{
    // strtoll turns an empty string into 0 with end on the terminator, so the tests below would
    // take it for a valid number.
    if (Text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(Text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    Out = static_cast<int32_t>(value);
    return true;
}

// Works in two passes: the first splits "--name=value", the second walks the result with i, which
// the two lambdas also move. "--help" and "--version" return at once, so the checks after the loop
// do not apply to them; mistakes leave through Fail.
TOptions ParseArguments(int Argc, char **Argv)
{
    // "--name=value" is taken as "--name value".
    std::vector<std::string> args;
    for (int i = 1; i < Argc; ++i) {
        const std::string arg = Argv[i];
        const size_t eq = arg.find('=');
        const bool afterEnd = std::find(args.begin(), args.end(), "--") != args.end();
        // Only long options are split, at the first equals sign: "--file=a=b" becomes "--file" and
        // "a=b". After "--" an argument stays whole, so text such as "--x=1" can be spoken.
        if (!afterEnd && arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            args.push_back(arg.substr(0, eq));
            args.push_back(arg.substr(eq + 1));
        } else {
            args.push_back(arg);
        }
    }

    TOptions opts;
    size_t i = 0;
    // Takes the next argument as it is and moves i onto it, so the loop does not read it again as
    // an option. A value may therefore begin with a dash, as in "-p -5" or "-f -".
    auto value = [&](const std::string &Name) -> std::string {
        if (i + 1 >= args.size())
            Fail(ExitUsage, T("l'opzione ", "option ") + Name + T(" richiede un valore", " needs a value"));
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
        // A lone "-" and an empty string count as plain arguments, the former because it stands
        // for standard output after "wave" or "mp3". The first plain argument is the command, even
        // when options come before it.
        if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
            if (opts.Command.empty())
                opts.Command = arg;
            else
                opts.Args.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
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
    long units = 0;
    // Characters above U+FFFF take two UTF-16 units: "a😀" is 5 bytes of UTF-8 and counts 1 + 2 =
    // 3.
    for (const char *p = Text.c_str(); *p != '\0'; p = g_utf8_next_char(p))
        units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    return units;
}

// Picks the first source that applies: the test sentence, the arguments from FirstTextArg on, the
// file of -f, then standard input. FirstTextArg is 0 for "say" and 1 for a rendering, whose first
// argument is the output. The voice must be prepared beforehand, because the test sentence is that
// of the current language.
std::string TextOf(const TOptions &Opts, size_t FirstTextArg)
{
    std::string text;
    if (Opts.Test) {
        text = QV_GetTestMessage();
        if (text.empty())
            Fail(ExitFailed, T("la lingua '", "the language '") + QV_GetCurrentLanguageName() +
                                 T("' non ha una frase di prova", "' has no test sentence"));
        return text;
    }
    if (Opts.Args.size() > FirstTextArg) {
        for (size_t i = FirstTextArg; i < Opts.Args.size(); ++i)
            text += (i > FirstTextArg ? " " : "") + Opts.Args[i];
    } else {
        const bool fromFile = Opts.TextFile && *Opts.TextFile != "-";
        std::string bytes;
        if (fromFile) {
            std::ifstream in(*Opts.TextFile, std::ios::binary);
            if (!in)
                Fail(ExitFailed,
                     T("impossibile leggere '", "cannot read '") + *Opts.TextFile + "': " + std::strerror(errno));
            bytes = ReadAll(in);
            if (in.bad())
                Fail(ExitFailed, T("impossibile leggere '", "cannot read '") + *Opts.TextFile + "'");
        } else {
            // The hint appears only when a person might be left waiting: input comes from a
            // terminal and "-f -" did not ask for it.
            if (isatty(STDIN_FILENO) && !Opts.TextFile)
                std::cerr << T("quelvox: leggo il testo dallo standard input (terminalo con Ctrl-D)\n",
                               "quelvox: reading the text from standard input (end it with Ctrl-D)\n");
            bytes = ReadAll(std::cin);
        }
        const std::string name = fromFile ? *Opts.TextFile : T("lo standard input", "standard input");
        // Standard input has no name to go by, so a page arriving there is recognised by its
        // opening tag alone.
        quelvox::tool::TInputText input =
            quelvox::tool::ReadInputText(bytes, fromFile && quelvox::tool::IsPageName(*Opts.TextFile));
        if (!input.Refused.empty())
            Fail(ExitFailed, "'" + name +
                                 T("' non è un testo né una pagina (dati binari): nulla da leggere",
                                   "' is neither text nor a page (binary data): nothing to read"));
        text = std::move(input.Text);
    }
    // Blank text gives nothing to speak; it counts as a usage error, exit code 2, and not as a
    // file that cannot be read.
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        Fail(ExitUsage, T("nessun testo da leggere", "no text to speak"));
    return text;
}

// ---- selection ----

std::string UpperAZ(std::string Text)
{
    // Only a to z change, in any locale; the bytes of a UTF-8 letter such as è are all above 0x7F
    // and pass through untouched, so accented letters must be given in the same case as the name.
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
    // Names go first, so an entry that is itself called "2" wins over the entry at index 2, and
    // among equal names the first wins. As an index, with Count 3, "2" is found while "3" or "-1"
    // gives -1.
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
    QV_SelectLanguageByIndex(index);
}

// Searches the voices of the current language, so a language chosen with -l has to be selected
// before this runs.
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
    if (!Value)
        return;
    // The warning only announces the limit; Set receives the value as given and the clamping
    // happens behind it. For a range of 10..100, a value of 150 prints "using 100".
    if (*Value < Min || *Value > Max)
        std::cerr << T("quelvox: attenzione: ", "quelvox: warning: ") << Name << " " << *Value
                  << T(" è fuori dall'intervallo della voce ", " is outside the voice's range ") << Min << ".." << Max
                  << T("; uso ", "; using ") << (*Value < Min ? Min : Max) << "\n";
    Set(*Value);
}

// The order matters: the language decides which voices can be found, and the voice decides the
// ranges the three values are checked against.
void PrepareVoice(const TOptions &Opts)
{
    if (Opts.Language)
        SelectLanguage(*Opts.Language);
    if (Opts.Voice)
        SelectVoice(*Opts.Voice);
    // Opening the voice now reports a failure before any text is read.
    (void)QV_GetMaxSpeed();
    // SelectVoice checks only a voice named with -v, while this also covers the one in use by
    // default.
    if (const int32_t error = QV_GetLastError(); error != QV_ERROR_NONE)
        Fail(ExitFailed, T("impossibile aprire la voce '", "the voice '") + QV_GetCurrentVoiceName() +
                             T("' (errore ", "' cannot be opened (error ") + std::to_string(error) + ")");
    ApplyValue(GItalian ? "velocità" : "speed", Opts.Speed, QV_GetMinSpeed(), QV_GetMaxSpeed(), QV_SetSpeed);
    ApplyValue("volume", Opts.Volume, QV_GetMinVolume(), QV_GetMaxVolume(), QV_SetVolume);
    ApplyValue(GItalian ? "tono" : "pitch", Opts.Pitch, QV_GetMinPitch(), QV_GetMaxPitch(), QV_SetPitch);
}

// ---- interruption and progress ----

bool GInterrupted = false;

// GLib calls this from the main context and not inside the signal handler itself, so it may call
// the library. The flag makes repeated signals abort only once and lets Say and Render choose exit
// code 130. Keeping the source installed means a second Ctrl-C does not kill the program halfway.
gboolean OnSignal(gpointer)
{
    if (!GInterrupted) {
        GInterrupted = true;
        QV_Abort();
    }
    return G_SOURCE_CONTINUE;
}

// Shows how far a rendering has come, on a terminal only.
class TProgress {
public:
    // The timer keeps the address of this object, so the object must stay where it was built until
    // its destructor runs. When standard error is no terminal, no timer is started and FSource
    // stays 0.
    TProgress(bool Enabled, long TextUnits) : FEnabled(Enabled && isatty(STDERR_FILENO)), FTextUnits(TextUnits)
    {
        if (FEnabled)
            FSource = g_timeout_add(200, &TProgress::Tick, this);
    }

    // The timer goes first, since a later tick would use a destroyed object. The line is cleared
    // only if Show has written one, and the next message then starts on an empty line.
    ~TProgress()
    {
        if (FSource != 0)
            g_source_remove(FSource);
        if (FShown)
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
        if (!QV_IsTalking())
            return;
        const long pos = QV_GetPositionUnicode();
        // Capped at 99 because the file is not finished while this still runs: 50 of 200 units
        // shows 25%, 200 of 200 shows 99%. A text of no units shows 0 and avoids dividing by zero.
        const long percent = FTextUnits > 0 ? std::min(pos * 100 / FTextUnits, 99L) : 0;
        std::cerr << "\r\033[K" << T("Registrazione ", "Rendering ") << percent << "%" << std::flush;
        FShown = true;
    }

    bool FEnabled;
    long FTextUnits;
    guint FSource = 0;
    bool FShown = false;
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
    // The folder part of the path: "a.wav" gives ".", "/a.wav" gives "/" and "out/a.wav" gives
    // "out". Without the middle case the root would become an empty name.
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
    // A WAV file has its kind in bytes 8 to 11, after the four-byte size; checking RIFF alone
    // would also accept other RIFF files such as AVI. A file shorter than 12 bytes fails through
    // got.
    if (!Mp3)
        return got == 12 && (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) &&
               std::memcmp(head + 8, "WAVE", 4) == 0;
    // Bytes are compared as unsigned because char may be signed, and then 0xFF would never match.
    // The frame header test wants eleven set bits: FF FB passes, as FB & E0 is E0.
    const auto *b = reinterpret_cast<const unsigned char *>(head);
    return (got >= 3 && std::memcmp(head, "ID3", 3) == 0) || (got >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0);
}

// An output that would destroy what the user did not mean to replace: the
// text file itself, or a file that is no rendering of this kind (the usual
// slip is the input named first, "wave lezione.txt lezione.wav").
void CheckReplaceable(const TOptions &Opts, const std::string &Output, bool Mp3)
{
    struct stat out;
    // A missing output has nothing to lose, and a pipe or device is written as a stream, so only
    // an existing regular file is examined further.
    if (::stat(Output.c_str(), &out) != 0 || !S_ISREG(out.st_mode))
        return;
    struct stat in;
    // Device and inode identify the file itself, so another path or a link to the text file is
    // caught too. --force does not lift this refusal.
    if (Opts.TextFile && *Opts.TextFile != "-" && ::stat(Opts.TextFile->c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        Fail(ExitUsage,
             "'" + Output + T("' è il file del testo: non lo sostituisco", "' is the text file: it is not replaced"));
    // An empty file passes without --force, since replacing it destroys nothing.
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
    // The index printed is the one Find accepts for -l.
    for (int32_t i = 0; i < QV_GetNumLanguages(); ++i)
        std::cout << i << '\t' << QV_GetLanguageName(i) << '\n';
    return ExitOk;
}

int ListVoices(const TOptions &Opts)
{
    // An argument takes precedence over -l; with neither, the voices of the current language are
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
    // PrepareVoice has to come first: a voice that cannot be opened is reported before standard
    // input is read, and --test needs the chosen language.
    PrepareVoice(Opts);
    const std::string text = TextOf(Opts, 0);
    QV_SetScan(Opts.Scan ? 1 : 0);
    QV_SayText(text.c_str(), 0);
    // GInterrupted can be set during this wait. Without it main would go straight on to destroy
    // the engine.
    QV_WaitUntilTalkEnd();
    return GInterrupted ? ExitInterrupted : ExitOk;
}

// Checks run from cheap to costly: arguments, then the output path, then the voice, then the text,
// so a wrong call ends before standard input is read or anything is rendered.
int Render(const TOptions &Opts, bool Mp3)
{
    if (Opts.Args.empty())
        Fail(ExitUsage, std::string("\"") + (Mp3 ? "mp3" : "wave") +
                            T("\" richiede il file da scrivere", "\" needs an output file"));
    if (Opts.Args.size() > 1 && Opts.TextFile)
        Fail(ExitUsage, T("indicare il testo oppure -f, non entrambi", "give either the text or -f, not both"));
    // "-" is standard output, written as a stream (never to a terminal).
    const bool toStdout = Opts.Args[0] == "-";
    if (toStdout && isatty(STDOUT_FILENO))
        Fail(ExitUsage, T("non scrivo un file audio sul terminale: redirigere lo standard output",
                          "no sound file is written to a terminal: redirect standard output"));
    // The library takes a file name, so standard output is passed by its device path. The folder
    // and replacement checks are skipped for it.
    const std::string output = toStdout ? "/dev/stdout" : Opts.Args[0];
    if (!toStdout) {
        CheckWritable(output);
        CheckReplaceable(Opts, output, Mp3);
    }
    PrepareVoice(Opts);
    const std::string text = TextOf(Opts, 1);
    if (GInterrupted)
        return ExitInterrupted;
    (void)QV_GetLastError();
    int32_t error = QV_ERROR_NONE;
    {
        // The inner block ends the progress display before any of the messages below are printed;
        // otherwise they would land on the percentage line.
        TProgress progress(!Opts.Quiet, Utf16Length(text));
        if (Mp3) {
            QV_SetMP3BitRate(Opts.BitRate.value_or(64));
            QV_CreateMP3(output.c_str(), text.c_str());
        } else {
            QV_CreateWave(output.c_str(), text.c_str());
        }
        // Taken before the pending events run, because OnSignal may still call QV_Abort there.
        error = QV_GetLastError();
        // A Ctrl-C that arrived after the library's last dispatch.
        while (g_main_context_iteration(nullptr, FALSE)) {}
    }
    // The library replaces the output only with a whole rendering; an
    // interrupted one left the earlier file as it was.
    if (GInterrupted)
        Fail(ExitInterrupted, T("interrotto; nulla è stato scritto", "interrupted; nothing was written"));
    // Asked only after an MP3 rendering, as a WAV file has no conversion step.
    const std::string conversion = Mp3 ? QV_GetLastConversionError() : "";
    // An interruption has already been ruled out, so these are real failures. A full disk is named
    // before the converter's message, which could otherwise hide the cause.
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

// Help and version are answered, and unknown commands refused, before the engine is created, so
// they work without a usable configuration. The other commands share one creation here, and main
// destroys the engine.
int Run(const TOptions &Opts)
{
    if (Opts.Command == "help") {
        std::cout << (GItalian ? UsageItalian : UsageEnglish);
        return ExitOk;
    }
    if (Opts.Command == "version") {
        std::cout << "quelvox 4.0\n";
        return ExitOk;
    }
    // A name listed here but not handled below would reach Render as "wave", so the list and the
    // dispatch have to change together.
    const bool known = Opts.Command == "languages" || Opts.Command == "voices" || Opts.Command == "say" ||
                       Opts.Command == "wave" || Opts.Command == "mp3";
    if (!known)
        Fail(ExitUsage, T("comando sconosciuto '", "unknown command '") + Opts.Command + "'");
    if (Opts.Command == "languages" && !Opts.Args.empty())
        Fail(ExitUsage, T("\"languages\" non accetta argomenti", "\"languages\" takes no arguments"));

    // The engines' own messages go to their log only, unless asked for.
    if (Opts.Verbose)
        g_setenv("QUELVOX_VERBOSE", "1", TRUE);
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

// The ways out of Run meet here: a normal code, a TExit or a standard exception. Each leads on to
// QV_DestroySpeechEngine and the check of standard output.
int main(int argc, char **argv)
{
    int code = ExitOk;
    ChooseLanguage();
    // A rendering cancelled by any of these leaves the earlier file as it was.
    g_unix_signal_add(SIGINT, OnSignal, nullptr);
    g_unix_signal_add(SIGTERM, OnSignal, nullptr);
    g_unix_signal_add(SIGHUP, OnSignal, nullptr);
    try {
        code = Run(ParseArguments(argc, argv));
    } catch (const TExit &e) {
        std::cerr << "quelvox: " << e.Message << "\n";
        if (e.Code == ExitUsage)
            std::cerr << T("Provare \"quelvox --help\".\n", "Try \"quelvox --help\".\n");
        code = e.Code;
    } catch (const std::exception &e) {
        std::cerr << "quelvox: " << e.what() << "\n";
        code = ExitFailed;
    }
    // Reached after failures too, and also after "help", when no engine was created.
    QV_DestroySpeechEngine();
    std::cout.flush();
    // Output that could not be written, such as a list sent to a full disk, may show only after
    // the flush. It turns success into exit code 1 but does not replace an earlier failure code.
    if (!std::cout)
        return code == ExitOk ? ExitFailed : code;
    return code;
}
