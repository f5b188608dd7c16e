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

#include "encoding.h"
#include "paths.h"
#include "quelvox.h"
#include "wave_file.h"

namespace {

// Exit codes scripts can test.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;        // the text could not be read, the file not written
constexpr int ExitUsage = 2;         // bad arguments, unknown language or voice
constexpr int ExitNoEngine = 3;      // no usable voice in the configuration
constexpr int ExitInterrupted = 130; // Ctrl-C (or SIGTERM)

const char *const Usage = R"(Usage: quelvox [OPTIONS] COMMAND [ARGUMENTS]

Commands:
  languages               list the languages: index and name
  voices [LANGUAGE]       list the voices of LANGUAGE (default: the current one)
  say [TEXT]              speak TEXT and wait until it has been spoken
  wave OUT [TEXT]         render TEXT into the WAV file OUT
  mp3 OUT [TEXT]          render TEXT into the MP3 file OUT

The text is TEXT (several words are joined by blanks), else the contents of
the file given with -f, else standard input. Text files that are not UTF-8
are read as Windows-1252.

Options:
  -l, --language L   language by name (letters a-z in any case) or index
  -v, --voice V      voice of that language by name or index
  -s, --speed N      speed, in the voice's units (see "voices")
  -V, --volume N     volume, in the voice's units
  -p, --pitch N      pitch, in the voice's units
  -f, --file FILE    read the text from FILE ("-": standard input)
  -t, --test         use the language's test sentence as the text
  -b, --bitrate N    MP3 bit rate in kbit/s, 32 to 128 (default 64)
      --scan         "say" only: speak syllable by syllable (word by word
                     for a language without hyphenation patterns)
  -q, --quiet        no progress display
  -h, --help         show this help and exit
      --version      show the version and exit

Values outside a voice's range are clamped to it (a warning says so).
Ctrl-C stops speaking or cancels a rendering; no partial file is left.

Configuration: $QUELVOX_ROOT/ZORVELLA/SPEECH.CFG, else
$XDG_CONFIG_HOME/ZORVELLA/SPEECH.CFG, else ~/.config/ZORVELLA/SPEECH.CFG;
without one of those, the system-wide ZORVELLA/SPEECH.CFG of
$XDG_CONFIG_DIRS (default /etc/xdg), which is only read.
Sound: QUELVOX_AUDIO=pulse|null (default: the sound server when one answers).

Exit status: 0 done, 1 failed (text unreadable, file not written),
2 usage error, 3 no usable voice in the configuration, 130 interrupted.
)";

struct TOptions {
    std::string Command;
    std::vector<std::string> Args;
    std::optional<std::string> Language;
    std::optional<std::string> Voice;
    std::optional<int32_t> Speed, Volume, Pitch, BitRate;
    std::optional<std::string> TextFile;
    bool Test = false;
    bool Quiet = false;
    bool Scan = false;
};

// A failure that ends the program with a message and an exit code.
struct TExit {
    int Code;
    std::string Message;
};

[[noreturn]] void Fail(int Code, const std::string &Message)
{
    throw TExit{Code, Message};
}

bool ParseInt(const std::string &Text, int32_t &Out)
{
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

TOptions ParseArguments(int Argc, char **Argv)
{
    // "--name=value" is taken as "--name value".
    std::vector<std::string> args;
    for (int i = 1; i < Argc; ++i) {
        const std::string arg = Argv[i];
        const size_t eq = arg.find('=');
        const bool afterEnd = std::find(args.begin(), args.end(), "--") != args.end();
        if (!afterEnd && arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            args.push_back(arg.substr(0, eq));
            args.push_back(arg.substr(eq + 1));
        } else {
            args.push_back(arg);
        }
    }

    TOptions opts;
    size_t i = 0;
    auto value = [&](const std::string &Name) -> std::string {
        if (i + 1 >= args.size())
            Fail(ExitUsage, "option " + Name + " needs a value");
        return args[++i];
    };
    auto number = [&](const std::string &Name) -> int32_t {
        const std::string text = value(Name);
        int32_t n = 0;
        if (!ParseInt(text, n))
            Fail(ExitUsage, "option " + Name + " needs a whole number, not '" + text + "'");
        return n;
    };
    bool endOfOptions = false;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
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
        } else {
            Fail(ExitUsage, "unknown option '" + arg + "'");
        }
    }
    if (opts.Command.empty())
        Fail(ExitUsage, "no command given");
    if (opts.BitRate && (*opts.BitRate < 32 || *opts.BitRate > 128))
        Fail(ExitUsage, "the MP3 bit rate must be from 32 to 128 kbit/s");
    if (opts.BitRate && opts.Command != "mp3")
        Fail(ExitUsage, "--bitrate belongs to the \"mp3\" command");
    // Renderings are never scanned: the option would be silently ignored.
    if (opts.Scan && opts.Command != "say")
        Fail(ExitUsage, "--scan belongs to the \"say\" command");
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
    for (const char *p = Text.c_str(); *p != '\0'; p = g_utf8_next_char(p))
        units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    return units;
}

