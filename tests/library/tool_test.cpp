// The quelvox command-line tool, run as a program on the sample
// configuration: its listings, its errors and exit codes, real WAV and MP3
// output, text from a file or standard input, and Ctrl-C.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LibraryTestSupport.h"
#include "RowNames.h"

namespace quelvox::testing {
namespace {

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tool speaks English in an English locale (its own language is Italian).
        g_setenv("LC_ALL", "en_GB.UTF-8", TRUE);
        std::filesystem::create_directories(Root / "ZORVELLA");
        std::filesystem::copy_file(std::string(std::getenv("ORVE_SOURCE_DIR")) + "/examples/ZORVELLA/SPEECH.CFG",
                                   Root / "ZORVELLA/SPEECH.CFG");
    }

    // Arguments after a "--" of the test's own are settings of the environment.
    TRun Tool(std::vector<std::string> Args, const std::string &RootFolder = "")
    {
        std::vector<std::string> env{"QUELVOX_ROOT=" + (RootFolder.empty() ? Root.Path() : RootFolder)};
        if (const auto split = std::find(Args.begin(), Args.end(), "--");
            split != Args.end() && split + 1 != Args.end() && (split + 1)->find('=') != std::string::npos) {
            env.insert(env.end(), split + 1, Args.end());
            Args.erase(split, Args.end());
        }
        Args.insert(Args.begin(), QUELVOX_TOOL);
        return testing::Run(Args, env);
    }

