// The real sound path: speech through a PulseAudio server's null sink,
// recorded from its monitor. Needs a server (scripts/pulse-server.sh start
// sets ORVE_REAL_PULSE=1); skipped without one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "EngineTest.h"
#include "sapi5.h"
#include "speech_text.h"

using namespace engines_test;
namespace sapi5 = runtime::sapi5;

namespace {

using Clock = std::chrono::steady_clock;

bool RealPulse()
{
    const char *flag = std::getenv("ORVE_REAL_PULSE");
    return flag && std::string(flag) == "1";
}

class ScopedEnv {
public:
    ScopedEnv(const char *Name, const std::string &Value) : FName(Name)
    {
        const char *old = std::getenv(Name);
        FHad = old != nullptr;
        if (old)
            FOld = old;
        setenv(Name, Value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (FHad)
            setenv(FName, FOld.c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    const char *FName;
    bool FHad = false;
    std::string FOld;
};

struct Heard {
    Clock::time_point At;
    int64_t StreamPosition;
    int32_t Position;
};

struct Spoken {
    std::vector<Heard> Words;
    bool Ended = false;
    int64_t EndPosition = 0;
};

// A PulseAudio server of the test's own, with a null sink: nothing else
// plays into it, and stopping it disturbs nobody. ORVE_SOUND_SERVER names a
// server with a null sink "null" to use instead (PipeWire's PulseAudio
// service, which tests/pipewire starts); it is neither started nor stopped.
class PrivatePulse {
public:
    PrivatePulse() : FRuntime(FDir / "run")
    {
        std::filesystem::create_directories(FRuntime);
        std::filesystem::permissions(FRuntime, std::filesystem::perms::owner_all);
        if (const char *server = std::getenv("ORVE_SOUND_SERVER"))
            FExternal = server;
    }
    ~PrivatePulse() { Kill(SIGTERM); }

    bool External() const { return !FExternal.empty(); }
    bool Start()
    {
        if (External())
            return true;
        bool started = false;
        ScopedEnv xdg("XDG_RUNTIME_DIR", FRuntime);
        engines_test::Run({"pulseaudio", "-D", "--exit-idle-time=-1", "-n", "--system=false", "--disallow-exit",
                           "--load=module-null-sink", "--load=module-native-protocol-unix"},
                          &started);
        return started;
    }
    void Kill(int Signal)
    {
        if (External())
            return;
        std::ifstream pidFile(FRuntime + "/pulse/pid");
        pid_t pid = 0;
        pidFile >> pid;
        if (pid > 0)
            kill(pid, Signal);
    }
    std::string Address() const { return External() ? FExternal : "unix:" + FRuntime + "/pulse/native"; }

private:
    TTempFolder FDir;
    std::string FRuntime;
    std::string FExternal;
};

// The voice of that description, reporting into Out; null when it is not
// installed (never another voice in its place).
std::shared_ptr<sapi5::SpVoice> ItalianVoice(Spoken &Out, const std::string &Name = "Italian")
{
    std::shared_ptr<sapi5::SpVoice> voice;
    EXPECT_EQ(sapi5::SpVoice::Create(voice), sapi5::S_OK);
    std::shared_ptr<sapi5::SpObjectTokens> tokens;
    voice->GetVoices("", "", tokens);
    bool found = false;
    for (int32_t i = 0; i < tokens->Count(); ++i) {
        if (tokens->Item(i)->GetDescription(0) == Name) {
            EXPECT_EQ(voice->putref_Voice(tokens->Item(i)), sapi5::S_OK);
            found = true;
        }
    }
    if (!found)
        return nullptr;
    voice->put_EventInterests(sapi5::SVEAllEvents);
    voice->Connect({[](int32_t, int64_t) {},
                    [&Out](int32_t, int64_t P, int32_t C, int32_t) {
                        Out.Words.push_back({Clock::now(), P, C});
                    },
                    [&Out](int32_t, int64_t P) {
                        Out.Ended = true;
                        Out.EndPosition = P;
                    }});
    return voice;
}

// An espeak-ng voice and a Festival one (16 kHz, converted for the device).
class RealSoundVoices : public ::testing::TestWithParam<const char *> {};

TEST_P(RealSoundVoices, SpeechReachesTheSinkWithWordEventsInStep)
{
    if (!RealPulse())
        GTEST_SKIP() << "no PulseAudio server for the tests (source scripts/pulse-server.sh start)";
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.Start()) << "could not start a private PulseAudio server";
    ScopedEnv server("PULSE_SERVER", pulse.Address());
    ScopedEnv audio("QUELVOX_AUDIO", "pulse");
    Spoken spoken;
    auto voice = ItalianVoice(spoken, GetParam());
    if (!voice)
        GTEST_SKIP() << GetParam() << " is not installed (scripts/install-deps.sh installs it)";
    int32_t stream = 0;
    // A sink that was idle (a server just started) takes a second or so to
    // get going; the voice's stream is warmed up before anything is measured.
    voice->Speak(u"Pronto.", sapi5::SVSFlagsAsync, stream);
    ASSERT_TRUE(RunUntil([&] { return spoken.Ended; }, DispatchMessages));
    spoken = Spoken{};

    TTempFolder dir;
    const std::string recording = dir / "monitor.raw";
    std::vector<std::string> argv{"parec",        "--device=null.monitor", "--raw",  "--format=s16le", "--rate=22050",
                                  "--channels=1", "--latency-msec=20",     recording};
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    GPid recorder = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, args.data(), nullptr,
                              static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                              nullptr, &recorder, nullptr));
    // Half a second of recording before the speech: what the first quarter
    // second may hold is left out below.
    const auto recorded = [&] { return orve::testing::FileSize(recording) / 2; };
    ASSERT_TRUE(RunUntil([&] { return recorded() >= runtime::SpeechSampleRate / 2; }, DispatchMessages));