std::string TextOf(const TOptions &Opts, size_t FirstTextArg)
{
    std::string text;
    if (Opts.Test) {
        text = QV_GetTestMessage();
        if (text.empty())
            Fail(ExitFailed, std::string("the language '") + QV_GetCurrentLanguageName() + "' has no test sentence");
        return text;
    }
    if (Opts.Args.size() > FirstTextArg) {
        for (size_t i = FirstTextArg; i < Opts.Args.size(); ++i)
            text += (i > FirstTextArg ? " " : "") + Opts.Args[i];
    } else if (Opts.TextFile && *Opts.TextFile != "-") {
        std::ifstream in(*Opts.TextFile, std::ios::binary);
        if (!in)
            Fail(ExitFailed, "cannot read '" + *Opts.TextFile + "': " + std::strerror(errno));
        text = ReadAll(in);
        if (in.bad())
            Fail(ExitFailed, "cannot read '" + *Opts.TextFile + "'");
    } else {
        if (isatty(STDIN_FILENO) && !Opts.TextFile)
            std::cerr << "quelvox: reading the text from standard input (end it with Ctrl-D)\n";
        text = ReadAll(std::cin);
    }
    if (!platform::encoding::IsValidUtf8(text))
        text = platform::encoding::Windows1252ToUtf8(text);
    // The library takes zero-terminated text: a NUL would cut it short.
    for (char &c : text) {
        if (c == '\0')
            c = ' ';
    }
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        Fail(ExitUsage, "no text to speak");
    return text;
}

// ---- selection ----

std::string UpperAZ(std::string Text)
{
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
        Fail(ExitUsage, "unknown language '" + Wanted + "' (\"quelvox languages\" lists them)");
    QV_SelectLanguageByIndex(index);
}

void SelectVoice(const std::string &Wanted)
{
    const int32_t index = Find(Wanted, QV_GetNumVoices(), [](int32_t I) { return std::string(QV_GetVoiceName(I)); });
    if (index < 0)
        Fail(ExitUsage,
             "unknown voice '" + Wanted + "' of " + QV_GetCurrentLanguageName() + " (\"quelvox voices\" lists them)");
    QV_SelectVoiceByIndex(index);
    // A voice that cannot be opened leaves its error code; speaking would
    // otherwise fall back to the language's first voice unnoticed.
    const int32_t error = QV_GetLastError();
    if (error != QV_ERROR_NONE)
        Fail(ExitFailed, "the voice '" + Wanted + "' cannot be opened (error " + std::to_string(error) + ")");
}

// Sets one value of the voice, warning when the voice's range clamps it.
void ApplyValue(const char *Name, std::optional<int32_t> Value, int32_t Min, int32_t Max, void (*Set)(int32_t))
{
    if (!Value)
        return;
    if (*Value < Min || *Value > Max)
        std::cerr << "quelvox: warning: " << Name << " " << *Value << " is outside the voice's range " << Min << ".."
                  << Max << "; using " << (*Value < Min ? Min : Max) << "\n";
    Set(*Value);
}