    // Starts the tool with Input on its standard input; returns its pid.
    GPid Start(std::vector<std::string> Args, const std::string &Input)
    {
        Args.insert(Args.begin(), QUELVOX_TOOL);
        std::vector<gchar *> argv;
        for (std::string &a : Args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        gchar **envp = g_environ_setenv(g_get_environ(), "QUELVOX_ROOT", Root.Path().c_str(), TRUE);
        GPid pid = 0;
        gint in = -1;
        const bool started = g_spawn_async_with_pipes(nullptr, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                                      nullptr, &pid, &in, nullptr, nullptr, nullptr);
        g_strfreev(envp);
        if (!started)
            return 0;
        for (size_t done = 0; done < Input.size();) {
            const ssize_t n = ::write(in, Input.data() + done, Input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(in);
        return pid;
    }

    static int Wait(GPid Pid)
    {
        int status = 0;
        ::waitpid(Pid, &status, 0);
        g_spawn_close_pid(Pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    TTempFolder Root;
    TTempFolder Out;
};

struct TToolCase {
    const char *Name;
    std::vector<std::string> Args;
    int Exit;
    const char *Stdout;              // expected exactly, when set
    const char *Stderr;              // expected to be contained ("" : expected empty), when set
    const char *StdoutHas = nullptr; // expected to be contained, when set
};

using orve::testing::PrintTo;

class ToolCommandTest : public ToolTest, public ::testing::WithParamInterface<TToolCase> {};

TEST_P(ToolCommandTest, AnswersWithItsOutputAndExitCode)
{
    const TToolCase &c = GetParam();
    const TRun run = Tool(c.Args);
    EXPECT_EQ(run.Status, c.Exit) << run.Err;
    if (c.Stdout != nullptr) {
        EXPECT_EQ(run.Out, c.Stdout);
    }
    if (c.Stderr != nullptr && *c.Stderr == '\0') {
        EXPECT_EQ(run.Err, "");
    } else if (c.Stderr != nullptr) {
        EXPECT_NE(run.Err.find(c.Stderr), std::string::npos) << run.Err;
    }
    if (c.StdoutHas != nullptr) {
        EXPECT_NE(run.Out.find(c.StdoutHas), std::string::npos) << run.Out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolCommandTest,
    ::testing::Values(
        TToolCase{"Help", {"--help"}, 0, nullptr, "", "Usage: quelvox [OPTIONS] COMMAND [ARGUMENTS]\n"},
        TToolCase{"HelpListsTheRenderingOptions", {"-h"}, 0, nullptr, "", "      --force        replace OUT"},
        TToolCase{"HelpInItalian", {"--help", "--", "LC_ALL=it_IT.UTF-8"}, 0, nullptr, "", "Uso: quelvox"},
        TToolCase{"ErrorsInItalian", {"sing", "--", "LC_ALL=it_IT.UTF-8"}, 2, "", "comando sconosciuto 'sing'"},
        TToolCase{"ErrorsInItalianWithoutALocale",
                  {"sing", "--", "LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"},
                  2,
                  "",
                  "comando sconosciuto 'sing'"},
        TToolCase{"Version", {"--version"}, 0, "quelvox 4.0\n", ""},
        TToolCase{"Languages", {"languages"}, 0, "0\tItaliano\n1\tEnglish\n", nullptr},
        TToolCase{"Voices",
                  {"voices"},
                  0,
                  "0\tVoce italiana\n1\tVoce italiana femminile (Festival)\n2\tVoce italiana maschile (Festival)\n",
                  nullptr},
        TToolCase{"VoicesOfALanguageByName",
                  {"voices", "english"},
                  0,
                  "0\tBritish English\n1\tAmerican English (Festival)\n",
                  nullptr},
        TToolCase{"VoicesOfALanguageByIndex",
                  {"voices", "1"},
                  0,
                  "0\tBritish English\n1\tAmerican English (Festival)\n",
                  nullptr},
        TToolCase{"NoCommand", {}, 2, "", "no command"},
        TToolCase{"UnknownCommand", {"sing"}, 2, "", "unknown command 'sing'"},
        TToolCase{"UnknownOption", {"say", "--loud", "x"}, 2, "", "unknown option '--loud'"},
        TToolCase{"OptionWithoutValue", {"say", "x", "--speed"}, 2, "", "needs a value"},
        TToolCase{"NotANumber", {"say", "--speed=fast", "x"}, 2, "", "needs a whole number"},
        TToolCase{"BitRateOutOfRange", {"mp3", "x.mp3", "-b", "256", "x"}, 2, "", "32 to 128"},
        TToolCase{"UnknownLanguage", {"-l", "Deutsch", "say", "x"}, 2, "", "unknown language 'Deutsch'"},
        TToolCase{"UnknownVoice", {"-v", "Nobody", "say", "x"}, 2, "", "unknown voice 'Nobody'"},
        TToolCase{"RenderWithoutOutput", {"wave"}, 2, "", "needs an output file"},
        TToolCase{"EmptyText", {"say", "  "}, 2, "", "no text"},
        TToolCase{"UnreadableTextFile", {"say", "-f", "/nonexistent/text.txt"}, 1, "", "cannot read"},
        TToolCase{"OutputInAMissingFolder", {"mp3", "/nonexistent/out.mp3", "x"}, 1, "", "does not exist"},
        // Spoken without a warning or an error on the way.
        TToolCase{"SayWaitsUntilSpoken", {"say", "-q", "Ciao"}, 0, "", ""},
        TToolCase{"SayBySyllables", {"say", "--scan", "-q", "Ciao amico"}, 0, "", ""},
        TToolCase{"ScanIsNoRenderingOption", {"wave", "x.wav", "--scan", "x"}, 2, "", "--scan belongs to"},
        TToolCase{"SayTheTestSentence", {"say", "--test", "-s", "99"}, 0, "", "outside the voice's range"}),
    orve::testing::RowName);

// The manual and the help come from one author's hand: every option and
// command the help lists is in the manual and the other way round.
TEST_F(ToolTest, TheManualHasEveryOptionOfTheHelp)
{
    const TRun help = Tool({"--help"});
    ASSERT_EQ(help.Status, 0);
    const std::string manual = ReadFile(std::string(std::getenv("ORVE_SOURCE_DIR")) + "/packaging/man/quelvox.1");
    ASSERT_FALSE(manual.empty());
    const auto names = [](const std::string &Text, const std::string &Pattern) {
        std::set<std::string> found;
        GRegex *regex = g_regex_new(Pattern.c_str(), G_REGEX_MULTILINE, GRegexMatchFlags(0), nullptr);
        GMatchInfo *match = nullptr;
        g_regex_match(regex, Text.c_str(), GRegexMatchFlags(0), &match);
        for (; g_match_info_matches(match); g_match_info_next(match, nullptr)) {
            gchar *name = g_match_info_fetch(match, 1);
            std::string n = name;
            g_free(name);
            // The manual escapes every hyphen.
            for (size_t at; (at = n.find("\\-")) != std::string::npos;)
                n.replace(at, 2, "-");
            found.insert(n);
        }
        g_match_info_free(match);
        g_regex_unref(regex);
        return found;
    };
    // Options: "  -l, --language L" and "      --scan" in the help; ".BR \-l ", " \-\-language"
    // and ".B \-\-scan" in the manual.
    EXPECT_EQ(names(help.Out, "^  (?:-[a-zA-Z], )?(?:\\s*)(--[a-z][a-z-]*)"),
              names(manual, "^\\.BR? (?:\\\\-[a-zA-Z] \", \" )?(\\\\-\\\\-[a-z](?:[a-z]|\\\\-)*)"));
    EXPECT_EQ(names(help.Out, "^  (-[a-zA-Z]), --"), names(manual, "^\\.BR (\\\\-[a-zA-Z]) \", \""));
    // Commands: "  wave OUT [TEXT]" in the help, ".BI wave" or ".B say" in the manual.
    EXPECT_EQ(names(help.Out, "^  ([a-z]+) "), names(manual, "^\\.TP\\n\\.BI? ([a-z]+)(?: |$)"));
    // Both say at which rate each engine writes its WAV files.
    for (const char *rate : {"22050 Hz", "16000 Hz"}) {
        EXPECT_NE(help.Out.find(rate), std::string::npos) << rate;
        EXPECT_NE(manual.find(rate), std::string::npos) << rate;
    }
}

TEST_F(ToolTest, WithoutAUsableConfigurationItSaysWhereItLooked)
{
    TTempFolder empty;
    const TRun run = Tool({"languages"}, empty.Path());
    EXPECT_EQ(run.Status, 3);
    EXPECT_NE(run.Err.find(empty.Path() + "/ZORVELLA/SPEECH.CFG"), std::string::npos) << run.Err;
}

// A user without a SPEECH.CFG uses the system-wide one; a system-wide file
// without voices is named in the error, the one the tool actually read.
TEST_F(ToolTest, SystemWideConfigurationForAUserWithoutOne)
{
    TTempFolder empty, system;
    std::filesystem::create_directories(system / "ZORVELLA");
    std::filesystem::copy_file(Root / "ZORVELLA/SPEECH.CFG", system / "ZORVELLA/SPEECH.CFG");
    const std::vector<std::string> argv{QUELVOX_TOOL, "voices"};
    const TRun run = testing::Run(argv, {"QUELVOX_ROOT=" + empty.Path(), "XDG_CONFIG_DIRS=" + system.Path()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The sample's voices, espeak-ng's first.
    EXPECT_EQ(run.Out.rfind("0\tVoce italiana\n", 0), 0u) << run.Out;
    EXPECT_FALSE(std::filesystem::exists(empty / "ZORVELLA/SPEECH.CFG"));

    testing::WriteFile(system / "ZORVELLA/SPEECH.CFG", "[Advanced]\nSAPI5=0\n");
    const TRun none = testing::Run(argv, {"QUELVOX_ROOT=" + empty.Path(), "XDG_CONFIG_DIRS=" + system.Path()});
    EXPECT_EQ(none.Status, 3);
    EXPECT_NE(none.Err.find(system.Path() + "/ZORVELLA/SPEECH.CFG"), std::string::npos) << none.Err;
}

TEST_F(ToolTest, RendersMp3AndWaveFiles)
{
    ASSERT_EQ(Tool({"mp3", Out / "a.mp3", "Ciao a tutti"}).Status, 0);
    TAudioInfo info = AudioInfo(Out / "a.mp3");
    EXPECT_TRUE(info.Decodes);
    EXPECT_EQ(info.BitRate, 64);
    EXPECT_FALSE(Exists(Out / "a.mp3.wav"));

    ASSERT_EQ(Tool({"mp3", "--bitrate", "128", "-l", "English", Out / "b.mp3", "Hello", "everybody"}).Status, 0);
    info = AudioInfo(Out / "b.mp3");
    EXPECT_TRUE(info.Decodes);
    EXPECT_EQ(info.BitRate, 128);

    ASSERT_EQ(Tool({"wave", "-v", "Voce italiana", "--pitch", "5", Out / "c.wav", "Buongiorno"}).Status, 0);
    info = AudioInfo(Out / "c.wav");
    EXPECT_TRUE(info.Decodes);
    EXPECT_EQ(info.Rate, 22050);
}

// A Festival voice of the sample configuration renders at its own 16 kHz,
// the MP3 too, and both last as long as each other.
TEST_F(ToolTest, FestivalVoiceRendersAtItsOwnRate)
{
    const std::string text = "Nel 1943 l'università di Padova è stata chiusa per 3,5 mesi.";
    ASSERT_EQ(Tool({"wave", "-q", "-v", "Voce italiana femminile (Festival)", Out / "f.wav", text}).Status, 0);
    ASSERT_EQ(Tool({"mp3", "-q", "-v", "Voce italiana femminile (Festival)", Out / "f.mp3", text}).Status, 0);
    const TAudioInfo wave = AudioInfo(Out / "f.wav");
    const TAudioInfo mp3 = AudioInfo(Out / "f.mp3");
    EXPECT_TRUE(wave.Decodes);
    EXPECT_TRUE(mp3.Decodes);
    EXPECT_EQ(wave.Rate, 16000);
    EXPECT_EQ(mp3.Rate, 16000);
    EXPECT_GT(wave.Seconds, 2.0);
    EXPECT_NEAR(mp3.Seconds, wave.Seconds, 0.15);
}

// Festival tells of the words its letter rules cannot read ("9ñu": no rule
// for a digit before "ñ") with Latin-1 bytes. Those lines go to the engines'
// log under the state folder, on the terminal only with --verbose, and never
// into the sound streamed on standard output.
TEST_F(ToolTest, FestivalMessagesGoToTheLogNotTheTerminal)
{
    const std::string voice = "Voce italiana femminile (Festival)";
    if (Tool({"voices"}).Out.find(voice) == std::string::npos)
        GTEST_SKIP() << "no Festival voice installed (scripts/install-deps.sh installs them)";
    struct Row {
        const char *Name;
        std::vector<std::string> Args; // "OUT": the output file
        std::string StateHome;         // "": taken from HOME
        bool OnTerminal;
    };
    TTempFolder home;
    const std::string state = home / "state";
    for (const Row &r :
         {Row{"quiet", {"wave", "-q", "OUT"}, state, false}, Row{"progress", {"wave", "OUT"}, state, false},
          Row{"stream", {"wave", "-q", "-"}, state, false}, Row{"home", {"wave", "-q", "OUT"}, "", false},
          Row{"verbose", {"wave", "-q", "--verbose", "OUT"}, state, true}}) {
        SCOPED_TRACE(r.Name);
        std::filesystem::remove_all(home / "state");
        std::filesystem::remove_all(home / ".local");
        std::vector<std::string> args = r.Args;
        for (std::string &a : args)
            a = a == "OUT" ? std::string(Out / "f.wav") : a;
        args.insert(args.end(),
                    {"-v", voice, "Il codice 9ñu.", "--", "HOME=" + home.Path(), "XDG_STATE_HOME=" + r.StateHome});
        const TRun run = Tool(args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        const std::string log =
            ReadFile((r.StateHome.empty() ? home / ".local/state" : r.StateHome) + "/quelvox/engines.log");
        EXPECT_NE(log.find("festival: LTS_Ruleset"), std::string::npos) << log;
        // The bytes Festival echoes are Latin-1: the log holds them as UTF-8.
        EXPECT_NE(log.find("\xc3\xb1"), std::string::npos) << log;
        EXPECT_TRUE(g_utf8_validate(log.data(), static_cast<gssize>(log.size()), nullptr));
        if (r.OnTerminal) {
            EXPECT_NE(run.Err.find("festival: LTS_Ruleset"), std::string::npos) << run.Err;
        } else {
            EXPECT_EQ(run.Err, "");
        }
        if (r.Args.back() == "-") {
            EXPECT_EQ(run.Out.find("LTS_Ruleset"), std::string::npos);
        }
    }
}

TEST_F(ToolTest, TextComesFromAFileOrStandardInput)
{
    // An old Windows-1252 file: "Perché" with é as one byte.
    WriteFile(Out / "text.txt", "Perch\xE9 no?");
    ASSERT_EQ(Tool({"wave", Out / "file.wav", "-f", Out / "text.txt"}).Status, 0);
    EXPECT_TRUE(AudioInfo(Out / "file.wav").Decodes);

    const GPid pid = Start({"wave", "-q", Out / "stdin.wav"}, "Testo letto dallo standard input.\n");
    ASSERT_NE(pid, 0);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_GT(AudioInfo(Out / "stdin.wav").Seconds, 1.0);
}

void LimitFileSize(gpointer Bytes);

struct TFullDiskCase {
    const char *Name;
    const char *Language;
    const char *Command;
};

class ToolFullDiskTest : public ToolTest, public ::testing::WithParamInterface<TFullDiskCase> {};

TEST_P(ToolFullDiskTest, FailsAndLeavesNoFile)
{
    const TFullDiskCase &c = GetParam();
    WriteFile(Root / "ZORVELLA/SPEECH.CFG", "[Advanced]\nSAPI5=1\nSAPI4=1\n[Languages]\n1040=1\n2064=1\n"
                                            "[1040]\nItalian=1\n[2064]\nItalian=1\n[Italian-2064]\nSAPI=4\n");
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "Questa è la frase numero " + std::to_string(i) + " di un testo da leggere. ";
    const std::string output = Out / (std::string("out.") + c.Command);
    std::vector<std::string> args = {QUELVOX_TOOL, "-q", "-l", c.Language, c.Command, output, text};
    std::vector<gchar *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar **envp = g_environ_setenv(g_get_environ(), "QUELVOX_ROOT", Root.Path().c_str(), TRUE);
    rlim_t bytes = 64 * 1024;
    gchar *err = nullptr;
    gint status = -1;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_STDOUT_TO_DEV_NULL, LimitFileSize, &bytes, nullptr,
                             &err, &status, nullptr));
    g_strfreev(envp);
    const std::string message = err != nullptr ? err : "";
    g_free(err);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << message;
    EXPECT_NE(message.find("was not written: the disk is full"), std::string::npos) << message;
    EXPECT_FALSE(Exists(output));
    EXPECT_FALSE(Exists(output + ".wav"));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ToolFullDiskTest,
                         ::testing::Values(TFullDiskCase{"Sapi5Wave", "0", "wave"},
                                           TFullDiskCase{"Sapi5Mp3", "0", "mp3"},
                                           TFullDiskCase{"Sapi4Wave", "1", "wave"},
                                           TFullDiskCase{"Sapi4Mp3", "1", "mp3"}),
                         orve::testing::RowName);

// ---- the output: never destroyed ----

// Files in Folder whose names start with a dot: a rendering's temporary files.
std::vector<std::string> HiddenFiles(const std::string &Folder)
{
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(Folder)) {
        if (entry.path().filename().string()[0] == '.')
            found.push_back(entry.path().filename().string());
    }
    return found;
}

const std::string TextFileBytes = "Il testo della lezione.\n";

// What stands at OUT before the run, and what must stand there after it.
enum class TBefore { Nothing, TextFile, WaveFile, Rf64File, Mp3File };
enum class TAfter { Unchanged, Wave, Mp3 };

struct TOutputCase {
    const char *Name;
    TBefore Before;
    std::vector<std::string> Args; // "OUT": the output, "IN": the text file (holding TextFileBytes)
    int Exit;
    TAfter After;
    const char *Stderr;
};

class ToolOutputTest : public ToolTest, public ::testing::WithParamInterface<TOutputCase> {};

TEST_P(ToolOutputTest, ReplacesOnlyWhatItShould)
{
    const TOutputCase &c = GetParam();
    const std::string in = Out / "lezione.txt";
    const std::string out = c.Before == TBefore::TextFile ? in : std::string(Out / "out.bin");
    WriteFile(in, TextFileBytes);
    if (c.Before == TBefore::WaveFile)
        WriteFile(out, MakeWave({}));
    // A rendering past 4 GiB: the same file with the 64-bit form's marks.
    if (c.Before == TBefore::Rf64File)
        WriteFile(out, "RF64" + MakeWave({}).substr(4));
    if (c.Before == TBefore::Mp3File) {
        ASSERT_EQ(Tool({"mp3", "-q", Out / "x.mp3", "Ciao"}).Status, 0);
        std::filesystem::rename(Out / "x.mp3", out);
    }
    const std::string before = Exists(out) ? ReadFile(out) : "";
    std::vector<std::string> args = c.Args;
    for (std::string &a : args)
        a = a == "OUT" ? out : a == "IN" ? in : a;
    const TRun run = Tool(args);
    EXPECT_EQ(run.Status, c.Exit) << run.Err;
    EXPECT_NE(run.Err.find(c.Stderr), std::string::npos) << run.Err;
    EXPECT_EQ(ReadFile(in), TextFileBytes) << "the text file was changed";
    if (c.After == TAfter::Unchanged) {
        EXPECT_EQ(Exists(out) ? ReadFile(out) : "", before);
    } else {
        std::filesystem::rename(out, Out / (c.After == TAfter::Mp3 ? "check.mp3" : "check.wav"));
        const TAudioInfo info = AudioInfo(Out / (c.After == TAfter::Mp3 ? "check.mp3" : "check.wav"));
        EXPECT_TRUE(info.Decodes);
        EXPECT_GT(info.Seconds, 0.3);
    }
    EXPECT_EQ(HiddenFiles(Out.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ToolOutputTest,
    ::testing::Values(
        // The input named first, as with most converters.
        TOutputCase{"InputNamedAsOutput",
                    TBefore::TextFile,
                    {"wave", "-q", "IN", "lezione.wav"},
                    2,
                    TAfter::Unchanged,
                    "is not a WAV file"},
        TOutputCase{"InputNamedAsMp3Output",
                    TBefore::TextFile,
                    {"mp3", "-q", "IN", "lezione.mp3"},
                    2,
                    TAfter::Unchanged,
                    "is not an MP3 file"},
        TOutputCase{"OutputIsTheTextFile",
                    TBefore::TextFile,
                    {"wave", "-q", "OUT", "-f", "IN"},
                    2,
                    TAfter::Unchanged,
                    "is the text file"},
        TOutputCase{"Mp3OutputIsTheTextFile",
                    TBefore::TextFile,
                    {"mp3", "-q", "OUT", "-f", "IN"},
                    2,
                    TAfter::Unchanged,
                    "is the text file"},
        TOutputCase{"EvenWithForceTheTextFileStays",
                    TBefore::TextFile,
                    {"wave", "-q", "--force", "OUT", "-f", "IN"},
                    2,
                    TAfter::Unchanged,
                    "is the text file"},
        TOutputCase{"WordsAndAFileTogether",
                    TBefore::Nothing,
                    {"wave", "-q", "OUT", "Ciao", "-f", "IN"},
                    2,
                    TAfter::Unchanged,
                    "either the text or -f"},
        TOutputCase{"AWaveIsNoMp3",
                    TBefore::WaveFile,
                    {"mp3", "-q", "OUT", "Ciao"},
                    2,
                    TAfter::Unchanged,
                    "is not an MP3 file"},
        TOutputCase{"AnMp3IsNoWave",
                    TBefore::Mp3File,
                    {"wave", "-q", "OUT", "Ciao"},
                    2,
                    TAfter::Unchanged,
                    "is not a WAV file"},
        TOutputCase{"ForceReplacesAnotherKindOfFile",
                    TBefore::WaveFile,
                    {"mp3", "-q", "--force", "OUT", "Ciao"},
                    0,
                    TAfter::Mp3,
                    ""},
        TOutputCase{"AWaveReplacesAWave", TBefore::WaveFile, {"wave", "-q", "OUT", "-f", "IN"}, 0, TAfter::Wave, ""},
        TOutputCase{"AWaveReplacesAnRf64Wave", TBefore::Rf64File, {"wave", "-q", "OUT", "Ciao"}, 0, TAfter::Wave, ""},
        TOutputCase{"AnMp3ReplacesAnMp3", TBefore::Mp3File, {"mp3", "-q", "OUT", "-f", "IN"}, 0, TAfter::Mp3, ""},
        TOutputCase{"ANewFile", TBefore::Nothing, {"wave", "-q", "OUT", "Ciao"}, 0, TAfter::Wave, ""}),
    orve::testing::RowName);

// A long text, rendered for many seconds.
std::string LongText()
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "Questa è la frase numero " + std::to_string(i) + " di un lungo testo. ";
    return text;
}

// Runs the tool with Args and Input on standard input; Prepare runs in the
// child before it starts (a file size limit), Meanwhile in the test while the
// tool runs (it gets the pid). Gives the exit status.
int RunTool(std::vector<std::string> Args, const std::string &Root, const std::string &Input,
            GSpawnChildSetupFunc Prepare, gpointer PrepareData, const std::function<void(GPid)> &Meanwhile = {})
{
    Args.insert(Args.begin(), QUELVOX_TOOL);
    std::vector<gchar *> argv;
    for (std::string &a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar **envp = g_environ_setenv(g_get_environ(), "QUELVOX_ROOT", Root.c_str(), TRUE);
    GPid pid = 0;
    gint in = -1;
    const bool started = g_spawn_async_with_pipes(
        nullptr, argv.data(), envp, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
        Prepare, PrepareData, &pid, &in, nullptr, nullptr, nullptr);
    g_strfreev(envp);
    if (!started)
        return -1;
    std::thread feed([&] {
        for (size_t done = 0; done < Input.size();) {
            const ssize_t n = ::write(in, Input.data() + done, Input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(in);
    });
    if (Meanwhile)
        Meanwhile(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    feed.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void NoSetup(gpointer) {}

// Files stop growing at the limit in the tool's process, as on a disk that
// fills up (the signal for it ignored, so writes fail as on a full disk).
void LimitFileSize(gpointer Bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = *static_cast<rlim_t *>(Bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A rendering that fails or is cancelled over an earlier file: the earlier
// file stays byte for byte and nothing is left beside it.
struct TFailedRenderCase {
    const char *Name;
    const char *Command;
    int Signal; // 0: the disk fills up instead
    int Exit;
};

class ToolFailedRenderTest : public ToolTest, public ::testing::WithParamInterface<TFailedRenderCase> {};

TEST_P(ToolFailedRenderTest, KeepsTheEarlierFile)
{
    const TFailedRenderCase &c = GetParam();
    const std::string output = Out / (std::string("prev.") + c.Command);
    ASSERT_EQ(Tool({c.Command, "-q", output, "Il file di prima."}).Status, 0);
    const std::string earlier = ReadFile(output);
    // The earlier file alone fits: the new rendering meets the full disk.
    rlim_t bytes = 64 * 1024;
    const int status = RunTool({c.Command, "-q", output, "-f", "-"}, Root.Path(), LongText(),
                               c.Signal == 0 ? LimitFileSize : NoSetup, &bytes, [&](GPid Pid) {
                                   if (c.Signal == 0)
                                       return;
                                   // The rendering has begun once its temporary file exists.
                                   ASSERT_TRUE(orve::testing::RunUntil([&] { return !HiddenFiles(Out.Path()).empty(); },
                                                                       orve::testing::DispatchMessages));
                                   ::kill(Pid, c.Signal);
                               });
    EXPECT_EQ(status, c.Exit);
    EXPECT_EQ(ReadFile(output), earlier);
    EXPECT_FALSE(Exists(output + ".wav"));
    EXPECT_EQ(HiddenFiles(Out.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Endings, ToolFailedRenderTest,
                         ::testing::Values(TFailedRenderCase{"WaveCtrlC", "wave", SIGINT, 130},
                                           TFailedRenderCase{"WaveTerm", "wave", SIGTERM, 130},
                                           TFailedRenderCase{"WaveHangUp", "wave", SIGHUP, 130},
                                           TFailedRenderCase{"WaveFullDisk", "wave", 0, 1},
                                           TFailedRenderCase{"Mp3CtrlC", "mp3", SIGINT, 130},
                                           TFailedRenderCase{"Mp3HangUp", "mp3", SIGHUP, 130},
                                           TFailedRenderCase{"Mp3FullDisk", "mp3", 0, 1}),
                         orve::testing::RowName);

// MP3 frames are encoded as the voice speaks: OUT.wav is someone else's file.
TEST_F(ToolTest, AnMp3LeavesTheWaveFileOfTheSameNameAlone)
{
    WriteFile(Out / "a.mp3.wav", "not mine");
    ASSERT_EQ(Tool({"mp3", "-q", Out / "a.mp3", "Ciao"}).Status, 0);
    EXPECT_EQ(ReadFile(Out / "a.mp3.wav"), "not mine");
    EXPECT_TRUE(AudioInfo(Out / "a.mp3").Decodes);
}

// An MP3 that cannot be written fails the tool, whatever the voice made.
TEST_F(ToolTest, AnMp3ThatCannotBeWrittenFails)
{
    const TRun run = Tool({"mp3", "-q", "/dev/full", "Ciao a tutti"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("'/dev/full' was not written: the disk is full"), std::string::npos) << run.Err;
}

// A pipe, a device and standard output are written as streams, never
// replaced: a WAV header with the sizes unknown, then the samples.
bool IsStreamedWave(const std::string &Bytes)
{
    return Bytes.size() > 44 && Bytes.compare(0, 4, "RIFF") == 0 && Bytes.compare(4, 4, "\xFF\xFF\xFF\xFF") == 0 &&
           Bytes.compare(8, 4, "WAVE") == 0 && Bytes.compare(40, 4, "\xFF\xFF\xFF\xFF") == 0;
}

TEST_F(ToolTest, StandardOutputIsAStream)
{
    // Through a pipe, as "quelvox wave - Ciao | sox -t wav - -n stat" runs it.
    const auto piped = [&](const std::vector<std::string> &Args, const std::string &File) {
        std::vector<std::string> argv{"bash", "-c", "set -o pipefail; \"${@:2}\" | cat > \"$1\"",
                                      "bash", File, QUELVOX_TOOL};
        argv.insert(argv.end(), Args.begin(), Args.end());
        const TRun run = testing::Run(argv, {"QUELVOX_ROOT=" + Root.Path()});
        EXPECT_EQ(run.Status, 0) << run.Err;
        return ReadFile(File);
    };
    EXPECT_TRUE(IsStreamedWave(piped({"wave", "-q", "-", "Ciao"}, Out / "stream.wav")));
    EXPECT_EQ(AudioInfo(Out / "stream.wav").Rate, 22050);
    const TRun sox = testing::Run({"bash", "-c", "sox -t wav - -n stat < \"$0\"", Out / "stream.wav"});
    EXPECT_EQ(sox.Status, 0) << sox.Err;
    EXPECT_NE(sox.Err.find("Length (seconds)"), std::string::npos) << sox.Err;

    const std::string festival =
        piped({"wave", "-q", "-v", "Voce italiana femminile (Festival)", "-", "Ciao"}, Out / "festival.wav");
    EXPECT_TRUE(IsStreamedWave(festival));
    EXPECT_EQ(AudioInfo(Out / "festival.wav").Rate, 16000);

    EXPECT_EQ(FrameBitRate(piped({"mp3", "-q", "-", "Ciao"}, Out / "stream.mp3")), 64);
    EXPECT_TRUE(AudioInfo(Out / "stream.mp3").Decodes);
}

TEST_F(ToolTest, ANamedPipeIsWrittenAsAStream)
{
    const std::string fifo = Out / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is open before the tool starts, and never blocks: a tool
    // that replaced the pipe would leave the test waiting for nothing.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::atomic<bool> finished{false};
    TRun run;
    std::thread tool([&] {
        run = Tool({"wave", "-q", fifo, "Ciao a tutti"});
        finished = true;
    });
    std::string received;
    char buffer[65536];
    for (;;) {
        const bool last = finished.load();
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
        else if (last)
            break;
        else
            g_usleep(10000);
    }
    tool.join();
    ::close(fd);
    EXPECT_EQ(run.Status, 0) << run.Err;
    struct stat st;
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
    EXPECT_TRUE(IsStreamedWave(received));
    EXPECT_EQ(HiddenFiles(Out.Path()), std::vector<std::string>{});
}

TEST_F(ToolTest, ADeviceNodeIsWrittenToNotReplaced)
{
    // A copy of /dev/null: writing to it is safe, replacing it shows.
    const std::string device = Out / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here (not root): " << std::strerror(errno);
    for (const char *command : {"wave", "mp3"}) {
        const TRun run = Tool({command, "-q", device, "Ciao"});
        EXPECT_EQ(run.Status, 0) << run.Err;
        struct stat st;
        ASSERT_EQ(::stat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << command << ": the device was replaced";
    }
}

// A regular file below /dev (a tmpfs in /dev/shm) is rendered like any file,
// through a temporary file: a rendering that meets a full disk there leaves
// the earlier file byte for byte and nothing beside it.
TEST_F(ToolTest, AFileInDevShmIsReplacedOnlyWhole)
{
    struct stat st;
    if (::stat("/dev/shm", &st) != 0 || !S_ISDIR(st.st_mode) || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm here";
    const std::string name = "quelvox-test-" + std::to_string(::getpid()) + ".wav";
    const std::string file = "/dev/shm/" + name;
    ASSERT_EQ(Tool({"wave", "-q", file, "Il file di prima."}).Status, 0);
    const std::string earlier = ReadFile(file);
    rlim_t bytes = 64 * 1024;
    const int status = RunTool({"wave", "-q", file, "-f", "-"}, Root.Path(), LongText(), LimitFileSize, &bytes);
    const std::string after = ReadFile(file);
    std::filesystem::remove(file);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(after == earlier) << "the earlier file (" << earlier.size() << " bytes) became " << after.size()
                                  << " bytes";
    for (const auto &entry : std::filesystem::directory_iterator("/dev/shm"))
        EXPECT_EQ(entry.path().filename().string().find("." + name), std::string::npos) << entry.path();
}

// ---- the text read ----

std::string Utf16(const std::u16string &Text, bool BigEndian)
{
    std::string out = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t c : Text) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += BigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

struct TInputCase {
    const char *Name;
    const char *File; // the name it is given under
    std::string Bytes;
    const char *Spoken; // renders exactly as these words; nullptr: refused with exit 1
};

class ToolInputTest : public ToolTest, public ::testing::WithParamInterface<TInputCase> {};

TEST_P(ToolInputTest, ReadsWhatAReaderWouldRead)
{
    const TInputCase &c = GetParam();
    WriteFile(Out / c.File, c.Bytes);
    const TRun run = Tool({"wave", "-q", Out / "from-file.wav", "-f", Out / c.File});
    if (c.Spoken == nullptr) {
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find("is neither text nor a page"), std::string::npos) << run.Err;
        EXPECT_FALSE(Exists(Out / "from-file.wav"));
        return;
    }
    ASSERT_EQ(run.Status, 0) << run.Err;
    ASSERT_EQ(Tool({"wave", "-q", Out / "words.wav", c.Spoken}).Status, 0);
    EXPECT_EQ(ReadFile(Out / "from-file.wav"), ReadFile(Out / "words.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ToolInputTest,
    ::testing::Values(
        TInputCase{"Windows1252Text", "a.txt", "Perch\xE9 no?", "Perché no?"},
        TInputCase{"Utf8WithAMark", "a.txt", "\xEF\xBB\xBFPerch\xC3\xA9 no?", "Perché no?"},
        TInputCase{"Utf16LittleEndian", "a.txt", Utf16(u"Perché no?", false), "Perché no?"},
        TInputCase{"Utf16BigEndian", "a.txt", Utf16(u"Perché no?", true), "Perché no?"},
        TInputCase{"PageWithItsCharset", "a.htm",
                   "<!DOCTYPE html><html><head><meta charset=\"windows-1252\"><title>Titolo</title>"
                   "<style>.nota { display: none }</style><script>var x = 1;</script></head>"
                   "<body><p>Perch\xE9 <!-- un commento -->no?<span class=\"nota\"> Nascosto.</span></p></body></html>",
                   "Perché no?"},
        TInputCase{"PageByItsStart", "a.txt", "<html><body><p>Perch\xC3\xA9 <b>no</b>?</p></body></html>",
                   "Perché no?"},
        TInputCase{"Utf16Page", "a.html",
                   Utf16(u"<html><body><p hidden>Via.</p><p>Perché no?</p></body></html>", false), "Perché no?"},
        TInputCase{"AZeroByte", "a.txt", std::string("Perch\xC3\xA9\0no?", 12), nullptr},
        TInputCase{"AWaveFile", "a.txt", MakeWave({}), nullptr},
        TInputCase{"AnImage", "a.txt", "\x89PNG\r\n\x1A\n rest", nullptr}),
    orve::testing::RowName);

TEST_F(ToolTest, APageOnStandardInputIsReadAsAPage)
{
    const std::string page = "<!doctype html><html><body><p>Perch\xC3\xA9 no?</p></body></html>";
    const int status = RunTool({"wave", "-q", Out / "stdin.wav"}, Root.Path(), page, NoSetup, nullptr);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Tool({"wave", "-q", Out / "words.wav", "Perché no?"}).Status, 0);
    EXPECT_EQ(ReadFile(Out / "stdin.wav"), ReadFile(Out / "words.wav"));
}

} // namespace
} // namespace quelvox::testing