    const std::u16string text = u"Perché la città è già chiusa? Sì, però domani riaprirà.";
    const Clock::time_point spoke = Clock::now();
    voice->Speak(text, sapi5::SVSFlagsAsync, stream);
    ASSERT_TRUE(RunUntil([&] { return spoken.Ended; }, DispatchMessages));
    EXPECT_EQ(voice->DeviceKind(), "pulse");
    // The last samples reach the recording once it holds more than was spoken
    // after the silence it began with.
    const long long atEnd = recorded();
    ASSERT_TRUE(RunUntil([&] { return recorded() > atEnd + runtime::SpeechSampleRate / 4; }, DispatchMessages));
    kill(recorder, SIGINT);
    int status = 0;
    waitpid(recorder, &status, 0);
    g_spawn_close_pid(recorder);

    // Sound arrived: the recording holds a loud stretch about as long as the
    // speech, and no more loud sound than was spoken (a load that starves the
    // stream adds silent gaps, never speech; sound played twice would add
    // it). How far the stretch lags or spreads is a timing figure for
    // bench/sync. The first quarter second of the recording may still carry
    // the tail of what the monitor had buffered, and is left out.
    const auto samples = ReadRawSamples(recording);
    ptrdiff_t first = -1, last = -1;
    long long loud = 0;
    for (size_t i = runtime::SpeechSampleRate / 4; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 500) {
            if (first < 0)
                first = static_cast<ptrdiff_t>(i);
            last = static_cast<ptrdiff_t>(i);
            ++loud;
        }
    }
    ASSERT_GE(first, 0) << "nothing was heard at the sink";
    const double heardSeconds = static_cast<double>(last - first) / runtime::SpeechSampleRate;
    const long long spokenSamples = spoken.EndPosition / 2;
    const double spokenSeconds = static_cast<double>(spokenSamples) / runtime::SpeechSampleRate;
    EXPECT_GT(heardSeconds, 0.6 * spokenSeconds);
    EXPECT_LE(loud, spokenSamples);