void PrepareVoice(const TOptions &Opts)
{
    if (Opts.Language)
        SelectLanguage(*Opts.Language);
    if (Opts.Voice)
        SelectVoice(*Opts.Voice);
    // Opening the voice now reports a failure before any text is read.
    (void)QV_GetMaxSpeed();
    if (const int32_t error = QV_GetLastError(); error != QV_ERROR_NONE)
        Fail(ExitFailed, std::string("the voice '") + QV_GetCurrentVoiceName() + "' cannot be opened (error " +
                             std::to_string(error) + ")");
    ApplyValue("speed", Opts.Speed, QV_GetMinSpeed(), QV_GetMaxSpeed(), QV_SetSpeed);
    ApplyValue("volume", Opts.Volume, QV_GetMinVolume(), QV_GetMaxVolume(), QV_SetVolume);
    ApplyValue("pitch", Opts.Pitch, QV_GetMinPitch(), QV_GetMaxPitch(), QV_SetPitch);
}

// ---- interruption and progress ----

bool GInterrupted = false;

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
    TProgress(bool Enabled, std::string Output, long TextUnits, bool Mp3)
        : FEnabled(Enabled && isatty(STDERR_FILENO)), FOutput(std::move(Output)), FTextUnits(TextUnits), FMp3(Mp3)
    {
        if (FEnabled)
            FSource = g_timeout_add(200, &TProgress::Tick, this);
    }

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
        std::string line;
        if (QV_IsTalking()) {
            const long pos = QV_GetPosition();
            line = "Speaking " + Percent(pos, FTextUnits);
        } else if (FMp3 && Size(FOutput) >= 0) {
            if (FExpected < 0)
                FExpected = ExpectedMp3Size();
            line = "Encoding " + Percent(Size(FOutput), FExpected);
        } else {
            return;
        }
        std::cerr << "\r\033[K" << line << std::flush;
        FShown = true;
    }

    static std::string Percent(long Done, long Total)
    {
        if (Total <= 0)
            return "...";
        long p = Done * 100 / Total;
        return std::to_string(p > 99 ? 99 : p) + "%";
    }

    static long Size(const std::string &File)
    {
        struct stat st;
        return ::stat(File.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }

    // Bytes of MP3 for the rendered wave file: its duration at the bit rate.
    long ExpectedMp3Size() const
    {
        runtime::WaveHeader wave;
        if (!runtime::ReadWaveHeader(FOutput + ".wav", wave) || wave.SampleRate == 0 || wave.Channels == 0)
            return 0;
        return static_cast<long>(static_cast<double>(wave.DataSize) / (2.0 * wave.Channels * wave.SampleRate) *
                                 FBitRate * 1000 / 8);
    }

public:
    int32_t FBitRate = 64;

private:
    bool FEnabled;
    std::string FOutput;
    long FTextUnits;
    bool FMp3;
    long FExpected = -1;
    guint FSource = 0;
    bool FShown = false;
};

// ---- commands ----

bool FileExists(const std::string &Name)
{
    struct stat st;
    return ::stat(Name.c_str(), &st) == 0;
}

