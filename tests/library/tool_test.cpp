// The quelvox command-line tool, run as a program on the sample
// configuration: its listings, its errors and exit codes, real WAV and MP3
// output, text from a file or standard input, and Ctrl-C.
#include <csignal>
#include <filesystem>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "LibraryTestSupport.h"

namespace quelvox::testing {
namespace {

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(Root / "ZORVELLA");
        std::filesystem::copy_file(std::string(std::getenv("ORVE_SOURCE_DIR")) + "/examples/ZORVELLA/SPEECH.CFG",
                                   Root / "ZORVELLA/SPEECH.CFG");
    }

    TRun Tool(std::vector<std::string> Args, const std::string &RootFolder = "")
    {
        Args.insert(Args.begin(), QUELVOX_TOOL);
        return testing::Run(Args, {"QUELVOX_ROOT=" + (RootFolder.empty() ? Root.Path() : RootFolder)});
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
    const char *Stdout; // expected exactly, when set
    const char *Stderr; // expected to be contained, when set
};

void PrintTo(const TToolCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class ToolCommandTest : public ToolTest, public ::testing::WithParamInterface<TToolCase> {};

TEST_P(ToolCommandTest, AnswersWithItsOutputAndExitCode)
{
    const TToolCase &c = GetParam();
    const TRun run = Tool(c.Args);
    EXPECT_EQ(run.Status, c.Exit) << run.Err;
    if (c.Stdout != nullptr) {
        EXPECT_EQ(run.Out, c.Stdout);
    }
    if (c.Stderr != nullptr) {
        EXPECT_NE(run.Err.find(c.Stderr), std::string::npos) << run.Err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolCommandTest,
    ::testing::Values(
        TToolCase{"Help", {"--help"}, 0, nullptr, nullptr},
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
        TToolCase{"SayWaitsUntilSpoken", {"say", "-q", "Ciao"}, 0, "", nullptr},
        TToolCase{"SayBySyllables", {"say", "--scan", "-q", "Ciao amico"}, 0, "", nullptr},
        TToolCase{"ScanIsNoRenderingOption", {"wave", "x.wav", "--scan", "x"}, 2, "", "--scan belongs to"},
        TToolCase{"SayTheTestSentence", {"say", "--test", "-s", "99"}, 0, "", "outside the voice's range"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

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

struct TFullDiskCase {
    const char *Name;
    const char *Language;
    const char *Command;
};

void PrintTo(const TFullDiskCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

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
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(ToolTest, AZeroByteDoesNotMakeAUtf8FileWindows1252)
{
    // The zero byte is spoken as a blank; the rest stays UTF-8 ("Perché",
    // not "PerchÃ©").
    WriteFile(Out / "zero.txt", std::string("Perch\xC3\xA9\0no?", 12));
    WriteFile(Out / "blank.txt", "Perch\xC3\xA9 no?");
    ASSERT_EQ(Tool({"wave", "-q", Out / "zero.wav", "-f", Out / "zero.txt"}).Status, 0);
    ASSERT_EQ(Tool({"wave", "-q", Out / "blank.wav", "-f", Out / "blank.txt"}).Status, 0);
    EXPECT_EQ(ReadFile(Out / "zero.wav"), ReadFile(Out / "blank.wav"));
}

TEST_F(ToolTest, CtrlCCancelsARenderingAndLeavesNoFile)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "Questa è la frase numero " + std::to_string(i) + " di un lungo testo. ";
    const std::string output = Out / "long.mp3";
    const GPid pid = Start({"mp3", "-q", output, "-f", "-"}, text);
    ASSERT_NE(pid, 0);
    // The rendering has begun once its temporary wave file exists.
    ASSERT_TRUE(orve::testing::RunUntil([&] { return Exists(output + ".wav"); }, orve::testing::DispatchMessages));
    ::kill(pid, SIGINT);
    EXPECT_EQ(Wait(pid), 130);
    EXPECT_FALSE(Exists(output));
    EXPECT_FALSE(Exists(output + ".wav"));
}

} // namespace
} // namespace quelvox::testing