    // Word events in order, each at a sample of the stream, and none before
    // its sound can have been played: released together as synthesis (a
    // thousand times faster) produced them, the later ones would come seconds
    // early. A busy machine only makes events later, so how late they come
    // is measured by bench/sync, not asserted here.
    ASSERT_EQ(spoken.Words.size(), WordStarts(text).size());
    const Heard *previous = nullptr;
    for (const Heard &w : spoken.Words) {
        if (previous) {
            EXPECT_GT(w.Position, previous->Position);
            EXPECT_GT(w.StreamPosition, previous->StreamPosition) << "word at " << w.Position;
        }
        EXPECT_GE(w.StreamPosition, 0) << "word at " << w.Position;
        EXPECT_LT(w.StreamPosition, spoken.EndPosition) << "word at " << w.Position;
        const double sinceSpeak = std::chrono::duration<double>(w.At - spoke).count();
        const double bySamples = static_cast<double>(w.StreamPosition) / 2 / runtime::SpeechSampleRate;
        EXPECT_GT(sinceSpeak, bySamples - 0.1) << "word at " << w.Position;
        previous = &w;
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, RealSoundVoices, ::testing::Values("Italian", "Festival Italian female (lp_diphone)"),
                         [](const auto &Info) { return std::string(Info.index == 0 ? "EspeakNg" : "Festival"); });

TEST(RealSound, ServerThatDisappearsMidSpeechDoesNotHangAnything)
{
    if (!RealPulse())
        GTEST_SKIP() << "no PulseAudio server for the tests (source scripts/pulse-server.sh start)";
    PrivatePulse pulse;
    if (pulse.External())
        GTEST_SKIP() << "the server is not the test's own to stop (ORVE_SOUND_SERVER)";
    ASSERT_TRUE(pulse.Start()) << "could not start a private PulseAudio server";
    ScopedEnv server("PULSE_SERVER", pulse.Address());
    ScopedEnv audio("QUELVOX_AUDIO", "pulse");

    Spoken spoken;
    auto voice = ItalianVoice(spoken);
    ASSERT_NE(voice, nullptr);
    int32_t stream = 0;
    voice->Speak(u"Uno, due, tre, quattro, cinque, sei, sette, otto.", sapi5::SVSFlagsAsync, stream);
    ASSERT_TRUE(RunUntil([&] { return spoken.Words.size() >= 2 || spoken.Ended; }, DispatchMessages));
    pulse.Kill(SIGKILL);
    // The speech goes on silently to its end, and the voice is done.
    EXPECT_TRUE(RunUntil([&] { return spoken.Ended; }, DispatchMessages));
    EXPECT_TRUE(voice->WaitUntilDone(0));
    EXPECT_EQ(voice->DeviceKind(), "null");
    // It still speaks afterwards, silently while there is no server...
    spoken = Spoken{};
    voice->Speak(u"Ancora.", sapi5::SVSFlagsAsync, stream);
    EXPECT_TRUE(RunUntil([&] { return spoken.Ended; }, DispatchMessages));
    EXPECT_EQ(voice->DeviceKind(), "null");
    // ...and through the server again once one is back: the device tries it
    // again every few seconds, so short texts are spoken until one goes
    // through it (the guard is against a hang, not a measure).
    ASSERT_TRUE(pulse.Start()) << "could not restart the private PulseAudio server";
    EXPECT_TRUE(RunUntil(
        [&] {
            spoken = Spoken{};
            voice->Speak(u"Di nuovo.", sapi5::SVSFlagsAsync, stream);
            EXPECT_TRUE(RunUntil([&] { return spoken.Ended; }, DispatchMessages));
            return voice->DeviceKind() == "pulse";
        },
        [] { DispatchMessagesFor(std::chrono::milliseconds(100)); }));
    EXPECT_EQ(voice->DeviceKind(), "pulse");
}

} // namespace