// Refuses an output that cannot be written before any time is spent on it.
void CheckWritable(const std::string &Output)
{
    struct stat st;
    if (::stat(Output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        Fail(ExitFailed, "cannot write '" + Output + "': it is a folder");
    const size_t slash = Output.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : Output.substr(0, slash));
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        Fail(ExitFailed, "cannot write '" + Output + "': the folder '" + folder + "' does not exist");
    if (::access(folder.c_str(), W_OK) != 0)
        Fail(ExitFailed, "cannot write '" + Output + "': " + std::strerror(errno));
}

void RemoveRegularFile(const std::string &Name)
{
    struct stat st;
    if (::stat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(Name.c_str());
}

int ListLanguages()
{
    for (int32_t i = 0; i < QV_GetNumLanguages(); ++i)
        std::cout << i << '\t' << QV_GetLanguageName(i) << '\n';
    return ExitOk;
}

int ListVoices(const TOptions &Opts)
{
    if (!Opts.Args.empty())
        SelectLanguage(Opts.Args[0]);
    else if (Opts.Language)
        SelectLanguage(*Opts.Language);
    if (Opts.Args.size() > 1)
        Fail(ExitUsage, "\"voices\" takes one language");
    for (int32_t i = 0; i < QV_GetNumVoices(); ++i)
        std::cout << i << '\t' << QV_GetVoiceName(i) << '\n';
    return ExitOk;
}

int Say(const TOptions &Opts)
{
    PrepareVoice(Opts);
    const std::string text = TextOf(Opts, 0);
    QV_SetScan(Opts.Scan ? 1 : 0);
    QV_SayText(text.c_str(), 0);
    QV_WaitUntilTalkEnd();
    return GInterrupted ? ExitInterrupted : ExitOk;
}

int Render(const TOptions &Opts, bool Mp3)
{
    if (Opts.Args.empty())
        Fail(ExitUsage, std::string("\"") + (Mp3 ? "mp3" : "wave") + "\" needs an output file");
    const std::string output = Opts.Args[0];
    CheckWritable(output);
    PrepareVoice(Opts);
    const std::string text = TextOf(Opts, 1);
    if (GInterrupted)
        return ExitInterrupted;
    {
        TProgress progress(!Opts.Quiet, output, Utf16Length(text), Mp3);
        if (Mp3) {
            progress.FBitRate = Opts.BitRate.value_or(64);
            QV_SetMP3BitRate(progress.FBitRate);
            QV_CreateMP3(output.c_str(), text.c_str());
        } else {
            QV_CreateWave(output.c_str(), text.c_str());
        }
        // A Ctrl-C that arrived after the library's last dispatch.
        while (g_main_context_iteration(nullptr, FALSE)) {}
    }
    if (GInterrupted) {
        // The library removes an aborted rendering; one that finished just
        // before the interruption goes too, as the user asked to stop.
        RemoveRegularFile(output);
        Fail(ExitInterrupted, "interrupted; nothing was written");
    }
    if (Mp3 && *QV_GetLastConversionError() != '\0') {
        const std::string wave = output + ".wav";
        Fail(ExitFailed, std::string("MP3 conversion failed: ") + QV_GetLastConversionError() +
                             (FileExists(wave) ? "; the rendered wave file is kept as '" + wave + "'" : ""));
    }
    if (!FileExists(output)) {
        const int32_t error = QV_GetLastError();
        Fail(ExitFailed, "'" + output + "' was not written" +
                             (error == QV_ERROR_WAVE_FILE_WRITE    ? ": the disk is full"
                              : error == QV_ERROR_WAVE_FILE_CREATE ? ": the file cannot be created"
                                                                   : " (is the disk full?)"));
    }
    return ExitOk;
}

int Run(const TOptions &Opts)
{
    if (Opts.Command == "help") {
        std::cout << Usage;
        return ExitOk;
    }
    if (Opts.Command == "version") {
        std::cout << "quelvox 4.0\n";
        return ExitOk;
    }
    const bool known = Opts.Command == "languages" || Opts.Command == "voices" || Opts.Command == "say" ||
                       Opts.Command == "wave" || Opts.Command == "mp3";
    if (!known)
        Fail(ExitUsage, "unknown command '" + Opts.Command + "'");
    if (Opts.Command == "languages" && !Opts.Args.empty())
        Fail(ExitUsage, "\"languages\" takes no arguments");

    if (!QV_CreateSpeechEngine())
        Fail(ExitNoEngine, "no usable voice: check the languages, voices and [Advanced] switches of " +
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

int main(int argc, char **argv)
{
    int code = ExitOk;
    g_unix_signal_add(SIGINT, OnSignal, nullptr);
    g_unix_signal_add(SIGTERM, OnSignal, nullptr);
    try {
        code = Run(ParseArguments(argc, argv));
    } catch (const TExit &e) {
        std::cerr << "quelvox: " << e.Message << "\n";
        if (e.Code == ExitUsage)
            std::cerr << "Try \"quelvox --help\".\n";
        code = e.Code;
    } catch (const std::exception &e) {
        std::cerr << "quelvox: " << e.what() << "\n";
        code = ExitFailed;
    }
    QV_DestroySpeechEngine();
    std::cout.flush();
    if (!std::cout)
        return code == ExitOk ? ExitFailed : code;
    return code;
}
